// Schedules, their facility reservations and the day and period searches
// through the C interface.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

static_assert(sizeof(DB_SCHEDULE) == 33740);
static_assert(offsetof(DB_SCHEDULE, id) == 0);
static_assert(offsetof(DB_SCHEDULE, subject) == 4);
static_assert(offsetof(DB_SCHEDULE, owner) == 204);
static_assert(offsetof(DB_SCHEDULE, place) == 304);
static_assert(offsetof(DB_SCHEDULE, start) == 504);
static_assert(offsetof(DB_SCHEDULE, end) == 540);
static_assert(offsetof(DB_SCHEDULE, allDay) == 576);
static_assert(offsetof(DB_SCHEDULE, published) == 580);
static_assert(offsetof(DB_SCHEDULE, alarm) == 584);
static_assert(offsetof(DB_SCHEDULE, repetition) == 588);
static_assert(offsetof(DB_SCHEDULE, repetitionKind) == 592);
static_assert(offsetof(DB_SCHEDULE, repetitionStart) == 596);
static_assert(offsetof(DB_SCHEDULE, repetitionEnd) == 632);
static_assert(offsetof(DB_SCHEDULE, reservationId) == 668);
static_assert(offsetof(DB_SCHEDULE, facility) == 672);
static_assert(offsetof(DB_SCHEDULE, priority) == 872);
static_assert(offsetof(DB_SCHEDULE, comment) == 972);

using testing::at;

DB_SCHEDULE meeting(const char* subject, const char* owner, DB_TM start, DB_TM end, const char* facility = "") {
  DB_SCHEDULE s{};
  std::strcpy(s.subject, subject);
  std::strcpy(s.owner, owner);
  std::strcpy(s.facility, facility);
  s.start = start;
  s.end = end;
  s.repetitionStart = at(1900, 1, 1, 0, 0);
  s.repetitionEnd = at(1900, 1, 1, 0, 0);
  return s;
}

class ScheduleTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    ASSERT_EQ(dbRoomListOpen(), 1);
    ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
    ASSERT_EQ(dbRoomListAppend("会議室B", 1), 1);
    dbRoomListClose();
  }
  // Appends through a listing of its own; the new ID (0 refused) and the link.
  int append(const DB_SCHEDULE& s, int32_t* link = nullptr) {
    EXPECT_EQ(dbSchaduleOpenID(0), 1);
    return dbSchaduleAppend(&s, link);
  }
  // Subjects of a listing in its order.
  static std::vector<std::string> subjects() {
    std::vector<std::string> out;
    DB_SCHEDULE g;
    while (dbSchaduleGet(&g, 1)) out.push_back(g.subject);
    return out;
  }
  std::string reservations() const { return std::to_string(stored.count(u8"設備予約")); }
  std::string link_of(int id) const { return stored.first(u8"スケジュール", u8"会議の準備", {{u8"ID", id}}); }
  // Minutes and start of the reservation `id`, as "minutes start".
  std::string reservation(int id) const {
    return stored.first(u8"設備予約", u8"利用時間", {{u8"ID", id}}) + " " +
           stored.first(u8"設備予約", u8"開始日時", {{u8"ID", id}});
  }
  testing::Stored stored;
};

