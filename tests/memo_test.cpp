// The Memo family through the C interface.
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

// Exercises the C calls that open, read, append, change and erase an owner's memos, and pins the
// byte layout of the record they exchange. The calls share one process-wide cursor: dbMemoOpen
// sets it, the others act on it, and dbMemoClose or the next successful open ends it. The fixture
// builds records and drives these calls, while a separate handle reads and writes taro's stored
// rows directly, so a test can check what was saved without moving the cursor.
#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
// Size and offsets together fix the text capacities, terminating zero included: title 204 - 4 =
// 200 bytes, registrant 100, attachment 596 - 340 = 256, message 33364 - 596 = 32768.
static_assert(sizeof(DB_MEMO) == 33364);
FIELD_AT(DB_MEMO, id, 0);
FIELD_AT(DB_MEMO, title, 4);
FIELD_AT(DB_MEMO, registrant, 204);
FIELD_AT(DB_MEMO, registeredAt, 304);
FIELD_AT(DB_MEMO, attachment, 340);
FIELD_AT(DB_MEMO, message, 596);

namespace ziriz {
namespace {

using Titles = std::vector<std::string>;

bool exists(const std::string& path) { return platform::is_file(path) || platform::is_folder(path); }

class MemoTest : public testing::Site {
 protected:
  // Two plain users and one row whose type marks it as a board; the tests reach that one as
  // \Board\news, and its bare name is refused as an owner.
  void SetUp() override {
    Site::SetUp();
    testing::Stored users;
    users.add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("taro")}, {u8"よみ", store::text_value("a")}});
    users.add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("hanako")}, {u8"よみ", store::text_value("b")}});
    users.add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("news")},
                                 {u8"よみ", store::text_value("c")},
                                 {u8"タイプ", store::text_value(std::string("掲示板"))}});
  }
  // The copies are unchecked, so a title must stay under 200 bytes and a message under 32768.
  // Years count from 1900 and months from 0, so the date set here is 2001-05-03 10:00.
  static std::unique_ptr<DB_MEMO> memo(const std::string& title, const std::string& message = "") {
    auto m = std::make_unique<DB_MEMO>();
    std::memset(m.get(), 0, sizeof *m);
    std::strcpy(m->title, title.c_str());
    std::strcpy(m->message, message.c_str());
    std::strcpy(m->registrant, "hanako");
    std::strcpy(m->attachment, "memo.txt");
    m->registeredAt.tm_year = 101;
    m->registeredAt.tm_mon = 4;
    m->registeredAt.tm_mday = 3;
    m->registeredAt.tm_hour = 10;
    return m;
  }
  // Closes the cursor when done, so a test must open again before it reads. Each message is the
  // title followed by a fixed suffix, which later expectations spell out.
  void add(const char* owner, std::initializer_list<const char*> titles) {
    ASSERT_EQ(dbMemoOpen(owner, 0), 1);
    for (const char* t : titles) ASSERT_EQ(dbMemoAppend(memo(t, std::string(t) + "の本文").get()), 1);
    dbMemoClose();
  }
  // Replaces whatever cursor was open and leaves its own open at the end of the rows. The marker
  // text keeps a refused open apart from an open that finds no memos.
  static Titles listing(const char* owner, int32_t id) {
    if (dbMemoOpen(owner, id) != 1) return {"(not open)"};
    Titles out;
    auto rec = std::make_unique<DB_MEMO>();
    while (dbMemoGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }
  static constexpr const char* kMemos = u8"メモ";
  testing::Stored memos{store::DatabaseName::personal("taro")};
  // `column` of taro's memo `id` ("-" when there is none).
  std::string memo_column(const char* column, const std::string& id) const {
    // The two columns are paired by index, which relies on both reads returning the rows in the
    // same order.
    Titles ids = memos.all(kMemos, u8"ID"), values = memos.all(kMemos, column);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return values[i];
    return "-";
  }
  // Looks the number up through the store handle, so it can be called inside a dbMemoErase
  // argument without disturbing the open view. A missing title throws rather than passing a wrong
  // number on.
  int id_of(const std::string& title) {
    Titles ids = memos.all(kMemos, u8"ID"), titles = memos.all(kMemos, u8"タイトル");
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (titles[i] == title) return std::stoi(ids[i]);
    throw std::runtime_error("no memo " + title);
  }
};

