// The conversion of dates between the interface's broken-down time and the
// record store.
#include <gtest/gtest.h>

#include <climits>

#include "frame/broken_time.h"

namespace {

using ziriz::read_broken_time;
using ziriz::write_broken_time;
using ziriz::store::DateTime;

// A time whose last three fields hold values the conversion must not touch.
DB_TM marked_time() {
  // The value 99 is expected by neither read test, so a field the conversion leaves unwritten
  // fails its check. The last three values differ from one another, so a swap among them would
  // show too.
  DB_TM t{};
  t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = 99;
  t.tm_wday = 11;
  t.tm_yday = 22;
  t.tm_isdst = 33;
  return t;
}

TEST(BrokenTime, ReadSetsTheFirstSixFields) {
  DB_TM t = marked_time();
  // The broken-down year counts from 1900 and the month from 0, so 2001 becomes 101 and August,
  // month 8, becomes 7. Day, hour, minute and second carry over unchanged.
  read_broken_time(DateTime{2001, 8, 15, 9, 30, 5}, t);
  EXPECT_EQ(t.tm_year, 101);
  EXPECT_EQ(t.tm_mon, 7);
  EXPECT_EQ(t.tm_mday, 15);
  EXPECT_EQ(t.tm_hour, 9);
  EXPECT_EQ(t.tm_min, 30);
  EXPECT_EQ(t.tm_sec, 5);
  EXPECT_EQ(t.tm_wday, 11);
  EXPECT_EQ(t.tm_yday, 22);
  EXPECT_EQ(t.tm_isdst, 33);
}

TEST(BrokenTime, ReadOfNoValueGivesTheNoValuePattern) {
  DB_TM t = marked_time();
  read_broken_time(std::nullopt, t);
  // The pattern is -1 in every store field passed through the same offsets: -1 - 1900 = -1901 and
  // -1 - 1 = -2.
  EXPECT_EQ(t.tm_year, -1901);
  EXPECT_EQ(t.tm_mon, -2);
  EXPECT_EQ(t.tm_mday, -1);
  EXPECT_EQ(t.tm_hour, -1);
  EXPECT_EQ(t.tm_min, -1);
  EXPECT_EQ(t.tm_sec, -1);
  EXPECT_EQ(t.tm_wday, 11);
  EXPECT_EQ(t.tm_yday, 22);
  EXPECT_EQ(t.tm_isdst, 33);
}

TEST(BrokenTime, WriteIgnoresTheLastThreeFields) {
  DB_TM t{};
  t.tm_year = 100;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  t.tm_wday = -7;
  t.tm_yday = 999;
  t.tm_isdst = INT_MIN;
  EXPECT_EQ(write_broken_time(t), (DateTime{2000, 2, 29, 23, 59, 59}));
}

// A read no-value written back stays no value, and so does every time that
// is no calendar date: the write succeeds with no value, it is not refused.
TEST(BrokenTime, ImpossibleTimesAreWrittenAsNoValue) {
  struct Case {
    const char* name;
    int year, mon, mday, hour, min, sec;
  };
  // Rows between the pattern and the two extremes spoil one field of a valid date, so a failure
  // points at one check. Year 8100 means 8100 + 1900 = 10000, one past the 9999 that the round
  // trip accepts. In the largest row, adding 1900 in int would overflow.
  const Case cases[] = {
      {"the no-value pattern", -1901, -2, -1, -1, -1, -1},
      {"month 13", 101, 12, 1, 0, 0, 0},
      {"month 0 - 1", 101, -1, 1, 0, 0, 0},
      {"day 32", 101, 0, 32, 0, 0, 0},
      {"day 0", 101, 0, 0, 0, 0, 0},
      {"29 February of 1900", 0, 1, 29, 0, 0, 0},
      {"31 April", 101, 3, 31, 0, 0, 0},
      {"hour 24", 101, 0, 1, 24, 0, 0},
      {"minute 60", 101, 0, 1, 0, 60, 0},
      {"second 60", 101, 0, 1, 0, 0, 60},
      {"negative second", 101, 0, 1, 0, 0, -1},
      {"year past the store's range", 8100, 0, 1, 0, 0, 0},
      {"largest fields", INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {"smallest fields", INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The initialiser follows the member order of DB_TM, seconds first, which is the reverse of
    // the order in Case.
    DB_TM t{c.sec, c.min, c.hour, c.mday, c.mon, c.year, 0, 0, 0};
    EXPECT_EQ(write_broken_time(t), std::nullopt);
  }
}

TEST(BrokenTime, RoundTrip) {
  // The dates include the first day of 1900, where year, month and time fields all become 0, a
  // leap day, and the last day of 9999.
  for (const DateTime& d : {DateTime{1900, 1, 1, 0, 0, 0}, DateTime{2000, 2, 29, 12, 0, 0},
                            DateTime{2001, 12, 31, 23, 59, 59}, DateTime{9999, 12, 31, 0, 0, 0}}) {
    DB_TM t{};
    read_broken_time(d, t);
    EXPECT_EQ(write_broken_time(t), d) << d.to_text();
  }
}

}  // namespace
