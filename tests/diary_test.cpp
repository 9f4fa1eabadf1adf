// The Diary family through the C interface.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

// Drives the diary calls through their C interface and checks the results against both the records
// they return and the rows stored in taro's database. An open call sets one cursor shared by the
// calls that follow: Get, Append and Update work on it until the next open or a close, so the
// order of calls inside a test matters. The fixture registers two users and builds zeroed records,
// and its helpers open a cursor and drain it into a list of titles. Most tests start from the same
// four May entries and compare whole title lists, so order and omissions are checked together.
#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
// Callers share this record as raw memory, so a moved or resized field must stop the build. The
// attachment's 250 bytes run from 608 to 858, and the date starts at the next multiple of four,
// 860.
static_assert(sizeof(DB_DIARY) == 33664);  // two bytes of padding before the date
FIELD_AT(DB_DIARY, id, 0);
FIELD_AT(DB_DIARY, title, 4);
FIELD_AT(DB_DIARY, occasion, 204);
FIELD_AT(DB_DIARY, temperature, 404);
FIELD_AT(DB_DIARY, weather, 408);
FIELD_AT(DB_DIARY, attachment, 608);
FIELD_AT(DB_DIARY, date, 860);
FIELD_AT(DB_DIARY, text, 896);

namespace ziriz {
namespace {

using Titles = std::vector<std::string>;

using testing::at;

class DiaryTest : public testing::Site {
 protected:
  // Registers taro and hanako as known users. An owner such as "nobody" is unknown simply because
  // it is not added here.
  void SetUp() override {
    Site::SetUp();
    testing::Stored users;
    users.add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("taro")}, {u8"よみ", store::text_value("a")}});
    users.add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("hanako")}, {u8"よみ", store::text_value("b")}});
  }
  static std::unique_ptr<DB_DIARY> entry(const std::string& title, DB_TM date) {
    // Kept on the heap because one record takes over 32 KB. The strcpy calls below check no
    // length, so a title must stay under 200 bytes.
    auto d = std::make_unique<DB_DIARY>();
    std::memset(d.get(), 0, sizeof *d);
    std::strcpy(d->title, title.c_str());
    std::strcpy(d->text, (title + "の日記").c_str());
    std::strcpy(d->weather, "晴れ");
    std::strcpy(d->occasion, "憲法記念日");
    std::strcpy(d->attachment, "photo.jpg");
    d->temperature = -3;
    d->date = date;
    return d;
  }
  // Entries of taro: two on 3 May 2001 at 00:00, one there at 10:00, one on 4 May.
  void add_may_entries() {
    // Append needs an open cursor, and number 0 opens the whole diary. The entries get IDs 1 to 4
    // in the order appended, which later tests rely on: 3 is 翌日. The closing call leaves each test
    // to start without a cursor.
    ASSERT_EQ(dbDiaryOpenID("taro", 0), 1);
    ASSERT_EQ(dbDiaryAppend(entry("朝", at(2001, 5, 3)).get()), 1);
    ASSERT_EQ(dbDiaryAppend(entry("十時", at(2001, 5, 3, 10)).get()), 1);
    ASSERT_EQ(dbDiaryAppend(entry("翌日", at(2001, 5, 4)).get()), 1);
    ASSERT_EQ(dbDiaryAppend(entry("夜", at(2001, 5, 3)).get()), 1);
    dbDiaryClose();
  }
  // Drains the open cursor from where it stands. A second argument of 1 makes Get step on after
  // reading, while 0 stays on the entry. The cursor is left open at its end.
  static Titles titles() {
    Titles out;
    auto rec = std::make_unique<DB_DIARY>();
    while (dbDiaryGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }
  static Titles of_day(const char* owner, const char* day) {
    // The marker keeps a failed open apart from an open that selects nothing, which gives an empty
    // list.
    if (dbDiaryOpen(owner, day) != 1) return {"(not open)"};
    return titles();
  }
  static Titles by_id(const char* owner, int32_t id) {
    if (dbDiaryOpenID(owner, id) != 1) return {"(not open)"};
    return titles();
  }
  static constexpr const char* kDiary = u8"ダイアリ";
  // Reads taro's stored rows directly, so a test can check what was written without going through
  // Get.
  testing::Stored diary{store::DatabaseName::personal("taro")};
  // `column` of taro's entry `id` ("-" when there is none).
  std::string diary_column(const char* column, const std::string& id) const {
    // The two columns are read separately and paired by position, so both reads must return the
    // rows in the same order.
    Titles ids = diary.all(kDiary, u8"ID"), values = diary.all(kDiary, column);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return values[i];
    return "-";
  }
};

