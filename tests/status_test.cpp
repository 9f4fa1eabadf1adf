// Contact notes, whereabouts and the destination list through the C interface.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

// A wrong offset stops the build, and the message names the type and the field. The offsets are
// pinned because callers of the C interface read these structs by layout, so a field that moved
// would hand them the wrong bytes.
#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
// The memo is the last field: it starts at 344 and takes 32768 bytes, 32767 of text and a
// terminator, which gives 33112. The other gaps give the widths in the same way: 200 bytes for
// callback, 100 for takenBy and 36 for takenAt.
static_assert(sizeof(DB_STATUS) == 33112);
FIELD_AT(DB_STATUS, id, 0);
FIELD_AT(DB_STATUS, callback, 4);
FIELD_AT(DB_STATUS, takenBy, 204);
FIELD_AT(DB_STATUS, takenAt, 304);
FIELD_AT(DB_STATUS, read, 340);
FIELD_AT(DB_STATUS, memo, 344);
// outMemo runs from 712 for 32768 bytes up to 33480, then come four bytes of returnTime and 36 of
// returnAt, which end at 33520 with no padding.
static_assert(sizeof(DB_STATUSINFO) == 33520);
FIELD_AT(DB_STATUSINFO, state, 0);
FIELD_AT(DB_STATUSINFO, destination, 200);
FIELD_AT(DB_STATUSINFO, contact, 456);
FIELD_AT(DB_STATUSINFO, outMemo, 712);
FIELD_AT(DB_STATUSINFO, returnTime, 33480);
FIELD_AT(DB_STATUSINFO, returnAt, 33484);

namespace ziriz {
namespace {

using Texts = std::vector<std::string>;

// Fixture with three rows in the user table and a view of taro's own notes database. The tests act
// through the C interface and then check the stored columns through users and notes, so a wrong
// answer and a wrong write show up separately.
class StatusTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    // taro has to be added first, since taro_or reads the first row only. Level 3 and the memo are
    // there to show later that writing the whereabouts leaves other columns alone: together they
    // read "3memo-taro".
    users.add(kUsers, {{u8"ユーザー名", store::text_value("taro")},
                       {u8"よみ", store::text_value("a")},
                       {u8"レベル", store::long_value(3)},
                       {u8"メモ", store::text_value("memo-taro")}});
    users.add(kUsers, {{u8"ユーザー名", store::text_value("hanako")},
                       {u8"よみ", store::text_value("b")},
                       {u8"レベル", store::long_value(4)},
                       {u8"メモ", store::Value{}}});
    users.add(kUsers, {{u8"ユーザー名", store::text_value("news")},
                       {u8"よみ", store::text_value("c")},
                       {u8"タイプ", store::text_value(std::string("掲示板"))}});
  }
  // Builds a note on the heap, as the struct is over 33 KB. The texts are copied without a length
  // check, so a caller must keep memo within 32767 bytes and by within 99.
  static std::unique_ptr<DB_STATUS> note(const std::string& memo, const std::string& by = "hanako", int read = 0) {
    auto n = std::make_unique<DB_STATUS>();
    std::memset(n.get(), 0, sizeof *n);
    std::strcpy(n->memo, memo.c_str());
    std::strcpy(n->takenBy, by.c_str());
    std::strcpy(n->callback, "03-1234-5678");
    n->read = read;
    // Years count from 1900 and months from 0, so 101, 4, 3 with 9:30 is 2001-05-03 09:30:00, the
    // text the append test expects in the column.
    n->takenAt.tm_year = 101;
    n->takenAt.tm_mon = 4;
    n->takenAt.tm_mday = 3;
    n->takenAt.tm_hour = 9;
    n->takenAt.tm_min = 30;
    return n;
  }
  // Opens a listing and reads it to the end, giving each memo with "+" for read or "-" for unread.
  // A failed open gives "(not open)", so it can't be mistaken for an empty listing. The listing
  // stays open past its last note, so a test that goes on with a current note must open one again.
  static Texts memos(const char* owner, int unread_only) {
    if (dbStatusOpen(owner, unread_only) != 1) return {"(not open)"};
    Texts out;
    auto rec = std::make_unique<DB_STATUS>();
    while (dbStatusGet(rec.get(), 1)) out.push_back(rec->memo + std::string(rec->read ? "+" : "-"));
    return out;
  }
  static constexpr const char* kUsers = u8"ユーザー情報";
  static constexpr const char* kNotes = u8"連絡メモ";
  testing::Stored users;
  testing::Stored notes{store::DatabaseName::personal("taro")};
  // `column` of the user of that name and reading ("-" when there is none).
  std::string user_column(const char* column, const std::string& name, const std::string& reading = "a") const {
    // The three columns come as separate lists and are matched by position, so they must be in the
    // same row order. Names are compared byte for byte here, which keeps Taro and taro apart, and
    // the reading has to match as well.
    Texts names = users.all(kUsers, u8"ユーザー名"), readings = users.all(kUsers, u8"よみ"),
          values = users.all(kUsers, column);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name && readings[i] == reading) return values[i];
    return "-";
  }
  // `column` of taro, the first user row, or `none` when it holds no value.
  std::string taro_or(const char* column, const char* none) const {
    // Only the first row can be asked whether it holds no value, so this check fails the test if
    // another user has come to stand first.
    EXPECT_EQ(users.first(kUsers, u8"ユーザー名"), "taro");
    return users.first_is_null(kUsers, column) ? none : users.first(kUsers, column);
  }
  // `column` of taro's note `id` ("-" when there is none).
  std::string note_column(const char* column, const std::string& id) const {
    Texts ids = notes.all(kNotes, u8"ID"), values = notes.all(kNotes, column);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return values[i];
    return "-";
  }
};

