// The Task family through the C interface.
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

// The caller record as request programs lay it out.
#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
static_assert(sizeof(DB_TASK) == 38296);  // 38294 bytes of fields, padded to int alignment
FIELD_AT(DB_TASK, id, 0);
FIELD_AT(DB_TASK, title, 4);
FIELD_AT(DB_TASK, owner, 204);
FIELD_AT(DB_TASK, requester, 304);
FIELD_AT(DB_TASK, startDate, 5304);
FIELD_AT(DB_TASK, dueDate, 5340);
FIELD_AT(DB_TASK, progress, 5376);
FIELD_AT(DB_TASK, priority, 5426);
FIELD_AT(DB_TASK, category, 5476);
FIELD_AT(DB_TASK, remarks, 5526);

namespace ziriz {
namespace {

using Titles = std::vector<std::string>;

using testing::at;

class TaskTest : public testing::Site {
 protected:
  // A task due on `due_day` of March 2001, starting on the 1st.
  static std::unique_ptr<DB_TASK> task(const std::string& title, const std::string& owner,
                                       const std::string& category = "", int due_day = 1,
                                       const std::string& priority = "") {
    auto t = std::make_unique<DB_TASK>();
    std::memset(t.get(), 0, sizeof *t);
    std::strcpy(t->title, title.c_str());
    std::strcpy(t->owner, owner.c_str());
    std::strcpy(t->category, category.c_str());
    std::strcpy(t->priority, priority.c_str());
    t->startDate = at(2001, 3, 1);
    t->dueDate = at(2001, 3, due_day, 17, 30);
    return t;
  }
  // Adds tasks through an open listing of everything.
  void add(std::initializer_list<DB_TASK*> tasks) {
    ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
    for (DB_TASK* t : tasks) ASSERT_EQ(dbTaskAppend(t), 1) << t->title;
    dbTaskClose();
  }
  static Titles titles() {
    Titles out;
    auto rec = std::make_unique<DB_TASK>();
    while (dbTaskGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }
  static Titles listing(const char* owner, const char* category, int32_t id) {
    if (dbTaskOpen(owner, category, id) != 1) return {"(not open)"};
    return titles();
  }
  static Titles ordered(const char* owner, const char* category, const char* sort) {
    if (dbTaskOpenOrder(owner, category, sort) != 1) return {"(not open)"};
    return titles();
  }
  static constexpr const char* kTasks = u8"タスク";
  testing::Stored stored;
  int id_of(const std::string& title) {
    std::vector<std::string> ids = stored.all(kTasks, u8"ID"), titles = stored.all(kTasks, u8"タイトル");
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (titles[i] == title) return std::stoi(ids[i]);
    throw std::runtime_error("no task " + title);
  }
  // `column` of the task with the highest ID.
  std::string of_last(const char* column) {
    std::vector<std::string> ids = stored.all(kTasks, u8"ID"), values = stored.all(kTasks, column);
    std::size_t last = 0;
    for (std::size_t i = 1; i < ids.size(); ++i)
      if (std::stoll(ids[i]) > std::stoll(ids[last])) last = i;
    return ids.empty() ? "-" : values[last];
  }
  // Five tasks of two owners in two categories, due on different days.
  void add_office_tasks() {
    auto a = task("見積", "taro", "営業", 20, "高");
    auto b = task("請求", "hanako", "営業", 5, "低");
    auto c = task("備品", "taro", "総務", 12, "高");
    auto d = task("名刺", "TARO", "", 12, "中");
    auto e = task("会議室", "jiro", "総務", 1, "低");
    add({a.get(), b.get(), c.get(), d.get(), e.get()});
  }
};

TEST_F(TaskTest, OwnerCategoryAndIdFiltersJoinWithAnd) {
  add_office_tasks();
  const int b = id_of("請求");
  struct Case {
    const char* owner;
    const char* category;
    int32_t id;
    Titles expected;
  } cases[] = {
      {nullptr, nullptr, 0, {"見積", "請求", "備品", "名刺", "会議室"}},
      {"", "", -1, {"見積", "請求", "備品", "名刺", "会議室"}},
      {"taro", nullptr, 0, {"見積", "備品", "名刺"}},  // the store's comparison: ASCII case is not significant
      {nullptr, "営業", 0, {"見積", "請求"}},
      {"taro", "総務", 0, {"備品"}},
      {nullptr, nullptr, b, {"請求"}},
      {"hanako", "営業", b, {"請求"}},
      {"taro", nullptr, b, {}},
      {nullptr, nullptr, 9999, {}},
      {"nobody", nullptr, 0, {}},
      {"taro' OR '1'='1", nullptr, 0, {}},  // a value, never part of the statement
  };
  for (const Case& c : cases)
    EXPECT_EQ(listing(c.owner, c.category, c.id), c.expected)
        << (c.owner ? c.owner : "NULL") << " / " << (c.category ? c.category : "NULL") << " / " << c.id;
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TaskTest, SortTextsOfTheTablesOwnColumns) {
  add_office_tasks();
  struct Case {
    const char* owner;
    const char* sort;
    Titles expected;
  } cases[] = {
      {nullptr, nullptr, {"見積", "請求", "備品", "名刺", "会議室"}},
      {nullptr, "", {"見積", "請求", "備品", "名刺", "会議室"}},
      {nullptr, "期限", {"会議室", "請求", "備品", "名刺", "見積"}},  // ties keep the stored order
      {nullptr, "[期限] DESC", {"見積", "備品", "名刺", "請求", "会議室"}},
      {nullptr, "優先度 asc, 期限 DESC", {"見積", "備品", "名刺", "請求", "会議室"}},
      {nullptr, " 分類項目 , ID desc ", {"名刺", "請求", "見積", "会議室", "備品"}},  // no value sorts first
      {"taro", "期限 DESC, タイトル", {"見積", "備品", "名刺"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ordered(c.owner, nullptr, c.sort), c.expected) << (c.sort ? c.sort : "NULL");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TaskTest, SortTextsThatAreNotAnOrderOfTheTablesColumnsAreRefused) {
  add_office_tasks();
  const char* hostile[] = {
      "期限; DROP TABLE タスク",
      "期限 DESC --",
      "期限, (SELECT パスワード FROM ユーザー情報)",
      "パスワード",  // a column of another table
      "1",
      "RANDOM()",
      "期限 COLLATE NOCASE",
      "期限 DESC DESC",
      "期限,",
      ",",
      " ",
      "[期限",
      "\"期限\"",
      "期限 = 1",
      "期限\x81",  // a lead byte without its trail byte
  };
  for (const char* sort : hostile) {
    EXPECT_EQ(dbTaskOpenOrder(nullptr, nullptr, sort), 0) << sort;
    auto rec = std::make_unique<DB_TASK>();
    EXPECT_EQ(dbTaskGet(rec.get(), 1), 0) << sort;  // nothing is open
  }
  EXPECT_EQ(stored.count(kTasks), 5u);
  EXPECT_EQ(stored.count(u8"ユーザー情報"), 0u);
  // Each refusal is one line: the open failed as a statement the store does not take.
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), std::size(hostile));
  for (const std::string& line : lines) EXPECT_NE(line.find("\tTask\tOpen Error:(3075)"), std::string::npos) << line;
}

TEST_F(TaskTest, DaysAreCutToTheirMonthOnTheWayIn) {
  struct Case {
    const char* title;
    DB_TM due;
    const char* stored;
  } cases[] = {
      {"april", at(2001, 4, 31), "2001-04-30 00:00:00"},
      {"february", at(2001, 2, 29, 9, 15, 30), "2001-02-28 09:15:30"},
      {"leap", at(2000, 2, 29), "2000-02-29 00:00:00"},
      {"far", at(2001, 2, 45), "2001-02-28 00:00:00"},
      {"last", at(2001, 12, 31, 23, 59, 59), "2001-12-31 23:59:59"},
      {"day 0", at(2001, 5, 0), ""},     // a day of 0 or less is not cut upwards: no date
      {"month 13", at(2001, 13, 5), ""},  // no month 13: no date
  };
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  for (const Case& c : cases) {
    auto t = task(c.title, "taro");
    t->dueDate = c.due;
    t->dueDate.tm_wday = 99;  // never read
    ASSERT_EQ(dbTaskAppend(t.get()), 1);
    EXPECT_EQ(of_last(u8"期限"), c.stored);
  }
  // A task without a due date reads back as the no-value pattern.
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, id_of("day 0")), 1);
  auto rec = std::make_unique<DB_TASK>();
  rec->dueDate.tm_wday = 7;
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->dueDate.tm_year, -1901);
  EXPECT_EQ(rec->dueDate.tm_mon, -2);
  for (int v : {rec->dueDate.tm_mday, rec->dueDate.tm_hour, rec->dueDate.tm_min, rec->dueDate.tm_sec}) EXPECT_EQ(v, -1);
  EXPECT_EQ(rec->dueDate.tm_wday, 7);  // the last three fields are not touched
  EXPECT_EQ(rec->startDate.tm_year, 101);
  EXPECT_EQ(rec->startDate.tm_mon, 2);
  EXPECT_EQ(rec->startDate.tm_mday, 1);
}