TEST_F(MemoTest, OpenListsAllMemosOfTheOwnerOrOneByItsNumber) {
  add("taro", {"買い物", "電話", "会議"});
  add("hanako", {"花子のメモ"});
  EXPECT_EQ(listing("taro", 0), (Titles{"買い物", "電話", "会議"}));
  // A negative number lists everything, as 0 does, whereas an unknown positive one opens
  // successfully on an empty view.
  EXPECT_EQ(listing("taro", -7), (Titles{"買い物", "電話", "会議"}));
  EXPECT_EQ(listing("taro", id_of("電話")), (Titles{"電話"}));
  EXPECT_EQ(listing("taro", 999), (Titles{}));
  EXPECT_EQ(listing("TARO", 0), (Titles{"買い物", "電話", "会議"}));  // the User table's comparison
  EXPECT_EQ(listing("hanako", 0), (Titles{"花子のメモ"}));
  EXPECT_EQ(listing("\\Board\\news", 0), (Titles{}));  // a board keeps memos too
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\news")));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, RefusedAndUnknownOwnersGetNothingAndCreateNothing) {
  add("taro", {"a"});
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  // Covers a name without a User row, empty names, a plain user addressed as a board, path parts
  // around a valid name, and a board without its prefix.
  for (const char* owner : {"nobody", "", "\\Board\\", "\\Board\\taro", "../taro", "taro/..", "news"}) {
    EXPECT_EQ(dbMemoOpen(owner, 0), 0) << owner;
  }
  EXPECT_EQ(dbMemoOpen(nullptr, 0), 0);
  // A refused open leaves the earlier listing as it was.
  auto rec = std::make_unique<DB_MEMO>();
  EXPECT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_FALSE(exists(data() + "USER/nobody"));
  EXPECT_FALSE(exists(data() + "USER/ziriz.u"));
  EXPECT_FALSE(exists(data() + "Board/taro"));
  EXPECT_FALSE(exists(data() + "USER/news"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, AppendStoresTheRegistrantThatGetNeverReadsBack) {
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto m = memo("予定", "明日は会議");
  ASSERT_EQ(dbMemoAppend(m.get()), 1);
  auto zero = memo("零年");
  zero->registeredAt = DB_TM{};  // no current-time default: a date in 1900
  zero->registeredAt.tm_mday = 1;
  ASSERT_EQ(dbMemoAppend(zero.get()), 1);
  // The lookups below use the literal numbers 1 and 2, so numbering has to start at 1 in a fresh
  // database.
  ASSERT_EQ(memos.first(kMemos, u8"ID"), "1");
  // The record has no field for the category column, so an appended memo must leave it null.
  EXPECT_EQ(memo_column(u8"登録者", "1") + "|" + memo_column(u8"登録日", "1") + "|" + memo_column(u8"添付ファイル", "1") +
                "|" + (memos.first_is_null(kMemos, u8"分類") ? "null" : memos.first(kMemos, u8"分類")),
            "hanako|2001-05-03 10:00:00|memo.txt|null");
  EXPECT_EQ(memo_column(u8"登録日", "2"), "1900-01-01 00:00:00");

  ASSERT_EQ(dbMemoOpen("taro", 1), 1);
  auto rec = std::make_unique<DB_MEMO>();
  // A marker placed beforehand: it survives only if dbMemoGet leaves this field untouched.
  std::strcpy(rec->registrant, "kept");
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->id, 1);
  EXPECT_STREQ(rec->title, "予定");
  EXPECT_STREQ(rec->message, "明日は会議");
  EXPECT_STREQ(rec->attachment, "memo.txt");
  EXPECT_STREQ(rec->registrant, "kept");
  EXPECT_EQ(rec->registeredAt.tm_year, 101);
  EXPECT_EQ(rec->registeredAt.tm_mon, 4);
  EXPECT_EQ(rec->registeredAt.tm_mday, 3);
  EXPECT_EQ(rec->registeredAt.tm_hour, 10);
}

TEST_F(MemoTest, UpdateChangesTitleAndMessageOfTheFirstMemoOnly) {
  add("taro", {"一", "二", "三"});
  // Gives every row a category, so an update that touched more than title and message would show
  // up in the joined rows below.
  memos.set_all(kMemos, {{u8"分類", store::text_value(std::string("仕事"))}});
  // Opened on one memo: that memo.
  ASSERT_EQ(dbMemoOpen("taro", id_of("二")), 1);
  EXPECT_EQ(dbMemoUpdate("二番", "新しい本文"), 1);
  // Opened on all: the first, wherever Get has moved.
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_MEMO>();
  // An argument of 1 steps on after reading and 0 stays, so two reads put the cursor on the third
  // memo before the update that must still hit the first.
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  EXPECT_EQ(dbMemoUpdate("一番", ""), 1);
  EXPECT_EQ(listing("taro", 0), (Titles{"一番", "二番", "三"}));
  {
    // The first memo's message holds no value; the others hold texts.
    Titles messages = memos.all(kMemos, u8"メッセージ"), kinds = memos.all(kMemos, u8"分類"),
           by = memos.all(kMemos, u8"登録者"), files = memos.all(kMemos, u8"添付ファイル");
    std::string rows;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      std::string message = i == 0 && memos.first_is_null(kMemos, u8"メッセージ") ? "null" : messages[i];
      rows += (i ? " " : "") + message + ":" + kinds[i] + ":" + by[i] + ":" + files[i];
    }
    EXPECT_EQ(rows, "null:仕事:hanako:memo.txt 新しい本文:仕事:hanako:memo.txt 三の本文:仕事:hanako:memo.txt");
  }
  // No memo to change.
  ASSERT_EQ(dbMemoOpen("hanako", 0), 1);
  EXPECT_EQ(dbMemoUpdate("x", "y"), 0);
  ASSERT_EQ(dbMemoOpen("taro", 999), 1);
  EXPECT_EQ(dbMemoUpdate("x", "y"), 0);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  EXPECT_EQ(dbMemoUpdate(nullptr, "y"), 0);
  {
    // Looks at both columns separately, because the call with a null title could otherwise have
    // stored its message alone.
    Titles titles = memos.all(kMemos, u8"タイトル"), messages = memos.all(kMemos, u8"メッセージ");
    for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_FALSE(titles[i] == "x" || messages[i] == "y") << i;
  }
  EXPECT_EQ(testing::Stored(store::DatabaseName::personal("hanako")).count(kMemos), 0u);
  // A refused change stores nothing.
  EXPECT_EQ(dbMemoUpdate(std::string(256, 't').c_str(), "y"), 0);
  EXPECT_EQ(listing("taro", 0), (Titles{"一番", "二番", "三"}));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("\tMemo\tUpdate Error:(3163)"), std::string::npos);
}