// ---- Contact notes ---------------------------------------------------------

TEST_F(StatusTest, UnreadTestFollowsAppendAndMark) {
  EXPECT_EQ(dbStatusIsEmpty("taro"), 1);  // no notes yet
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  ASSERT_EQ(dbStatusAppend(note("電話ありました").get()), 1);
  EXPECT_EQ(dbStatusIsEmpty("taro"), 0);
  EXPECT_EQ(dbStatusIsEmpty("hanako"), 1);
  ASSERT_EQ(dbStatusOpen("taro", 1), 1);
  auto rec = std::make_unique<DB_STATUS>();
  // The second argument 0 reads without moving on, so the marks set below fall on this same note.
  ASSERT_EQ(dbStatusGet(rec.get(), 0), 1);
  EXPECT_EQ(dbStatusSetMark(7, 1), 1);  // the current note, whatever the first argument says
  EXPECT_EQ(dbStatusIsEmpty("taro"), 1);
  EXPECT_EQ(dbStatusSetMark(0, 0), 1);
  EXPECT_EQ(dbStatusIsEmpty("taro"), 0);
  // Any nonzero mark counts as read: the 5 given here comes back as 1 when the note is read below.
  EXPECT_EQ(dbStatusSetMark(0, 5), 1);
  EXPECT_EQ(dbStatusIsEmpty("taro"), 1);
  // The unread test never moves the listing.
  ASSERT_EQ(dbStatusGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->memo, "電話ありました");
  EXPECT_EQ(rec->read, 1);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, ListingsOfAllOrOnlyUnreadNotes) {
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  ASSERT_EQ(dbStatusAppend(note("一").get()), 1);
  ASSERT_EQ(dbStatusAppend(note("二", "jiro", 9).get()), 1);
  ASSERT_EQ(dbStatusAppend(note("三").get()), 1);
  EXPECT_EQ(memos("taro", 0), (Texts{"一-", "二+", "三-"}));
  EXPECT_EQ(memos("taro", 1), (Texts{"一-", "三-"}));
  // A listing of unread notes keeps a note it marks until it is opened again.
  ASSERT_EQ(dbStatusOpen("taro", 1), 1);
  // Opening already stands on the first note, so it can be marked without a read before it.
  EXPECT_EQ(dbStatusSetMark(0, 1), 1);
  auto rec = std::make_unique<DB_STATUS>();
  ASSERT_EQ(dbStatusGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->memo, "一");
  EXPECT_EQ(rec->read, 1);
  EXPECT_EQ(memos("taro", 1), (Texts{"三-"}));
  EXPECT_EQ(memos("hanako", 1), (Texts{}));
  // Past the last note.
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  // With three notes the third step goes past the last one and still answers 1. Only a step taken
  // from there answers 0, and reading or marking there does too.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dbStatusNext(), 1);
  EXPECT_EQ(dbStatusGet(rec.get(), 1), 0);
  EXPECT_EQ(dbStatusNext(), 0);
  EXPECT_EQ(dbStatusSetMark(0, 1), 0);
  // One digit for each note: the first was marked above, the second was appended with read 9 and
  // is stored as 1, and the third is still unread.
  std::string marks;
  for (const std::string& m : notes.all(kNotes, u8"読出済み")) marks += m;  // in ID order
  EXPECT_EQ(marks, "110");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, AppendStoresEveryFieldAndStampsNotesWithoutAYear) {
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  auto n = note("折り返しお願いします", "営業の鈴木");
  // The store numbers the note itself, so it is found under ID 1 below.
  n->id = 77;  // ignored
  ASSERT_EQ(dbStatusAppend(n.get()), 1);
  auto now = note("今");
  now->takenAt = DB_TM{};
  now->takenAt.tm_mday = 15;  // only the year field decides
  // The append takes the current time at some moment between these two readings, so the stamp is
  // checked against a range instead of one value.
  std::time_t before = std::time(nullptr);
  ASSERT_EQ(dbStatusAppend(now.get()), 1);
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(note_column(u8"ID", "1") + "|" + note_column(u8"日時", "1") + "|" + note_column(u8"連絡先", "1") + "|" +
                note_column(u8"読出済み", "1"),
            "1|2001-05-03 09:30:00|03-1234-5678|0");
  char lo[32], hi[32];
  std::tm t{};
  std::strftime(lo, sizeof lo, "%Y-%m-%d %H:%M:%S", localtime_r(&before, &t));
  std::strftime(hi, sizeof hi, "%Y-%m-%d %H:%M:%S", localtime_r(&after, &t));
  // Year-first text with fixed widths sorts in time order, so comparing the strings compares the
  // times. Both bounds are in local time, as the stamp must be.
  std::string stamped = note_column(u8"日時", "2");
  EXPECT_GE(stamped, lo);
  EXPECT_LE(stamped, hi);

  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_STATUS>();
  // A marker value: finding 42 again after the read shows that this field is left as the caller
  // had it.
  rec->takenAt.tm_isdst = 42;
  ASSERT_EQ(dbStatusGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->id, 1);
  EXPECT_STREQ(rec->memo, "折り返しお願いします");
  EXPECT_STREQ(rec->takenBy, "営業の鈴木");
  EXPECT_STREQ(rec->callback, "03-1234-5678");
  EXPECT_EQ(rec->read, 0);
  EXPECT_EQ(rec->takenAt.tm_year, 101);
  EXPECT_EQ(rec->takenAt.tm_mon, 4);
  EXPECT_EQ(rec->takenAt.tm_mday, 3);
  EXPECT_EQ(rec->takenAt.tm_hour, 9);
  EXPECT_EQ(rec->takenAt.tm_min, 30);
  EXPECT_EQ(rec->takenAt.tm_isdst, 42);
}