TEST_F(ScheduleTest, ARowReadsBackAsStoredWithItsMissingDatesAndItsFacility) {
  DB_SCHEDULE s = meeting("打合せ", "taro", at(2001, 5, 12, 10, 0, 15), at(2001, 5, 12, 9, 0), "会議室A");
  std::strcpy(s.place, "本社");
  std::strcpy(s.priority, "高");
  std::strcpy(s.comment, "議題");
  s.published = 7;
  s.alarm = 10;
  s.repetition = 2;
  s.repetitionKind = 3;
  s.repetitionStart = at(2001, 13, 1, 0, 0);  // no date: stored as no value
  int32_t link = 99;
  int id = append(s, &link);
  ASSERT_GT(id, 0);
  ASSERT_EQ(dbSchaduleOpenID(id), 1);
  DB_SCHEDULE g{};
  std::strcpy(g.facility, "left alone");
  ASSERT_EQ(dbSchaduleGet(&g, 0), 1);
  EXPECT_EQ(g.id, id);
  EXPECT_STREQ(g.subject, "打合せ");
  EXPECT_STREQ(g.owner, "taro");
  EXPECT_STREQ(g.place, "本社");
  EXPECT_STREQ(g.priority, "高");
  EXPECT_STREQ(g.comment, "議題");
  EXPECT_EQ(g.published, 1);
  EXPECT_EQ(g.alarm, 10);
  EXPECT_EQ(g.repetition, 2);
  EXPECT_EQ(g.repetitionKind, 3);
  EXPECT_EQ(g.start.tm_sec, 15);
  // An end before the start is the start.
  EXPECT_EQ(g.end.tm_hour, 10);
  EXPECT_EQ(g.end.tm_sec, 15);
  EXPECT_EQ(g.repetitionStart.tm_year, -1901);
  EXPECT_EQ(g.repetitionStart.tm_mon, -2);
  EXPECT_EQ(g.repetitionStart.tm_mday, -1);
  EXPECT_EQ(g.repetitionStart.tm_sec, -1);
  // No time span: nothing reserved, the link is 0, and a row without a
  // reservation leaves the facility field as the caller had it.
  EXPECT_EQ(link, 0);
  EXPECT_EQ(g.reservationId, 0);
  EXPECT_EQ(reservations(), "0");
  EXPECT_STREQ(g.facility, "left alone");

  // A reserved facility reads back by its name.
  s = meeting("no owner", "", at(2001, 5, 12, 8, 0), at(2001, 5, 12, 9, 0), "会議室B");
  id = append(s, &link);
  ASSERT_GT(link, 0);
  ASSERT_EQ(dbSchaduleOpenID(id), 1);
  ASSERT_EQ(dbSchaduleGet(&g, 0), 1);
  EXPECT_EQ(g.reservationId, link);
  EXPECT_STREQ(g.facility, "会議室B");
  // A reservation deleted under the schedule: the name is not written.
  stored.remove(u8"設備予約");
  std::strcpy(g.facility, "left alone");
  ASSERT_EQ(dbSchaduleGet(&g, 0), 1);
  EXPECT_STREQ(g.facility, "left alone");
  EXPECT_STREQ(g.owner, "");  // stored as no value
  EXPECT_EQ(stored.get(u8"スケジュール", u8"所有者", {{u8"ID", id}}), std::nullopt);
}

TEST_F(ScheduleTest, AppendingReservesListedFreeFacilitiesOnly) {
  int32_t link = 0;
  // Reserved: the link is the reservation with the schedule's subject, owner, start and length.
  int a = append(meeting("定例", "taro", at(2001, 5, 12, 10, 0, 50), at(2001, 5, 12, 11, 30, 10), "会議室A"), &link);
  ASSERT_GT(a, 0);
  ASSERT_GT(link, 0);
  EXPECT_EQ(link_of(a), std::to_string(link));
  EXPECT_EQ(reservation(link), "90 2001-05-12 10:00:50");
  EXPECT_EQ(stored.first(u8"設備予約", u8"予約者"), "taro");

  struct Case {
    const char* what;
    DB_SCHEDULE s;
    int expected_link;  // -1 taken, 0 nothing reserved, 1 reserved
  };
  const Case cases[] = {
      {"taken", meeting("x", "hanako", at(2001, 5, 12, 11, 0), at(2001, 5, 12, 12, 0), "会議室A"), -1},
      {"back to back", meeting("x", "hanako", at(2001, 5, 12, 11, 31), at(2001, 5, 12, 12, 0), "会議室A"), 1},
      {"another facility", meeting("x", "hanako", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 0), "会議室B"), 1},
      {"not in the list", meeting("x", "hanako", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 0), "倉庫"), 0},
      {"the list's name in another case", meeting("x", "hanako", at(2001, 5, 13, 10, 0), at(2001, 5, 13, 11, 0), "会議室a"), 0},
      {"a whole day of difference dropped", meeting("x", "hanako", at(2001, 5, 14, 10, 0), at(2001, 5, 15, 10, 0), "会議室A"), 0},
      {"seconds dropped: one minute", meeting("x", "hanako", at(2001, 5, 16, 10, 0, 50), at(2001, 5, 16, 10, 1, 10), "会議室A"), 1},
  };
  for (const Case& c : cases) {
    std::string before = reservations();
    int32_t out = 12345;
    int id = append(c.s, &out);
    ASSERT_GT(id, 0) << c.what;  // the schedule is stored in every case
    if (c.expected_link == 1) {
      EXPECT_GT(out, 0) << c.what;
      EXPECT_EQ(std::stoi(reservations()), std::stoi(before) + 1) << c.what;
    } else {
      EXPECT_EQ(out, c.expected_link) << c.what;
      EXPECT_EQ(reservations(), before) << c.what;
    }
    EXPECT_EQ(link_of(id), std::to_string(out)) << c.what;
  }
  int newest = 0;
  for (const std::string& id : stored.all(u8"設備予約", u8"ID")) newest = std::max(newest, std::stoi(id));
  EXPECT_EQ(stored.first(u8"設備予約", u8"利用時間", {{u8"ID", newest}}), "1");

  // An all-day schedule from 00:00 to 00:00 ends at 23:59 and holds 1439 minutes.
  int day = append([] {
    DB_SCHEDULE s = meeting("終日", "taro", at(2001, 6, 1, 0, 0), at(2001, 6, 1, 0, 0), "会議室B");
    s.allDay = 1;
    return s;
  }(), &link);
  ASSERT_GT(link, 0);
  EXPECT_EQ(stored.first(u8"スケジュール", u8"終了", {{u8"ID", day}}), "2001-06-01 23:59:00");
  EXPECT_EQ(reservation(link), "1439 2001-06-01 00:00:00");
  EXPECT_TRUE(log_lines().empty());
}

