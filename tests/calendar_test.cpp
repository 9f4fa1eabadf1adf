// The calendar functions as request programs call them.
#include <gtest/gtest.h>

#include <climits>

#include "utilities/calendar.h"
#include "ziriz.h"

namespace {

struct MonthCase {
  int year, month, days;
};

TEST(Calendar, MonthSizes) {
  const MonthCase cases[] = {
      {2000, 2, 29}, {1900, 2, 28}, {2001, 2, 28}, {2004, 2, 29}, {2100, 2, 28}, {2400, 2, 29},
      {2001, 1, 31}, {2001, 4, 30}, {2001, 6, 30}, {2001, 7, 31}, {2001, 8, 31}, {2001, 9, 30},
      {2001, 11, 30}, {2001, 12, 31},
      // Outside 1-12 the answer is 31, never a failure.
      {2001, 0, 31}, {2001, 13, 31}, {2001, -1, 31}, {2001, INT_MAX, 31}, {2001, INT_MIN, 31},
  };
  for (const MonthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month);
    EXPECT_EQ(get_month_size(c.year, c.month), c.days);
    EXPECT_EQ(ziriz::days_in_month(c.year, c.month), c.days);
  }
}

struct DateCase {
  int year, month, day;
  int weekday;    // 0 = Sunday
  int day_count;  // days since 1900-01-01
};

TEST(Calendar, WeekdaysAndDayCounts) {
  const DateCase cases[] = {
      {1900, 1, 1, 1, 0},       // a Monday, day 0
      {1900, 3, 1, 4, 59},      // 1900 is no leap year
      {2000, 1, 1, 6, 36524},   // a Saturday
      {2000, 3, 1, 3, 36584},   // 2000 is a leap year
      {2001, 8, 15, 3, 37116},  // a Wednesday
      {2100, 12, 31, 5, 73413},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(day_of_week(c.year, c.month, c.day), c.weekday);
    EXPECT_EQ(get_day_count(c.year, c.month, c.day), c.day_count);
    DB_TM t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    EXPECT_EQ(get_tmday_count(&t), c.day_count);
  }
}

// Day counts are not a calendar before 1900 or past December: years before
// 1900 add nothing, and months past December count 30 days.
TEST(Calendar, DayCountOutsideTheCalendar) {
  EXPECT_EQ(get_day_count(1899, 12, 31), 364);
  EXPECT_EQ(get_day_count(1850, 1, 1), 0);
  EXPECT_EQ(get_day_count(1900, 13, 1), 365);
  EXPECT_EQ(get_day_count(1900, 15, 1), 365 + 2 * 30);
  EXPECT_EQ(get_day_count(1900, 1, 0), -1);
  EXPECT_EQ(get_day_count(1900, 0, 1), 0);
}

// Every pair of consecutive days of 1900-2100: the day count grows by one and
// the weekday moves on by one, across month and year ends and leap days.
TEST(Calendar, ConsecutiveDaysAgree) {
  int previous_count = get_day_count(1900, 1, 1) - 1;
  int previous_weekday = (day_of_week(1900, 1, 1) + 6) % 7;
  for (int year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= get_month_size(year, month); ++day) {
        const int count = get_day_count(year, month, day);
        const int weekday = day_of_week(year, month, day);
        ASSERT_EQ(count, previous_count + 1) << year << "-" << month << "-" << day;
        ASSERT_EQ(weekday, (previous_weekday + 1) % 7) << year << "-" << month << "-" << day;
        previous_count = count;
        previous_weekday = weekday;
      }
    }
  }
  EXPECT_EQ(previous_count, get_day_count(2101, 1, 1) - 1);
}

// Arguments no caller should pass still give an answer (no overflow: the
// sanitizer build checks) and a weekday that can index a week.
TEST(Calendar, ExtremeArguments) {
  const int values[] = {INT_MIN, -1000000, -1, 0, 1, 12, 13, 1000000, INT_MAX};
  for (int year : values) {
    for (int month : values) {
      for (int day : values) {
        const int weekday = day_of_week(year, month, day);
        EXPECT_GE(weekday, 0);
        EXPECT_LE(weekday, 6);
        (void)get_day_count(year, month, day);
      }
    }
  }
  EXPECT_EQ(get_day_count(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
  DB_TM t{};
  t.tm_year = INT_MAX;
  t.tm_mon = INT_MAX;
  t.tm_mday = INT_MAX;
  EXPECT_EQ(get_tmday_count(&t), INT_MAX);
  EXPECT_EQ(get_tmday_count(nullptr), 0);
}

}  // namespace