TEST_F(StatusTest, NoteTextsAtTheirFullWidthsAndLongerStoredTextsCut) {
  auto n = std::make_unique<DB_STATUS>();
  std::memset(n.get(), 0, sizeof *n);
  // Each text fills its field up to the terminator. With two-byte characters, takenBy gets 49 of
  // them and one letter, 99 bytes, and memo gets 16383 and one letter, 32767 bytes.
  std::string callback(199, 'c'), by, memo;
  while (by.size() + 2 <= 99) by += "受";
  by += "b";
  while (memo.size() + 2 <= 32767) memo += "伝";
  memo += "m";
  // The copies bring no terminator; the zeros set above supply it in the last byte of each field.
  std::memcpy(n->callback, callback.data(), callback.size());
  std::memcpy(n->takenBy, by.data(), by.size());
  std::memcpy(n->memo, memo.data(), memo.size());
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  ASSERT_EQ(dbStatusAppend(n.get()), 1);
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_STATUS>();
  ASSERT_EQ(dbStatusGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->callback, callback);
  EXPECT_EQ(rec->takenBy, by);
  EXPECT_EQ(rec->memo, memo);
  // Stored texts longer than the fields come back cut.
  notes.set_all(kNotes, {{u8"連絡先", store::text_value(std::string(255, 'C'))},
                         {u8"メモ", store::text_value(std::string(40000, 'M'))}});
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  ASSERT_EQ(dbStatusGet(rec.get(), 0), 1);
  // The field has 200 bytes, so 199 of the 255 stored are kept and the last byte ends the text.
  // The memo is cut from 40000 to 32767 for the same reason.
  EXPECT_EQ(rec->callback, std::string(199, 'C'));
  EXPECT_EQ(rec->memo, std::string(32767, 'M'));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, UnknownAndRefusedOwnersHaveNoNotesAndGetNothingCreated) {
  for (const char* owner : {"nobody", "", "../taro", "taro/x", "\\Board\\", "\\Board\\nobody", "news"}) {
    EXPECT_EQ(dbStatusIsEmpty(owner), 1) << owner;
    EXPECT_EQ(dbStatusOpen(owner, 0), 0) << owner;
  }
  EXPECT_EQ(dbStatusIsEmpty(nullptr), 1);
  EXPECT_EQ(dbStatusOpen(nullptr, 0), 0);
  EXPECT_FALSE(platform::is_folder(data() + "USER/nobody"));
  EXPECT_FALSE(platform::is_file(data() + "USER/ziriz.u"));
  EXPECT_FALSE(platform::is_folder(data() + "Board/nobody"));
  EXPECT_FALSE(platform::is_folder(data() + "USER/news"));
  // A board has notes of its own.
  EXPECT_EQ(dbStatusIsEmpty("\\Board\\news"), 1);
  ASSERT_EQ(dbStatusOpen("\\board\\news", 0), 1);
  ASSERT_EQ(dbStatusAppend(note("掲示板へ").get()), 1);
  EXPECT_EQ(dbStatusIsEmpty("\\Board\\news"), 0);
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\news")));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, ANotesFileThatCannotBeOpenedIsLoggedAndHasNoUnreadNote) {
  // A folder stands where taro's PersonalDatabase belongs.
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro"));
  // A folder of the file's own name makes the open fail although the path exists.
  ASSERT_TRUE(platform::make_folder(data() + "USER/taro/ziriz.u"));
  EXPECT_EQ(dbStatusOpen("taro", 0), 0);
  EXPECT_EQ(dbStatusIsEmpty("taro"), 1);
  auto rec = note("x");
  EXPECT_EQ(dbStatusAppend(rec.get()), 0);
  std::vector<std::string> lines = log_lines();
  // The three refused calls above leave two lines between them.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_NE(line.find("\tStatus\tOpen Error:("), std::string::npos) << line;
}

