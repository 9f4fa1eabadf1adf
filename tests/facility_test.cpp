// The facility list, reservations and the clash test through the C interface.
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

// The record crosses the C interface by pointer, so its size and offsets are checked at compile
// time: a field that moves stops the build. The offsets also give the field sizes: start runs from
// 204 to 240, 36 bytes, and users from 552 to 10552, 10000 bytes.
static_assert(sizeof(DB_ROOM) == 43320);
static_assert(offsetof(DB_ROOM, id) == 0);
static_assert(offsetof(DB_ROOM, title) == 4);
static_assert(offsetof(DB_ROOM, start) == 204);
static_assert(offsetof(DB_ROOM, facility) == 240);
static_assert(offsetof(DB_ROOM, reserver) == 440);
static_assert(offsetof(DB_ROOM, minutes) == 540);
static_assert(offsetof(DB_ROOM, alarm) == 544);
static_assert(offsetof(DB_ROOM, people) == 548);
static_assert(offsetof(DB_ROOM, users) == 552);
static_assert(offsetof(DB_ROOM, remarks) == 10552);

using testing::at;

class FacilityTest : public testing::Site {
 protected:
  // Opening again puts the cursor on the first row and the loop leaves it past the last one, so a
  // test that calls this has to Find its row again before an Update.
  std::vector<std::string> facilities() {
    std::vector<std::string> rows;
    EXPECT_EQ(dbRoomListOpen(), 1);
    char name[256];
    int32_t level = 0;
    while (dbRoomListGet(name, &level)) rows.push_back(std::string(name) + ":" + std::to_string(level));
    return rows;
  }
  // Adds a reservation through the family; its ID.
  int reserve(const char* facility, DB_TM start, int minutes) {
    // EXPECT is used here and not ASSERT, because gtest's ASSERT macros return without a value and
    // so do not compile in a function that returns one.
    EXPECT_EQ(dbRoomOpen(nullptr, nullptr, 0), 1);
    DB_ROOM r{};
    std::strcpy(r.facility, facility);
    std::strcpy(r.title, "meeting");
    r.start = start;
    r.minutes = minutes;
    EXPECT_EQ(dbRoomAppend(&r), 1);
    int newest = 0;
    // dbRoomAppend answers 1 rather than the new ID, so the ID is read back as the highest one
    // stored; that holds as long as IDs grow.
    for (const std::string& id : stored.all(u8"設備予約", u8"ID")) newest = std::max(newest, std::stoi(id));
    return newest;
  }
  testing::Stored stored;
};