// An append tests the facility by the plain rule (a reservation holds the
// minutes from its start's minute on, as many as it lasts, whatever its
// seconds) for reservations of any length, and leaves the listing it adds to
// on the new row, with the link and the times it was stored with.
TEST_F(ScheduleTest, AppendsClashByThePlainRuleAndLeaveTheListingOnTheNewRow) {
  std::mt19937 random(11);
  struct Held {
    long long first, last;  // minutes since 2001-05-01 00:00
  };
  std::vector<Held> held;
  auto minute_at = [](long long m, int second) {
    return at(2001, 5, 1 + static_cast<int>(m / 1440), static_cast<int>(m % 1440 / 60), static_cast<int>(m % 60), second);
  };
  for (int i = 0; i < 30; ++i) {
    long long start = random() % (3 * 1440);
    int minutes = i % 10 == 0 ? 1441 + static_cast<int>(random() % 3000)
                  : i % 10 == 1 ? 0  // holds no minute
                                : 1 + static_cast<int>(random() % 200);
    ASSERT_EQ(dbRoomOpen(nullptr, nullptr, 0), 1);
    DB_ROOM r{};
    std::strcpy(r.facility, "会議室A");
    r.start = minute_at(start, static_cast<int>(random() % 60));
    r.minutes = minutes;
    ASSERT_EQ(dbRoomAppend(&r), 1);
    if (minutes >= 1) held.push_back({start, start + minutes - 1});
  }
  ASSERT_GT(append(meeting("before", "taro", at(2001, 4, 1, 9, 0), at(2001, 4, 1, 10, 0))), 0);
  ASSERT_EQ(dbSchaduleOpen("taro", nullptr), 1);
  int reserved = 0, taken = 0;
  for (int i = 0; i < 150; ++i) {
    long long start = random() % (20 * 1440);
    int minutes = 1 + static_cast<int>(random() % (i % 4 == 0 ? 1439 : 90));
    bool free = true;
    for (const Held& h : held)
      if (h.first <= start + minutes - 1 && h.last >= start) free = false;
    std::string subject = "slot " + std::to_string(i);
    DB_SCHEDULE s = meeting(subject.c_str(), "taro", minute_at(start, static_cast<int>(random() % 60)),
                            minute_at(start + minutes, static_cast<int>(random() % 60)), "会議室A");
    int32_t link = 0;
    int id = dbSchaduleAppend(&s, &link);
    ASSERT_GT(id, 0) << subject;
    if (free) {
      EXPECT_GT(link, 0) << subject << " at minute " << start << " for " << minutes;
      held.push_back({start, start + minutes - 1});
      ++reserved;
    } else {
      EXPECT_EQ(link, -1) << subject << " at minute " << start << " for " << minutes;
      ++taken;
    }
    DB_SCHEDULE g{};
    ASSERT_EQ(dbSchaduleGet(&g, 0), 1) << subject;
    EXPECT_EQ(g.id, id);
    EXPECT_STREQ(g.subject, subject.c_str());
    EXPECT_EQ(g.reservationId, link);
    EXPECT_EQ(g.end.tm_min, s.end.tm_min);
    EXPECT_EQ(g.end.tm_sec, s.end.tm_sec);
    dbSchaduleNext();
    EXPECT_EQ(dbSchaduleGet(&g, 0), 0) << "the new row is the listing's last";
  }
  EXPECT_GT(reserved, 10);
  EXPECT_GT(taken, 10);
  // An all-day schedule of a listed facility ends at 23:59 in the listing too.
  DB_SCHEDULE day = meeting("all day", "taro", at(2001, 6, 1, 0, 0), at(2001, 6, 1, 0, 0), "会議室B");
  day.allDay = 1;
  int32_t link = 0;
  ASSERT_GT(dbSchaduleAppend(&day, &link), 0);
  EXPECT_GT(link, 0);
  DB_SCHEDULE g{};
  ASSERT_EQ(dbSchaduleGet(&g, 0), 1);
  EXPECT_EQ(g.end.tm_hour, 23);
  EXPECT_EQ(g.end.tm_min, 59);
  EXPECT_EQ(dbSchaduleFirst(), 1);
  EXPECT_EQ(subjects().size(), 152u);  // the listing holds the row before and every one added
  EXPECT_EQ(dbSchaduleFirst(), 1);
  ASSERT_EQ(dbSchaduleGet(&g, 0), 1);
  EXPECT_STREQ(g.subject, "before");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ScheduleTest, ChangingOrDeletingReleasesExactlyItsOwnReservation) {
  int32_t mine = 0, theirs = 0;
  int a = append(meeting("mine", "taro", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 0), "会議室A"), &mine);
  int b = append(meeting("theirs", "hanako", at(2001, 5, 12, 13, 0), at(2001, 5, 12, 14, 0), "会議室A"), &theirs);
  ASSERT_GT(mine, 0);
  ASSERT_GT(theirs, 0);

  // The same facility and time again: a new reservation, the old one gone, and
  // the changed reservation does not clash with itself.
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  DB_SCHEDULE s{};
  ASSERT_EQ(dbSchaduleGet(&s, 0), 1);
  int32_t renewed = 0;
  ASSERT_EQ(dbSchaduleUpdate(&s, &renewed), 1);
  EXPECT_EQ(s.reservationId, -1);  // written into the caller's record
  EXPECT_GT(renewed, mine);
  EXPECT_EQ(stored.count(u8"設備予約", {{u8"ID", mine}}), 0u);
  EXPECT_EQ(reservations(), "2");

  // Moving it onto the other schedule's time: taken, and only its own reservation is gone.
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  ASSERT_EQ(dbSchaduleGet(&s, 0), 1);
  s.start = at(2001, 5, 12, 13, 30);
  s.end = at(2001, 5, 12, 14, 30);
  int32_t out = 0;
  ASSERT_EQ(dbSchaduleUpdate(&s, &out), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(link_of(a), "-1");
  EXPECT_EQ(reservations(), "1");
  EXPECT_EQ(stored.first(u8"設備予約", u8"ID"), std::to_string(theirs));

  // Without a facility: the link stays -1 and nothing is reserved.
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  ASSERT_EQ(dbSchaduleGet(&s, 0), 1);
  s.facility[0] = '\0';
  ASSERT_EQ(dbSchaduleUpdate(&s, &out), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(reservations(), "1");

  // Deleting a schedule without a reservation touches none; with one, removes it.
  ASSERT_EQ(dbSchaduleOpen(nullptr, nullptr), 1);
  EXPECT_EQ(dbScheduleDelete(a), 1);
  EXPECT_EQ(reservations(), "1");
  EXPECT_EQ(dbScheduleDelete(a), 0);  // gone already
  EXPECT_EQ(dbScheduleDelete(b), 1);
  EXPECT_EQ(reservations(), "0");
  EXPECT_EQ(stored.count(u8"スケジュール"), 0u);

  // An empty listing: Get and a delete of the first row give 0.
  ASSERT_EQ(dbSchaduleOpenID(7), 1);
  EXPECT_EQ(dbSchaduleGet(&s, 0), 0);
  EXPECT_EQ(dbScheduleDelete(0), 0);
}

// Another request changed the schedule after this cursor read it: the change
// here releases the reservation the schedule holds now, not the one it read.
TEST_F(ScheduleTest, AChangeReleasesTheReservationTheRowHoldsNow) {
  int32_t first = 0;
  int a = append(meeting("mine", "taro", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 0), "会議室A"), &first);
  ASSERT_GT(first, 0);
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  DB_SCHEDULE stale{};
  ASSERT_EQ(dbSchaduleGet(&stale, 0), 1);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dbOpen("", "other");
    DB_SCHEDULE s{};
    int ok = dbSchaduleOpenID(a) && dbSchaduleGet(&s, 0) && (std::strcpy(s.facility, "会議室B"), dbSchaduleUpdate(&s, nullptr));
    dbClose();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string theirs = link_of(a);
  ASSERT_NE(theirs, std::to_string(first));

  int32_t mine = 0;
  ASSERT_EQ(dbSchaduleUpdate(&stale, &mine), 1);
  EXPECT_GT(mine, 0);
  EXPECT_EQ(reservations(), "1");
  EXPECT_EQ(stored.count(u8"設備予約", {{u8"ID", std::stoi(theirs)}}), 0u);
  EXPECT_EQ(link_of(a), std::to_string(mine));
  // Deleting also releases the reservation the row holds now.
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  stored.set_all(u8"スケジュール", {{u8"会議の準備", mine + 100}});
  stored.set_all(u8"設備予約", {{u8"ID", mine + 100}});
  EXPECT_EQ(dbScheduleDelete(a), 1);
  EXPECT_EQ(reservations(), "0");
}