TEST_F(MemoTest, EraseDeletesTheMemoOfThatNumberInTheView) {
  add("taro", {"一", "二", "三"});
  ASSERT_EQ(dbMemoOpen("taro", id_of("一")), 1);
  EXPECT_EQ(dbMemoErase(id_of("二")), 0);  // not in this view
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  EXPECT_EQ(dbMemoErase(999), 0);
  // Erasing moves the view's position to the removed row, so the following dbMemoNext lands on the
  // third memo and not on the second remaining one by count.
  EXPECT_EQ(dbMemoErase(id_of("二")), 1);
  EXPECT_EQ(dbMemoNext(), 1);  // on from the erased row
  auto rec = std::make_unique<DB_MEMO>();
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "三");
  EXPECT_EQ(dbMemoGet(rec.get(), 1), 0);
  EXPECT_EQ(dbMemoNext(), 0);
  EXPECT_EQ(listing("taro", 0), (Titles{"一", "三"}));
  // Erasing a memo leaves this stored count at 0.
  EXPECT_EQ(memos.first(u8"Version", u8"削除数"), "0");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, TextsAtTheirFullWidthsAndLongerStoredTextsCut) {
  auto m = std::make_unique<DB_MEMO>();
  std::memset(m.get(), 0, sizeof *m);
  std::string title, attachment(255, 'a'), message;
  while (title.size() + 2 <= 199) title += "題";
  // 99 two-byte characters make 198 bytes and the single letter fills the 199th; the message
  // likewise reaches 32766 + 1 = 32767.
  title += "t";
  while (message.size() + 2 <= 32767) message += "本";
  message += "m";
  // No terminator is copied: the zero fill above supplies the last byte of each field.
  std::memcpy(m->title, title.data(), title.size());
  std::memcpy(m->attachment, attachment.data(), attachment.size());
  std::memcpy(m->message, message.data(), message.size());
  std::memset(m->registrant, 'r', 99);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoAppend(m.get()), 1);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_MEMO>();
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->title, title);
  EXPECT_EQ(rec->attachment, attachment);
  EXPECT_EQ(rec->message, message);
  EXPECT_EQ(memos.first(kMemos, u8"登録者").size(), 99u);

  // Written straight to the store, since the record cannot carry texts this long. Reading back
  // must cut 40000 bytes to 32767 and 255 to 199, leaving room for the terminator.
  memos.set_all(kMemos, {{u8"メッセージ", store::text_value(std::string(40000, 'M'))},
                         {u8"タイトル", store::text_value(std::string(255, 'T'))}});
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->message, std::string(32767, 'M'));
  EXPECT_EQ(rec->title, std::string(199, 'T'));
}

TEST_F(MemoTest, OneMemoCursorPerProcessAndNoneWithoutAnOpen) {
  add("taro", {"太郎"});
  add("hanako", {"花子"});
  auto rec = std::make_unique<DB_MEMO>();
  // The add helper has closed its cursor, so these calls run with none open; each must answer 0
  // without logging, and a close must be harmless.
  EXPECT_EQ(dbMemoGet(rec.get(), 1), 0);
  EXPECT_EQ(dbMemoNext(), 0);
  EXPECT_EQ(dbMemoAppend(rec.get()), 0);
  EXPECT_EQ(dbMemoUpdate("a", "b"), 0);
  EXPECT_EQ(dbMemoErase(1), 0);
  dbMemoClose();
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoOpen("hanako", 0), 1);  // ends taro's
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "花子");
  dbMemoClose();
  EXPECT_EQ(dbMemoGet(rec.get(), 0), 0);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
