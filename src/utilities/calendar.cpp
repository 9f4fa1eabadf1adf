// The exported calendar functions. Arithmetic is done in 64 bits so that no
// argument a caller can pass overflows; results outside the int range are
// held at its ends.
#include "utilities/calendar.h"

#include <cstdint>
#include <limits>

#include "frame/export.h"
#include "store/date_time.h"
#include "ziriz.h"

namespace ziriz {
namespace {

int clamp_to_int(int64_t n) {
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(n);
}

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Leap years among 1..year (year >= 0).
int64_t leap_years_through(int64_t year) { return year / 4 - year / 100 + year / 400; }

// Days since 1900-01-01 of year, month, day. Years before 1900 add nothing,
// and every month past December counts 30 days, as the day count has always
// done; the day itself is taken as it is (day 0 is the day before the 1st).
int64_t day_number(int64_t year, int64_t month, int64_t day) {
  int64_t n = 0;
  if (year > 1900)
    n += (year - 1900) * 365 + leap_years_through(year - 1) - leap_years_through(1899);
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int64_t i = 1; i < month && i <= 12; ++i)
    n += (i == 2 && is_leap_year(year)) ? 29 : kDays[i - 1];
  if (month > 13) n += (month - 13) * 30;
  return n + day - 1;
}

}  // namespace

int days_in_month(int year, int month) {
  int length = store::month_length(year, month);
  return length == 0 ? 31 : length;
}

}  // namespace ziriz

using namespace ziriz;

extern "C" {

// The weekday by the congruence the groupware has always used. The remainder
// is taken into 0-6 also where the sum is negative (years far before the
// common era, or days far below 1), so the answer can always index a week.
ZIRIZ_API int day_of_week(int32_t year, int32_t month, int32_t day) {
  int64_t y = year, m = month;
  if (m < 3) {
    y -= 1;
    m += 12;
  }
  int64_t w = (y + (13 * m + 8) / 5 + y / 4 - y / 100 + y / 400 + day) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

ZIRIZ_API int get_month_size(int32_t year, int32_t month) { return days_in_month(year, month); }

ZIRIZ_API int get_day_count(int32_t year, int32_t month, int32_t day) {
  return clamp_to_int(day_number(year, month, day));
}

ZIRIZ_API int get_tmday_count(const DB_TM* t) {
  if (t == nullptr) return 0;
  return clamp_to_int(day_number(int64_t{t->tm_year} + 1900, int64_t{t->tm_mon} + 1, t->tm_mday));
}

}  // extern "C"