TEST_F(DiaryTest, DayTextsSelectTheEntriesOfThatDayAtMidnight) {
  add_may_entries();
  const Titles all{"朝", "十時", "翌日", "夜"}, may3{"朝", "夜"};
  // 8 characters and 120 spaces make 128 bytes. The day lies within the 99 bytes read, so cutting
  // the rest changes nothing.
  std::string long_text = "2001/5/3" + std::string(120, ' ');
  // 95 slashes leave room for four more bytes, so just "2001" is read. That is one part out of
  // three, hence no day and the whole diary.
  std::string late_day = std::string(95, '/') + "2001/5/3";  // its day lies past the 99 bytes read
  struct Case {
    const char* day;
    Titles expected;
  } cases[] = {
      {"2001/5/3", may3},
      {"2001/05/03", may3},
      {"2001//5/3", may3},
      {"/2001/5/3/", may3},
      {"2001/5/3/7", may3},
      {"2001/5/3rd", may3},   // leading digits
      {"2001/5/4", {"翌日"}},
      {"2001/5/5", {}},
      {"2001/2/30", {}},      // no such day
      {"x/y/z", {}},          // 0/0/0 is no day either
      {"2001/5", all},        // fewer than three parts: no day
      {"", all},
      {nullptr, all},
      {long_text.c_str(), may3},
      {late_day.c_str(), all},
  };
  // The entry at 10:00 is missing from may3 because the selection compares the full stored time
  // with midnight. A null day is swapped for a word here, since it cannot be streamed as text.
  for (const Case& c : cases) EXPECT_EQ(of_day("taro", c.day), c.expected) << (c.day ? c.day : "NULL");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(DiaryTest, GetPassesOverRowsOfOtherDaysThatJoinedTheView) {
  add_may_entries();
  ASSERT_EQ(dbDiaryOpen("taro", "2001/5/3"), 1);
  ASSERT_EQ(dbDiaryAppend(entry("追加", at(2001, 6, 1)).get()), 1);  // joins the cursor, on another day
  ASSERT_EQ(dbDiaryAppend(entry("同日", at(2001, 5, 3, 18)).get()), 1);  // the same day, another time
  // Get compares the calendar day alone, so the 18:00 entry passes although opening the day afresh
  // would not select it. The June entry is in the view but skipped. Appending left the cursor on
  // the first entry.
  EXPECT_EQ(titles(), (Titles{"朝", "夜", "同日"}));
  EXPECT_EQ(by_id("taro", 0), (Titles{"朝", "十時", "翌日", "夜", "追加", "同日"}));
}

TEST_F(DiaryTest, OpenByNumberListsOneEntryOrTheWholeDiary) {
  add_may_entries();
  EXPECT_EQ(by_id("taro", 0), (Titles{"朝", "十時", "翌日", "夜"}));
  EXPECT_EQ(by_id("taro", 3), (Titles{"翌日"}));
  // A number of zero or below means the whole diary, whereas an unmatched positive one such as 99
  // opens an empty view.
  EXPECT_EQ(by_id("taro", -1), (Titles{"朝", "十時", "翌日", "夜"}));
  EXPECT_EQ(by_id("taro", 99), (Titles{}));
  EXPECT_EQ(by_id("hanako", 0), (Titles{}));
  // Unknown and refused owners have no diary, and get none made for them.
  for (const char* owner : {"nobody", "", "../taro", "\\Board\\"}) {
    EXPECT_EQ(dbDiaryOpenID(owner, 0), 0) << owner;
    EXPECT_EQ(dbDiaryOpen(owner, nullptr), 0) << owner;
  }
  EXPECT_EQ(dbDiaryOpenID(nullptr, 0), 0);
  EXPECT_FALSE(platform::is_folder(data() + "USER/nobody"));
  // Personal databases lie at USER/owner/ziriz.u, so an empty owner name would put its file here.
  EXPECT_FALSE(platform::is_file(data() + "USER/ziriz.u"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(DiaryTest, AnEntryWithoutAYearIsDatedNowAndBelongsToNoDaySelection) {
  ASSERT_EQ(dbDiaryOpenID("taro", 0), 1);
  std::time_t before = std::time(nullptr);
  // A zeroed date has tm_year 0, which counts as no year given, and the current time is stored
  // instead.
  ASSERT_EQ(dbDiaryAppend(entry("今", DB_TM{}).get()), 1);
  std::time_t after = std::time(nullptr);
  auto rec = std::make_unique<DB_DIARY>();
  ASSERT_EQ(dbDiaryOpenID("taro", 0), 1);
  ASSERT_EQ(dbDiaryGet(rec.get(), 0), 1);
  std::tm stored{};
  stored.tm_year = rec->date.tm_year;
  stored.tm_mon = rec->date.tm_mon;
  stored.tm_mday = rec->date.tm_mday;
  stored.tm_hour = rec->date.tm_hour;
  stored.tm_min = rec->date.tm_min;
  stored.tm_sec = rec->date.tm_sec;
  // Minus one lets mktime work out whether daylight saving time applies to this local time.
  stored.tm_isdst = -1;
  std::time_t t = std::mktime(&stored);
  // One second of slack on either side allows for rounding between the clock readings and the
  // stored time.
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, after + 1);
  int seconds = rec->date.tm_hour * 3600 + rec->date.tm_min * 60 + rec->date.tm_sec;
  // An entry stamped at exactly 00:00:00 would match its day, so the checks below would not hold
  // for it.
  if (seconds == 0) GTEST_SKIP() << "stored exactly at midnight";
  std::string day = std::to_string(rec->date.tm_year + 1900) + "/" + std::to_string(rec->date.tm_mon + 1) + "/" +
                    std::to_string(rec->date.tm_mday);
  EXPECT_EQ(of_day("taro", day.c_str()), (Titles{}));
  // With the cursor closed, the find has to open the diary itself instead of searching the empty
  // view left by the line above.
  dbDiaryClose();
  EXPECT_EQ(dbDiaryFindFirst("taro", rec->date.tm_year + 1900, rec->date.tm_mon + 1, rec->date.tm_mday), 0);
}

TEST_F(DiaryTest, FindFirstWithoutACursorAnswersAndLeavesNone) {
  add_may_entries();
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 1);
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 4), 1);
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 5), 0);
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 2, 30), 0);
  EXPECT_EQ(dbDiaryFindFirst("hanako", 2001, 5, 3), 0);
  EXPECT_EQ(dbDiaryFindFirst("nobody", 2001, 5, 3), 0);
  EXPECT_EQ(dbDiaryFindFirst(nullptr, 2001, 5, 3), 0);
  auto rec = std::make_unique<DB_DIARY>();
  EXPECT_EQ(dbDiaryGet(rec.get(), 0), 0);  // no cursor is left behind
  EXPECT_FALSE(platform::is_folder(data() + "USER/nobody"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(DiaryTest, ADiaryThatCannotBeOpenedIsLoggedUnderItsOwnContext) {
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro"));
  // A folder with the database file's name makes opening fail although the owner is known.
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro/ziriz.u"));  // stands in the way
  EXPECT_EQ(dbDiaryOpen("taro", "2001/5/3"), 0);
  EXPECT_EQ(dbDiaryOpenID("taro", 0), 0);
  // Closing with nothing open adds no log line, so the three lines counted below come from the two
  // opens and the find.
  dbDiaryClose();
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 0);
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_NE(line.find("\tDiary\tOpen:("), std::string::npos) << line;
  // Nothing is left behind: once the way is clear the next find opens afresh.
  ASSERT_TRUE(platform::remove_folder(data() + "USER/taro/ziriz.u"));
  add_may_entries();
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 1);
}