// A store the database refuses leaves no new reservation behind and keeps the old one.
TEST_F(ScheduleTest, ARefusedStoreChangesNoReservation) {
  int32_t old_link = 0;
  int a = append(meeting("mine", "taro", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 0), "会議室A"), &old_link);
  ASSERT_GT(old_link, 0);
  // Raw: a table that refuses every write is made inside the SQLite file; the store's interface cannot make one.
  sql(u8"CREATE TRIGGER refuse_insert BEFORE INSERT ON スケジュール BEGIN SELECT RAISE(ABORT, 'refused'); END");
  sql(u8"CREATE TRIGGER refuse_update BEFORE UPDATE ON スケジュール BEGIN SELECT RAISE(ABORT, 'refused'); END");
  sql(u8"CREATE TRIGGER refuse_delete BEFORE DELETE ON スケジュール BEGIN SELECT RAISE(ABORT, 'refused'); END");

  int32_t out = 77;
  EXPECT_EQ(append(meeting("new", "taro", at(2001, 5, 13, 10, 0), at(2001, 5, 13, 11, 0), "会議室B"), &out), 0);
  EXPECT_EQ(out, 77);
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  DB_SCHEDULE s{};
  ASSERT_EQ(dbSchaduleGet(&s, 0), 1);
  std::strcpy(s.facility, "会議室B");
  EXPECT_EQ(dbSchaduleUpdate(&s, &out), 0);
  EXPECT_EQ(s.reservationId, old_link);  // the caller's record keeps the link
  ASSERT_EQ(dbSchaduleOpenID(a), 1);
  EXPECT_EQ(dbScheduleDelete(a), 0);

  EXPECT_EQ(reservations(), "1");
  EXPECT_EQ(stored.first(u8"設備予約", u8"ID"), std::to_string(old_link));
  EXPECT_EQ(link_of(a), std::to_string(old_link));
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Update Error:"), std::string::npos);
  EXPECT_NE(lines[1].find("Update Error:"), std::string::npos);
  EXPECT_NE(lines[2].find("Delete Error:"), std::string::npos);
}