TEST_F(TaskTest, TextsAtTheirFullWidthsAndLongerStoredTextsCut) {
  auto t = std::make_unique<DB_TASK>();
  std::memset(t.get(), 0, sizeof *t);
  std::string title(199, 't'), owner(99, 'o'), requester(255, 'r'), progress(49, 'p'), priority(49, 'q'),
      category(49, 'c'), remarks;
  while (remarks.size() + 4 <= 32767) remarks += "備考";  // double-byte text
  remarks.resize(32767, 'x');
  std::memcpy(t->title, title.data(), title.size());
  std::memcpy(t->owner, owner.data(), owner.size());
  std::memcpy(t->requester, requester.data(), requester.size());
  std::memcpy(t->progress, progress.data(), progress.size());
  std::memcpy(t->priority, priority.data(), priority.size());
  std::memcpy(t->category, category.data(), category.size());
  std::memcpy(t->remarks, remarks.data(), remarks.size());
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  ASSERT_EQ(dbTaskAppend(t.get()), 1);
  ASSERT_EQ(dbTaskOpen(owner.c_str(), category.c_str(), 0), 1);
  auto rec = std::make_unique<DB_TASK>();
  ASSERT_EQ(dbTaskGet(rec.get(), 1), 1);
  EXPECT_EQ(rec->title, title);
  EXPECT_EQ(rec->owner, owner);
  EXPECT_EQ(rec->requester, requester);
  EXPECT_EQ(rec->progress, progress);
  EXPECT_EQ(rec->priority, priority);
  EXPECT_EQ(rec->category, category);
  EXPECT_EQ(rec->remarks, remarks);
  EXPECT_GT(rec->id, 0);

  // Stored texts longer than a field come back cut to its width minus one.
  stored.set_all(kTasks, {{u8"タイトル", store::text_value(std::string(255, 'T'))},
                          {u8"進捗状況", store::text_value(std::string(255, 'P'))},
                          {u8"備考", store::text_value(std::string(40000, 'R'))}});
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->title, std::string(199, 'T'));
  EXPECT_EQ(rec->progress, std::string(49, 'P'));
  EXPECT_EQ(rec->remarks, std::string(32767, 'R'));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TaskTest, ATextLongerThanItsColumnIsRefusedAndNothingIsStored) {
  auto t = task("ok", "taro");
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  std::memset(t->requester, 'r', 256);  // the column holds 255 bytes
  EXPECT_EQ(dbTaskAppend(t.get()), 0);
  EXPECT_EQ(stored.count(kTasks), 0u);
  t->requester[0] = '\0';
  ASSERT_EQ(dbTaskAppend(t.get()), 1);  // the cursor is usable after the refusal
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  std::memset(t->title, 'x', 199);
  std::memset(t->owner, 'o', 99);
  std::memset(t->requester, 'r', 300);
  EXPECT_EQ(dbTaskUpdate(0, t.get()), 0);
  EXPECT_EQ(stored.first(kTasks, u8"タイトル") + stored.first(kTasks, u8"所有者"), "oktaro");  // no column of the refused change
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_NE(line.find("\tTask\tUpdate Error:(3163)"), std::string::npos) << line;
}