// A Diary cursor that failed to open stays the cursor: FindFirst answers 0
// from it, opens no database and writes no second "Open:" line, also when
// the diary could be opened now.
TEST_F(DiaryTest, FindFirstOnACursorThatFailedToOpenFindsNothingAndWritesNothing) {
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro"));
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro/ziriz.u"));  // stands in the way
  EXPECT_EQ(dbDiaryOpen("taro", "2001/5/3"), 0);
  ASSERT_EQ(log_lines().size(), 1u);
  ASSERT_TRUE(platform::remove_folder(data() + "USER/taro/ziriz.u"));
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 0);
  EXPECT_FALSE(platform::is_file(data() + "USER/taro/ziriz.u"));  // no database made
  EXPECT_EQ(log_lines().size(), 1u);
  dbDiaryClose();
  add_may_entries();
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 1);
}

TEST_F(DiaryTest, FindFirstWithACursorSearchesItsViewAndMovesIt) {
  add_may_entries();
  ASSERT_EQ(dbDiaryOpenID("hanako", 0), 1);
  // While a cursor is open the owner argument is ignored. Taro has entries on 3 May, but hanako's
  // empty view gives 0.
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 3), 0);  // hanako's diary is searched
  ASSERT_EQ(dbDiaryOpenID("taro", 0), 1);
  EXPECT_EQ(dbDiaryFindFirst("hanako", 2001, 5, 4), 1);
  auto rec = std::make_unique<DB_DIARY>();
  ASSERT_EQ(dbDiaryGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "翌日");
  ASSERT_EQ(dbDiaryGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "夜");
  // The second Get moved past 夜, the last entry. Had the failed find rewound the cursor, the next
  // Get would return 朝.
  EXPECT_EQ(dbDiaryFindFirst("taro", 2001, 5, 5), 0);
  EXPECT_EQ(dbDiaryGet(rec.get(), 0), 0);  // a find that finds nothing leaves the cursor where it stood
}