TEST_F(FacilityTest, TheListKeepsNamesUniqueAndChangesOnlyWhatIsGiven) {
  ASSERT_EQ(dbRoomListOpen(), 1);
  char name[256];
  int32_t level = 42;
  EXPECT_EQ(dbRoomListGet(name, &level), 0);  // empty list
  EXPECT_EQ(dbRoomListFind("会議室A", nullptr), 0);
  EXPECT_EQ(dbRoomListUpdate(3, "x"), 0);
  EXPECT_EQ(dbRoomListDelete("会議室A"), 0);
  EXPECT_EQ(dbRoomListAppend("会議室A", 0), 1);
  EXPECT_EQ(dbRoomListAppend("応接室", -2), 1);
  EXPECT_EQ(dbRoomListAppend("Room C", 5), 1);
  EXPECT_EQ(dbRoomListAppend("会議室A", 9), 0);
  EXPECT_EQ(dbRoomListAppend("ROOM C", 9), 0);  // the store's comparison ignores ASCII case
  EXPECT_EQ(dbRoomListAppend("", 1), 0);        // no name: refused, never listed twice
  EXPECT_EQ(dbRoomListAppend(nullptr, 1), 0);
  // Rows come back in the order they were added, the four refused names left no row, and Append
  // stores a level below zero as given, unlike Update further down.
  EXPECT_EQ(facilities(), (std::vector<std::string>{"会議室A:0", "応接室:-2", "Room C:5"}));

  // Find, then Get returns the found row and moves on; a NULL level is fine.
  ASSERT_EQ(dbRoomListFind("応接室", &level), 1);
  EXPECT_EQ(level, -2);
  ASSERT_EQ(dbRoomListGet(name, nullptr), 1);
  EXPECT_STREQ(name, "応接室");
  ASSERT_EQ(dbRoomListGet(name, &level), 1);
  EXPECT_STREQ(name, "Room C");

  // Level 0 or less and a NULL name keep what is stored, and still store.
  ASSERT_EQ(dbRoomListFind("会議室A", nullptr), 1);
  EXPECT_EQ(dbRoomListUpdate(0, nullptr), 1);
  EXPECT_EQ(dbRoomListUpdate(-1, "大会議室"), 1);
  ASSERT_EQ(dbRoomListFind("応接室", nullptr), 1);
  EXPECT_EQ(dbRoomListUpdate(7, nullptr), 1);
  EXPECT_EQ(facilities(), (std::vector<std::string>{"大会議室:0", "応接室:7", "Room C:5"}));

  // A new name is refused when empty or another facility's; the row's own
  // name in another letter case is no other facility's.
  ASSERT_EQ(dbRoomListFind("Room C", nullptr), 1);
  // Level 8 goes with three refused names and shows up nowhere in the list below: a refused name
  // stores nothing of the call.
  EXPECT_EQ(dbRoomListUpdate(8, ""), 0);
  EXPECT_EQ(dbRoomListUpdate(8, "応接室"), 0);
  EXPECT_EQ(dbRoomListUpdate(8, "大会議室"), 0);
  EXPECT_EQ(dbRoomListUpdate(6, "ROOM C"), 1);
  EXPECT_EQ(facilities(), (std::vector<std::string>{"大会議室:0", "応接室:7", "ROOM C:6"}));
  ASSERT_EQ(dbRoomListFind("ROOM C", nullptr), 1);
  EXPECT_EQ(dbRoomListUpdate(5, "Room C"), 1);

  // After a delete the cursor is on the first row; deleting the last one is no failure.
  ASSERT_EQ(dbRoomListOpen(), 1);
  EXPECT_EQ(dbRoomListDelete("応接室"), 1);
  ASSERT_EQ(dbRoomListGet(name, nullptr), 1);
  EXPECT_STREQ(name, "大会議室");
  EXPECT_EQ(dbRoomListDelete("大会議室"), 1);
  EXPECT_EQ(dbRoomListDelete("Room C"), 1);
  EXPECT_EQ(dbRoomListGet(name, nullptr), 0);
  dbRoomListClose();
  EXPECT_EQ(dbRoomListGet(name, nullptr), 0);  // no cursor
}