TEST_F(ScheduleTest, ListingsKeepTheOwnersRowsAndNobodysInStartOrder) {
  append(meeting("t2", "taro", at(2001, 5, 12, 11, 0), at(2001, 5, 12, 12, 0)));
  append(meeting("h1", "hanako", at(2001, 5, 12, 9, 0), at(2001, 5, 12, 10, 0)));
  append(meeting("n1", "", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 10, 30)));
  append(meeting("t1", "TARO", at(2001, 5, 12, 8, 0), at(2001, 5, 12, 9, 0)));
  ASSERT_EQ(dbSchaduleOpen("taro", nullptr), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"t1", "n1", "t2"}));
  ASSERT_EQ(dbSchaduleOpen("", ""), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"t1", "h1", "n1", "t2"}));
  ASSERT_EQ(dbSchaduleOpen(nullptr, "[件名] <> \"n1\" AND 開始 >= #5/12/2001 9:00#"), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"h1", "t2"}));
  ASSERT_EQ(dbSchaduleOpen("taro", "ID = 1 or ID = 3"), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"n1", "t2"}));

  // First and Next move within the listing; Next at the end gives 0 without a line.
  EXPECT_EQ(dbSchaduleFirst(), 1);
  EXPECT_EQ(dbSchaduleNext(), 1);
  EXPECT_EQ(dbSchaduleNext(), 1);  // past the last row
  EXPECT_EQ(dbSchaduleNext(), 0);
  EXPECT_EQ(dbSchaduleNext(), 0);
  EXPECT_TRUE(log_lines().empty());
}