TEST_F(DiaryTest, UpdateChangesTheCurrentEntryAndNothingPastTheLast) {
  add_may_entries();
  ASSERT_EQ(dbDiaryOpen("taro", "2001/5/4"), 1);
  auto rec = std::make_unique<DB_DIARY>();
  // Reads without moving on, so that 翌日 (ID 3) is still the current entry when Update runs.
  ASSERT_EQ(dbDiaryGet(rec.get(), 0), 1);
  auto change = entry("変更", at(2001, 5, 3, 0, 0));
  change->temperature = 21;
  change->id = 1;  // never read
  EXPECT_EQ(dbDiaryUpdate(change.get()), 1);
  EXPECT_EQ(diary_column(u8"表題", "3") + "|" + diary_column(u8"日付", "3") + "|" + diary_column(u8"気温", "3"),
            "変更|2001-05-03 00:00:00|21");
  // Entry 1 is untouched although the record passed in carried that ID: the cursor decides which
  // row changes.
  EXPECT_EQ(diary_column(u8"表題", "1"), "朝");
  // The changed entry stays in the cursor, but Get passes over it now.
  EXPECT_EQ(dbDiaryGet(rec.get(), 1), 0);
  // The Get above ran to the end, so there is no current entry and the update is refused.
  EXPECT_EQ(dbDiaryUpdate(entry("past the end", at(2001, 1, 1)).get()), 0);
  Titles stored_titles = diary.all(kDiary, u8"表題");
  EXPECT_EQ(std::count(stored_titles.begin(), stored_titles.end(), "past the end"), 0);
  // The entry now dated 3 May at midnight joins that day's selection, in ID order between 1 and 4.
  EXPECT_EQ(of_day("taro", "2001/5/3"), (Titles{"朝", "変更", "夜"}));
  auto none = std::make_unique<DB_DIARY>();
  dbDiaryClose();
  EXPECT_EQ(dbDiaryGet(none.get(), 1), 0);
  EXPECT_EQ(dbDiaryAppend(none.get()), 0);
  EXPECT_EQ(dbDiaryUpdate(none.get()), 0);
}