TEST_F(StatusTest, WithoutAnOpenListingNoteEntryPointsAnswerZero) {
  auto rec = note("x");
  EXPECT_EQ(dbStatusGet(rec.get(), 1), 0);
  EXPECT_EQ(dbStatusNext(), 0);
  EXPECT_EQ(dbStatusSetMark(0, 1), 0);
  EXPECT_EQ(dbStatusAppend(rec.get()), 0);
  // Closing with nothing open must do no harm.
  dbStatusClose();
  ASSERT_EQ(dbStatusOpen("taro", 0), 1);
  EXPECT_EQ(dbStatusAppend(nullptr), 0);
  dbStatusClose();
  EXPECT_EQ(dbStatusAppend(rec.get()), 0);
  // None of the refused appends left a row behind.
  EXPECT_EQ(notes.count(kNotes), 0u);
}

// ---- Whereabouts -------------------------------------------------------------

TEST_F(StatusTest, SetWritesTheThreeTextsWithBlanksForMissingOnes) {
  struct Case {
    const char* state;
    const char* destination;
    const char* contact;
    const char* stored;  // 状態|外出先|連絡, null as "null"
  } cases[] = {
      {"外出", "本社", "090-1111-2222", "外出|本社|090-1111-2222"},
      {"", nullptr, "", "null| | "},
      {nullptr, "", nullptr, "null| | "},
      {"在席", " ", "内線12", "在席| |内線12"},
  };
  // The cases run on one row in turn, so each must also replace what the one before it wrote: the
  // second clears the state the first had set.
  for (const Case& c : cases) {
    EXPECT_EQ(dbStatusSet("taro", c.state, c.destination, c.contact), 1);
    // The state is read through taro_or because it is stored as no value when missing. The other
    // two are stored as a blank, so a plain read tells enough.
    EXPECT_EQ(taro_or(u8"状態", "null") + "|" + user_column(u8"外出先", "taro") + "|" + user_column(u8"連絡", "taro"),
              c.stored);
  }
  // Only the whereabouts: the rest of the row is as it was, and no data
  // location was made for it.
  EXPECT_EQ(user_column(u8"レベル", "taro") + user_column(u8"メモ", "taro") + taro_or(u8"外出メモ", "none"),
            "3memo-taronone");
  // hanako is not the first row, and the store's view shows no value as an empty text.
  EXPECT_EQ(users.get(u8"ユーザー情報", u8"状態", {{u8"ユーザー名", "hanako"}, {u8"よみ", "b"}}), std::nullopt);
  EXPECT_EQ(data_location(), nullptr);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, OnlyAnOrdinaryUserOfExactlyThatNameIsFound) {
  // Taro comes first in reading order; the store's comparison takes both as taro.
  users.add(kUsers, {{u8"ユーザー名", store::text_value("Taro")}, {u8"よみ", store::text_value("0")}});
  // The two names get different states, so a write that landed on the wrong row would show in the
  // checks below.
  ASSERT_EQ(dbStatusSet("taro", "lower", "d", "c"), 1);
  ASSERT_EQ(dbStatusSet("Taro", "upper", "d", "c"), 1);
  EXPECT_EQ(user_column(u8"状態", "taro"), "lower");
  EXPECT_EQ(user_column(u8"状態", "Taro", "0"), "upper");
  auto info = std::make_unique<DB_STATUSINFO>();
  ASSERT_EQ(dbStatusInfoGet("taro", info.get()), 1);
  EXPECT_STREQ(info->state, "lower");
  EXPECT_EQ(dbStatusSet("TARO", "x", "d", "c"), 0);  // no user of exactly that name
  EXPECT_EQ(dbStatusInfoGet("TARO", info.get()), 0);
  EXPECT_EQ(dbStatusSet("news", "x", "d", "c"), 0);  // a board
  EXPECT_EQ(dbStatusSet("\\Board\\news", "x", "d", "c"), 0);
  EXPECT_EQ(dbStatusSet("nobody", "x", "d", "c"), 0);
  EXPECT_EQ(dbStatusSet(nullptr, "x", "d", "c"), 0);
  EXPECT_EQ(dbStatusSet("", "x", "d", "c"), 0);
  EXPECT_EQ(dbStatusInfoSet("nobody", info.get()), 0);
  EXPECT_EQ(dbStatusInfoSet("taro", nullptr), 0);
  EXPECT_EQ(dbStatusInfoGet("taro", nullptr), 0);
  // Every refused dbStatusSet above tried to write "x", so one count over all the rows shows that
  // none of them reached any user.
  Texts states = users.all(kUsers, u8"状態");
  EXPECT_EQ(std::count(states.begin(), states.end(), "x"), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusTest, InfoSetAndGetRoundTripAtFullWidths) {
  auto info = std::make_unique<DB_STATUSINFO>();
  std::memset(info.get(), 0, sizeof *info);
  // The state gets 99 two-byte characters and one letter, 199 bytes in a field of 200. The other
  // texts also leave just the terminator's byte free.
  std::string state, destination(255, 'd'), contact(255, 'c'), memo;
  while (state.size() + 2 <= 199) state += "外";
  state += "s";
  while (memo.size() + 2 <= 32767) memo += "戻";
  memo += "m";
  std::memcpy(info->state, state.data(), state.size());
  std::memcpy(info->destination, destination.data(), destination.size());
  std::memcpy(info->contact, contact.data(), contact.size());
  std::memcpy(info->outMemo, memo.data(), memo.size());
  info->returnTime = 90;
  info->returnAt = DB_TM{5, 45, 16, 28, 1, 101, 0, 0, 0};  // 2001-02-28 16:45:05
  ASSERT_EQ(dbStatusInfoSet("taro", info.get()), 1);
  auto got = std::make_unique<DB_STATUSINFO>();
  // These differ from the zeros in the record that was stored, so finding them again shows that
  // the read did not write them.
  got->returnAt.tm_wday = 6;
  got->returnAt.tm_yday = 58;
  ASSERT_EQ(dbStatusInfoGet("taro", got.get()), 1);
  EXPECT_EQ(got->state, state);
  EXPECT_EQ(got->destination, destination);
  EXPECT_EQ(got->contact, contact);
  EXPECT_EQ(got->outMemo, memo);
  EXPECT_EQ(got->returnTime, 90);
  EXPECT_EQ(got->returnAt.tm_year, 101);
  EXPECT_EQ(got->returnAt.tm_mon, 1);
  EXPECT_EQ(got->returnAt.tm_mday, 28);
  EXPECT_EQ(got->returnAt.tm_hour, 16);
  EXPECT_EQ(got->returnAt.tm_min, 45);
  EXPECT_EQ(got->returnAt.tm_sec, 5);
  EXPECT_EQ(got->returnAt.tm_wday, 6);  // the last three fields are not touched
  EXPECT_EQ(got->returnAt.tm_yday, 58);
  EXPECT_EQ(user_column(u8"レベル", "taro") + user_column(u8"メモ", "taro"), "3memo-taro");

  // Empty texts are stored as they are; an impossible return time as none.
  std::memset(info.get(), 0, sizeof *info);
  // Months run from 0 to 11, so 12 is no date.
  info->returnAt.tm_mon = 12;
  ASSERT_EQ(dbStatusInfoSet("taro", info.get()), 1);
  // The four empty texts read back as no value, unlike the blanks dbStatusSet writes for a missing
  // destination or contact. A returnTime of 0 is kept as 0, and the return date holds no value.
  EXPECT_EQ(taro_or(u8"状態", "n") + taro_or(u8"外出先", "n") + taro_or(u8"連絡", "n") + taro_or(u8"外出メモ", "n") +
                user_column(u8"戻り予定時間", "taro") + taro_or(u8"戻り予定時刻", "n"),
            "nnnn0n");
  ASSERT_EQ(dbStatusInfoGet("taro", got.get()), 1);
  // No return time reads back as year -1, which is -1901 counted from 1900.
  EXPECT_EQ(got->returnAt.tm_year, -1901);

  // A stored memo longer than the field comes back cut.
  ASSERT_EQ(users.set(u8"ユーザー情報", {{u8"ユーザー名", "taro"}}, {{u8"外出メモ", std::string(40000, 'M')}}), 1u);
  ASSERT_EQ(dbStatusInfoGet("taro", got.get()), 1);
  EXPECT_EQ(got->outMemo, std::string(32767, 'M'));
  // A text longer than its column is refused and nothing of it is stored.
  std::memset(info.get(), 0, sizeof *info);
  std::strcpy(info->state, "new");
  // 255 bytes still fit the column, so the contact, one byte longer, is what gets the update
  // refused.
  std::memset(info->destination, 'd', 255);
  std::memset(info->contact, 'c', 256);  // unterminated: read up to the field's end, 256 bytes
  EXPECT_EQ(dbStatusInfoSet("taro", info.get()), 0);
  // The state came before the text that was too long and was valid by itself, but the row is
  // written as a whole or not at all.
  EXPECT_EQ(taro_or(u8"状態", "n"), "n");
  // A single line for the whole test, so the successful calls before it logged nothing.
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("\tUser\tUpdate Error:(3163)"), std::string::npos) << log_lines()[0];
}

TEST_F(StatusTest, DestinationListInStoredOrder) {
  // Room for the longest name, 255 bytes, and its terminator.
  char name[256];
  EXPECT_EQ(dbStatusListGet(name), 0);  // not open
  ASSERT_EQ(dbStatusListOpen(), 1);
  EXPECT_EQ(dbStatusListGet(name), 0);  // empty table: 0 at once
  std::string longest(255, 'L');
  for (const std::string& place : {std::string("本社"), longest, std::string("銀行")})
    users.add(u8"外出先", {{u8"名称", store::text_value(place)}});
  // The list is opened again without a close in between, and each open starts from the first
  // entry.
  ASSERT_EQ(dbStatusListOpen(), 1);
  ASSERT_EQ(dbStatusListOpen(), 1);  // no "Re Open" line
  Texts names;
  while (dbStatusListGet(name)) names.push_back(name);
  // The order is that of adding: sorted by bytes, the name made of L would come first.
  EXPECT_EQ(names, (Texts{"本社", longest, "銀行"}));
  EXPECT_EQ(dbStatusListGet(nullptr), 0);
  dbStatusListClose();
  EXPECT_EQ(dbStatusListGet(name), 0);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