// Caller conditions go through the strict parser: refused text fails the
// open and never reaches the store.
TEST_F(ScheduleTest, HostileConditionsAreRefused) {
  append(meeting("keep", "taro", at(2001, 5, 12, 11, 0), at(2001, 5, 12, 12, 0)));
  const char* refused[] = {
      "1=1; DROP TABLE スケジュール",
      "ID = 1) OR (1 = 1",
      "所有者 = 'taro' OR 1=1",
      "ID = 1 -- comment",
      "ID IN (SELECT ID FROM スケジュール)",
      "length(件名) > 0",
      "件名 LIKE \"%\"",
      "パスワード = \"x\"",
      "開始 >= #13/45/2001#",
      "ID = 99999999999",
      "件名 = \"a\" UNION SELECT 1",
      "\"\" = \"\"",
  };
  for (const char* condition : refused) {
    EXPECT_EQ(dbSchaduleOpen(nullptr, condition), 0) << condition;
    DB_SCHEDULE g;
    EXPECT_EQ(dbSchaduleGet(&g, 0), 0) << condition;
  }
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), std::size(refused));
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("Schedule"), std::string::npos) << line;
    EXPECT_NE(line.find("Open Error:"), std::string::npos) << line;
  }
  EXPECT_EQ(stored.count(u8"スケジュール"), 1u);
}

TEST_F(ScheduleTest, DayAndPeriodViewsSelectWhatOverlapsTheirWindow) {
  append(meeting("long", "taro", at(2001, 5, 10, 9, 0), at(2001, 5, 12, 18, 0)));
  append(meeting("ends at midnight", "taro", at(2001, 5, 10, 22, 0), at(2001, 5, 11, 0, 0)));
  append(meeting("late", "taro", at(2001, 5, 11, 23, 59, 0), at(2001, 5, 12, 0, 30)));
  append(meeting("too late", "taro", at(2001, 5, 11, 23, 59, 30), at(2001, 5, 12, 0, 30)));
  append(meeting("nobody", "", at(2001, 5, 11, 12, 0), at(2001, 5, 11, 13, 0)));
  append(meeting("other owner", "hanako", at(2001, 5, 11, 12, 0), at(2001, 5, 11, 13, 0)));
  append(meeting("next week", "taro", at(2001, 5, 18, 9, 0), at(2001, 5, 18, 10, 0)));

  ASSERT_EQ(dbScheduleOpenDay("taro", 2001, 5, 11, 2001, 5, 11), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"long", "ends at midnight", "nobody", "late"}));
  ASSERT_EQ(dbScheduleOpenDay(nullptr, 2001, 5, 12, 2001, 5, 18), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"long", "late", "too late", "next week"}));
  ASSERT_EQ(dbScheduleOpenDay("hanako", 2001, 5, 13, 2001, 5, 17), 1);
  EXPECT_EQ(subjects(), (std::vector<std::string>{}));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(dbScheduleOpenDay("taro", 2001, 2, 30, 2001, 3, 1), 0);  // no date
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("Open Error:"), std::string::npos);
}