TEST_F(TaskTest, UpdateOverwritesTheFirstRowOfTheListing) {
  add_office_tasks();
  auto change = task("変更", "saburo", "人事", 28);
  std::strcpy(change->progress, "50%");
  change->id = id_of("会議室");  // not read, and neither is the first argument
  ASSERT_EQ(dbTaskOpenOrder("taro", nullptr, "期限"), 1);
  auto rec = std::make_unique<DB_TASK>();
  ASSERT_EQ(dbTaskGet(rec.get(), 1), 1);
  ASSERT_EQ(dbTaskGet(rec.get(), 1), 1);  // wherever the cursor stands
  EXPECT_EQ(dbTaskUpdate(id_of("見積"), change.get()), 1);
  EXPECT_EQ(listing(nullptr, nullptr, 0), (Titles{"見積", "請求", "変更", "名刺", "会議室"}));  // 備品 was due first
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, id_of("変更")), 1);
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->owner, "saburo");
  EXPECT_STREQ(rec->category, "人事");
  EXPECT_STREQ(rec->progress, "50%");
  EXPECT_EQ(rec->dueDate.tm_mday, 28);

  // One task by its ID; an empty listing changes nothing.
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, id_of("請求")), 1);
  std::strcpy(change->title, "請求書");
  EXPECT_EQ(dbTaskUpdate(0, change.get()), 1);
  ASSERT_EQ(dbTaskOpen("nobody", nullptr, 0), 1);
  EXPECT_EQ(dbTaskUpdate(0, change.get()), 0);
  EXPECT_EQ(listing(nullptr, nullptr, 0), (Titles{"見積", "請求書", "変更", "名刺", "会議室"}));
  EXPECT_TRUE(log_lines().empty());  // the empty listing's first move is not logged
}