// One reservation and one requested slot per case: on one time line, seconds
// dropped, back-to-back never clashing.
TEST_F(FacilityTest, ClashTable) {
  // The held reservation is in 会議室A in each case; facility and the numbers after it describe the
  // slot that is asked for, with year and month as people write them (2001, 5).
  struct Case {
    const char* what;
    DB_TM held;  // room A, held_minutes long
    int held_minutes;
    const char* facility;
    int y, mo, d, h, mi, minutes;
    bool exclude_own;
    int expected;  // 1 free, 0 clash
  };
  // Each side covers whole minutes from its start. A held 10:00 for 60 ends at 11:00, so a slot at
  // 11:00 is free and one at 10:59 clashes; 9:00 for 61 minutes reaches into 10:00 and clashes.
  // The reservation begun on the 10th at 8:00 lasts 3000 minutes, 50 hours, to 10:00 on the 12th,
  // so 9:00 that day is taken. Held seconds do not count: 10:00:50 for 60 still ends with the
  // minute 10:59.
  const Case cases[] = {
      {"touching before", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 9, 0, 60, false, 1},
      {"overlapping by one minute", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 9, 0, 61, false, 0},
      {"overlapping by two minutes", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 9, 0, 62, false, 0},
      {"same start", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 10, 0, 1, false, 0},
      {"inside", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 10, 30, 10, false, 0},
      {"around", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 9, 30, 120, false, 0},
      {"its last minute", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 10, 59, 1, false, 0},
      {"touching after", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 11, 0, 30, false, 1},
      {"starts at the slot's last minute", at(2001, 5, 12, 10, 59), 30, "会議室A", 2001, 5, 12, 10, 0, 60, false, 0},
      {"ends before the slot", at(2001, 5, 12, 10, 59), 30, "会議室A", 2001, 5, 12, 11, 29, 30, false, 1},
      {"another facility", at(2001, 5, 12, 10, 0), 60, "会議室B", 2001, 5, 12, 10, 0, 60, false, 1},
      {"case of the name", at(2001, 5, 12, 10, 0), 60, "会議室a", 2001, 5, 12, 10, 0, 60, false, 0},
      {"another day", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 13, 10, 0, 60, false, 1},
      {"the reservation being changed", at(2001, 5, 12, 10, 0), 60, "会議室A", 2001, 5, 12, 10, 0, 60, true, 1},
      {"past midnight from the day before", at(2001, 5, 11, 23, 0), 180, "会議室A", 2001, 5, 12, 0, 30, 10, false, 0},
      {"after one from the day before", at(2001, 5, 11, 23, 0), 180, "会議室A", 2001, 5, 12, 2, 0, 10, false, 1},
      {"begun two days before", at(2001, 5, 10, 8, 0), 3000, "会議室A", 2001, 5, 12, 9, 0, 10, false, 0},
      {"into the next day", at(2001, 5, 13, 0, 15), 15, "会議室A", 2001, 5, 12, 23, 30, 60, false, 0},
      {"touching the next day", at(2001, 5, 13, 0, 30), 15, "会議室A", 2001, 5, 12, 23, 30, 60, false, 1},
      {"seconds of the held start", at(2001, 5, 12, 10, 0, 50), 60, "会議室A", 2001, 5, 12, 9, 0, 60, false, 1},
      {"seconds, last minute", at(2001, 5, 12, 10, 0, 50), 60, "会議室A", 2001, 5, 12, 10, 59, 1, false, 0},
      {"a reservation of no minute", at(2001, 5, 12, 10, 0), 0, "会議室A", 2001, 5, 12, 10, 0, 60, false, 1},
  };
  for (const Case& c : cases) {
    // Only the current case's reservation may be stored, or one left by an earlier case could
    // cause the clash.
    stored.remove(u8"設備予約");
    int id = reserve("会議室A", c.held, c.held_minutes);
    EXPECT_EQ(dbIsRoomOK(c.facility, c.y, c.mo, c.d, c.h, c.mi, c.minutes, c.exclude_own ? id : -1), c.expected)
        << c.what;
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(FacilityTest, ADayWithManyReservationsIsFreeOnlyBetweenThem) {
  for (int h = 8; h < 18; h += 2) reserve("会議室A", at(2001, 5, 12, h, 0), 60);
  EXPECT_EQ(dbIsRoomOK("会議室A", 2001, 5, 12, 9, 0, 60, 0), 1);
  EXPECT_EQ(dbIsRoomOK("会議室A", 2001, 5, 12, 17, 0, 60, 0), 1);
  // 16:59 for 2 minutes meets only the last minute of the 16:00 booking, and 9:00 for 61 meets
  // only the first of the 10:00 one.
  EXPECT_EQ(dbIsRoomOK("会議室A", 2001, 5, 12, 16, 59, 2, 0), 0);
  EXPECT_EQ(dbIsRoomOK("会議室A", 2001, 5, 12, 9, 0, 61, 0), 0);
}

// The clash test against the plain rule, minute by minute, over random
// reservations of every length around three days.
TEST_F(FacilityTest, ClashesAreThoseOfThePlainRuleForReservationsOfAnyLength) {
  // A fixed seed and plain remainders give the same reservations on each run and with any standard
  // library; the distribution classes would not promise that.
  std::mt19937 random(7);
  struct Held {
    long long first, last;  // minutes since 2001-05-11 00:00
    int id;
  };
  std::vector<Held> held;
  for (int i = 0; i < 40; ++i) {
    int start = static_cast<int>(random() % (3 * 1440));
    // Four of the 40, at i = 0, 10, 20 and 30, last longer than a day (1441 to 4440 minutes), the
    // others 1 to 200, so that both kinds are met. They may overlap, and each append must still
    // answer 1.
    int minutes = i % 10 == 0 ? 1441 + static_cast<int>(random() % 3000) : 1 + static_cast<int>(random() % 200);
    // Minute 2000 becomes day 12 (2000 / 1440 is 1), hour 9 (560 / 60) and minute 20. The random
    // seconds are not kept in Held, since the clash test drops them.
    int id = reserve("会議室A", at(2001, 5, 11 + start / 1440, start % 1440 / 60, start % 60, random() % 60), minutes);
    held.push_back({start, start + minutes - 1, id});
  }
  for (int i = 0; i < 400; ++i) {
    // Slots start on four days, one more than the reservations do, so that long ones running past
    // the third day are met too.
    int start = static_cast<int>(random() % (4 * 1440));
    int minutes = 1 + static_cast<int>(random() % (i % 4 == 0 ? 2000 : 90));
    int excluded = i % 3 == 0 ? held[random() % held.size()].id : -1;
    int expected = 1;
    // Two inclusive ranges share a minute when each begins no later than the other ends: held 10
    // to 19 and a slot at 19 clash, a slot at 20 does not.
    for (const Held& h : held)
      if (h.id != excluded && h.first <= start + minutes - 1 && h.last >= start) expected = 0;
    EXPECT_EQ(dbIsRoomOK("会議室A", 2001, 5, 11 + start / 1440, start % 1440 / 60, start % 60, minutes, excluded), expected)
        << "slot at minute " << start << " for " << minutes;
  }
}

TEST_F(FacilityTest, ReservationsListByFacilityDayAndIdAndSplitTheirUsers) {
  ASSERT_EQ(dbRoomOpen(nullptr, nullptr, 0), 1);
  DB_ROOM r{};
  std::strcpy(r.title, "定例会");
  std::strcpy(r.facility, "会議室A");
  std::strcpy(r.reserver, "taro");
  r.start = at(2001, 5, 12, 23, 59, 30);
  r.minutes = 30;
  r.alarm = 5;
  std::strcpy(r.users[0], "taro");
  std::strcpy(r.users[1], "hanako");
  std::strcpy(r.users[2], "jiro");
  std::strcpy(r.remarks, "資料持参");
  ASSERT_EQ(dbRoomAppend(&r), 1);
  DB_ROOM other{};
  std::strcpy(other.facility, "会議室B");
  other.start = at(2001, 5, 13, 9, 0);
  other.minutes = 10;
  other.people = 4;
  ASSERT_EQ(dbRoomAppend(&other), 1);  // an empty first user stores an empty text
  EXPECT_EQ(stored.first(u8"設備予約", u8"利用者", {{u8"ID", 1}}), "taro\r\nhanako\r\njiro\r\n");
  EXPECT_EQ(stored.get(u8"設備予約", u8"利用者", {{u8"ID", 2}}), std::nullopt);

  // The 1 makes Get step on after reading, which is what ends the loop; with 0 the cursor stays on
  // the row, as the Update further down needs.
  auto ids = [](const char* facility, const char* day, int id) {
    std::vector<int> out;
    EXPECT_EQ(dbRoomOpen(facility, day, id), 1);
    DB_ROOM g;
    while (dbRoomGet(&g, 1)) out.push_back(g.id);
    return out;
  };
  // A NULL or empty facility or day and an ID of 0 or -1 set no condition.
  EXPECT_EQ(ids(nullptr, nullptr, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(ids("会議室A", "", -1), (std::vector<int>{1}));
  EXPECT_EQ(ids(nullptr, "5/12/2001", 0), (std::vector<int>{1}));  // 23:59:30 is in the minute 23:59
  EXPECT_EQ(ids(nullptr, "5/13/2001", 0), (std::vector<int>{2}));
  EXPECT_EQ(ids("会議室A", "5/13/2001", 0), (std::vector<int>{}));
  EXPECT_EQ(ids(nullptr, nullptr, 2), (std::vector<int>{2}));

  ASSERT_EQ(dbRoomOpen("会議室A", nullptr, 0), 1);
  DB_ROOM g;
  std::memset(&g, 'x', sizeof g);
  ASSERT_EQ(dbRoomGet(&g, 0), 1);
  EXPECT_STREQ(g.title, "定例会");
  EXPECT_STREQ(g.reserver, "taro");
  EXPECT_EQ(g.start.tm_sec, 30);
  EXPECT_EQ(g.start.tm_min, 59);
  EXPECT_EQ(g.minutes, 30);
  EXPECT_EQ(g.alarm, 5);
  EXPECT_EQ(g.people, 3);  // none stored: the number of users
  EXPECT_STREQ(g.users[2], "jiro");
  EXPECT_EQ(g.users[3][0], '\0');
  EXPECT_EQ(g.users[4][0], 'x');  // entries after the empty one are not touched
  EXPECT_STREQ(g.remarks, "資料持参");

  // Update the current row; delete by ID leaves the cursor where it was.
  std::strcpy(g.title, "変更");
  // A stored count wins over the number of users, which the emptied first entry brings down to
  // none.
  g.people = 8;
  g.users[0][0] = '\0';
  EXPECT_EQ(dbRoomUpdate(&g), 1);
  // The listing holds only row 1, so the delete of ID 2 below finds nothing although that row is
  // stored.
  ASSERT_EQ(dbRoomOpen(nullptr, nullptr, 1), 1);
  ASSERT_EQ(dbRoomGet(&g, 0), 1);
  EXPECT_STREQ(g.title, "変更");
  EXPECT_EQ(g.people, 8);
  EXPECT_EQ(dbRoomDelete(2), 0);  // not in this listing
  EXPECT_EQ(dbRoomDelete(1), 1);
  EXPECT_EQ(stored.count(u8"設備予約"), 1u);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(FacilityTest, MovesPastTheEndAndADayThatIsNoDateAreLoggedFailures) {
  EXPECT_EQ(dbRoomNext(), 0);  // no cursor: nothing logged
  EXPECT_EQ(dbRoomOpen(nullptr, "2/30/2001", 0), 0);
  EXPECT_EQ(dbRoomOpen(nullptr, "5/12/2001; DROP", 0), 0);
  ASSERT_EQ(dbRoomOpen(nullptr, nullptr, 0), 1);
  EXPECT_EQ(dbRoomFirst(), 0);  // an empty listing writes no line
  EXPECT_EQ(dbRoomNext(), 0);   // at the end: logged
  DB_ROOM r{};
  EXPECT_EQ(dbRoomUpdate(&r), 0);
  std::vector<std::string> lines = log_lines();
  // The two failed opens and the Next at the end give the three lines; the move without a cursor,
  // First on the empty listing and Update without a row give none.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Room"), std::string::npos);
  EXPECT_NE(lines[0].find("Open Error:"), std::string::npos);
  EXPECT_NE(lines[1].find("Open Error:"), std::string::npos);
  EXPECT_NE(lines[2].find("Next Error:"), std::string::npos);
  EXPECT_NE(lines[2].find("3021"), std::string::npos);
}

}  // namespace
}  // namespace ziriz