TEST_F(ScheduleTest, SearchesFindRowsOfTheListingInStartOrder) {
  auto add = [&](const char* subject, const char* owner, DB_TM start, DB_TM end, int all_day, int published) {
    DB_SCHEDULE s = meeting(subject, owner, start, end);
    s.allDay = all_day;
    s.published = published;
    return append(s);
  };
  add("long", "taro", at(2001, 5, 10, 9, 0), at(2001, 5, 12, 18, 0), 0, 1);
  add("12:30", "taro", at(2001, 5, 11, 12, 30), at(2001, 5, 11, 13, 0), 0, 1);
  add("13:00", "taro", at(2001, 5, 11, 13, 0), at(2001, 5, 11, 14, 0), 0, 0);
  add("allday", "taro", at(2001, 5, 11, 0, 0), at(2001, 5, 11, 23, 59), 1, 1);
  add("hanako", "hanako", at(2001, 5, 11, 9, 0), at(2001, 5, 11, 10, 0), 0, 1);
  add("nobody", "", at(2001, 5, 11, 9, 30), at(2001, 5, 11, 10, 0), 0, 1);
  add("23:59:30", "taro", at(2001, 5, 11, 23, 59, 30), at(2001, 5, 12, 0, 30), 0, 1);

  auto found = [](int first) {
    std::vector<std::string> out;
    DB_SCHEDULE g;
    for (int hit = first; hit == 1; hit = dbScheduleFindNext())
      if (dbSchaduleGet(&g, 0) == 1) out.push_back(g.subject);
    return out;
  };
  ASSERT_EQ(dbSchaduleOpen(nullptr, nullptr), 1);
  EXPECT_EQ(dbScheduleFindNext(), 0);  // no search yet
  // Only the start is tested against the day; 23:59:30 is outside its window.
  EXPECT_EQ(found(dbScheduleFindFirst("taro", 0, 5, 11, 2001, -1, 0, 0, nullptr)),
            (std::vector<std::string>{"allday", "12:30", "13:00"}));
  EXPECT_EQ(found(dbScheduleFindFirst("taro", 0, 5, 11, 2001, 13, 0, 0, "")), (std::vector<std::string>{"13:00"}));
  EXPECT_EQ(found(dbScheduleFindFirst("taro", 1, 5, 11, 2001, 0, 0, 0, nullptr)),
            (std::vector<std::string>{"allday", "12:30"}));
  EXPECT_EQ(found(dbScheduleFindFirst(nullptr, 1, 5, 11, 2001, 0, -1, 0, nullptr)),
            (std::vector<std::string>{"allday", "hanako", "nobody", "12:30"}));
  EXPECT_EQ(found(dbScheduleFindFirst(nullptr, 0, 5, 11, 2001, 0, 0, 1, nullptr)), (std::vector<std::string>{"allday"}));
  EXPECT_EQ(found(dbScheduleFindFirst(nullptr, 0, 5, 11, 2001, 0, 0, 0, "NOBODY")), (std::vector<std::string>{"nobody"}));
  EXPECT_EQ(found(dbScheduleFindFirst1("taro", 5, 11, 2001)),
            (std::vector<std::string>{"long", "allday", "12:30", "13:00"}));
  EXPECT_EQ(found(dbScheduleFindFirst1(nullptr, 5, 12, 2001)), (std::vector<std::string>{"long", "23:59:30"}));
  EXPECT_EQ(found(dbScheduleFindFirst2(nullptr, 1)), (std::vector<std::string>{"allday"}));
  EXPECT_EQ(found(dbScheduleFindFirst2("hanako", 0)), (std::vector<std::string>{"hanako"}));

  // Inside a listing of taro's: another owner finds nothing, no owner finds
  // taro's and nobody's published rows.
  ASSERT_EQ(dbSchaduleOpen("taro", nullptr), 1);
  EXPECT_EQ(dbScheduleFindFirst2("hanako", 0), 0);
  EXPECT_EQ(dbScheduleFindNext(), 0);  // the failed search is kept
  EXPECT_EQ(found(dbScheduleFindFirst(nullptr, 1, 5, 11, 2001, -1, -1, 0, nullptr)),
            (std::vector<std::string>{"allday", "nobody", "12:30"}));
  // A day that is no date finds nothing.
  EXPECT_EQ(dbScheduleFindFirst1(nullptr, 2, 30, 2001), 0);
  EXPECT_EQ(dbScheduleFindNext(), 0);
  dbSchaduleClose();
  EXPECT_EQ(dbScheduleFindFirst2(nullptr, 0), 0);
}

}  // namespace
}  // namespace ziriz