TEST_F(TaskTest, EraseFindsTheIdInTheListingAndLeavesTheCursorThere) {
  add_office_tasks();
  ASSERT_EQ(dbTaskOpen("taro", nullptr, 0), 1);
  EXPECT_EQ(dbTaskErase(id_of("請求")), 0);  // not in this listing
  EXPECT_EQ(dbTaskErase(0), 0);
  EXPECT_EQ(dbTaskErase(id_of("備品")), 1);
  EXPECT_EQ(dbTaskNext(), 1);  // from the erased row's position
  auto rec = std::make_unique<DB_TASK>();
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "名刺");
  EXPECT_EQ(dbTaskErase(id_of("見積")), 1);
  EXPECT_EQ(listing(nullptr, nullptr, 0), (Titles{"請求", "名刺", "会議室"}));
  EXPECT_EQ(stored.first(u8"Version", u8"削除数"), "0");  // tasks are not counted
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TaskTest, FirstNextAndAppendMoveAsTheListingSays) {
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  EXPECT_EQ(dbTaskFirst(), 0);  // empty: no line
  EXPECT_TRUE(log_lines().empty());
  auto a = task("a", "taro"), b = task("b", "taro");
  ASSERT_EQ(dbTaskAppend(a.get()), 1);
  ASSERT_EQ(dbTaskAppend(b.get()), 1);
  EXPECT_EQ(dbTaskFirst(), 1);  // the appended rows joined the listing
  auto rec = std::make_unique<DB_TASK>();
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "a");
  auto c = task("c", "hanako");
  ASSERT_EQ(dbTaskAppend(c.get()), 1);  // the cursor stays where it stood
  ASSERT_EQ(dbTaskGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "a");
  EXPECT_EQ(dbTaskNext(), 1);
  EXPECT_EQ(dbTaskNext(), 1);
  EXPECT_EQ(dbTaskNext(), 1);
  EXPECT_EQ(dbTaskGet(rec.get(), 1), 0);  // past the last row: untouched
  EXPECT_STREQ(rec->title, "a");
  EXPECT_EQ(dbTaskNext(), 0);  // logged: there is no current row to move from
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tTask\tNext Error:(3021)"), std::string::npos) << lines[0];
}

TEST_F(TaskTest, WithoutAnOpenListingEveryEntryPointAnswersZero) {
  auto t = task("a", "taro");
  EXPECT_EQ(dbTaskGet(t.get(), 1), 0);
  EXPECT_EQ(dbTaskFirst(), 0);
  EXPECT_EQ(dbTaskNext(), 0);
  EXPECT_EQ(dbTaskAppend(t.get()), 0);
  EXPECT_EQ(dbTaskUpdate(0, t.get()), 0);
  EXPECT_EQ(dbTaskErase(1), 0);
  dbTaskClose();
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  EXPECT_EQ(dbTaskAppend(nullptr), 0);
  EXPECT_EQ(dbTaskGet(nullptr, 0), 0);
  dbTaskClose();
  EXPECT_EQ(dbTaskAppend(t.get()), 0);
  EXPECT_EQ(stored.count(kTasks), 0u);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