TEST_F(DiaryTest, FieldsRoundTripAtTheirFullWidthsAndLongerStoredTextsAreCut) {
  auto d = std::make_unique<DB_DIARY>();
  std::memset(d.get(), 0, sizeof *d);
  // Each text is one byte shorter than its field, leaving room for the terminator. With two-byte
  // characters the loop stops at 198 bytes and the final letter makes 199; the long text likewise
  // reaches 32766 and then 32767.
  std::string title(199, 't'), occasion, weather(199, 'w'), attachment(249, 'a'), text;
  while (occasion.size() + 2 <= 199) occasion += "祝";
  occasion += "o";
  while (text.size() + 2 <= 32767) text += "記";
  text += "x";
  // Copied without terminators: the memset above supplies the closing zero byte of each field.
  std::memcpy(d->title, title.data(), title.size());
  std::memcpy(d->occasion, occasion.data(), occasion.size());
  std::memcpy(d->weather, weather.data(), weather.size());
  std::memcpy(d->attachment, attachment.data(), attachment.size());
  std::memcpy(d->text, text.data(), text.size());
  d->temperature = -12;
  d->date = at(2001, 12, 31, 23, 59);
  d->date.tm_sec = 58;
  ASSERT_EQ(dbDiaryOpenID("taro", 0), 1);
  ASSERT_EQ(dbDiaryAppend(d.get()), 1);
  ASSERT_EQ(dbDiaryOpenID("taro", 1), 1);
  auto rec = std::make_unique<DB_DIARY>();
  ASSERT_EQ(dbDiaryGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->id, 1);
  EXPECT_EQ(rec->title, title);
  EXPECT_EQ(rec->occasion, occasion);
  EXPECT_EQ(rec->weather, weather);
  EXPECT_EQ(rec->attachment, attachment);
  EXPECT_EQ(rec->text, text);
  EXPECT_EQ(rec->temperature, -12);
  // Years count from 1900 and months from 0, so December 2001 reads back as 101 and 11.
  EXPECT_EQ(rec->date.tm_year, 101);
  EXPECT_EQ(rec->date.tm_mon, 11);
  EXPECT_EQ(rec->date.tm_mday, 31);
  EXPECT_EQ(rec->date.tm_hour, 23);
  EXPECT_EQ(rec->date.tm_min, 59);
  EXPECT_EQ(rec->date.tm_sec, 58);

  // Writes straight to the table, since a record has no room for texts this long. On reading,
  // 40000 bytes are cut to 32767 and 255 to 249, and the cut is not logged.
  diary.set_all(kDiary, {{u8"ダイアリ", store::text_value(std::string(40000, 'D'))},
                         {u8"添付ファイル", store::text_value(std::string(255, 'A'))}});
  ASSERT_EQ(dbDiaryOpenID("taro", 1), 1);
  ASSERT_EQ(dbDiaryGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->text, std::string(32767, 'D'));
  EXPECT_EQ(rec->attachment, std::string(249, 'A'));
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
