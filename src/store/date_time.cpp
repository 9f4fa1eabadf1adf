/*
 * Converts calendar values to and from fixed-width text and to a minute count. Parsing checks the
 * shape first and then calls is_valid, which takes the day limit from month_length, so parsing and
 * the minute arithmetic share one leap-year rule.
 */
#include "store/date_time.h"

#include <cstdio>

namespace ziriz::store {

int month_length(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool DateTime::is_valid() const {
  // The upper year bound keeps "%04d" at four digits, and so the text at the 19 characters
  // from_text demands.
  return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= month_length(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59;
}

std::string DateTime::to_text() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

std::optional<DateTime> DateTime::from_text(std::string_view text) {
  if (text.size() != 19) return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  DateTime d;
  // Digits alone are accepted, so a sign or blank inside a field fails here, before any range is
  // checked.
  if (!digits(0, 4, d.year) || text[4] != '-' || !digits(5, 2, d.month) || text[7] != '-' ||
      !digits(8, 2, d.day) || text[10] != ' ' || !digits(11, 2, d.hour) || text[13] != ':' ||
      !digits(14, 2, d.minute) || text[16] != ':' || !digits(17, 2, d.second))
    return std::nullopt;
  if (!d.is_valid()) return std::nullopt;
  return d;
}

long long DateTime::minute_number() const {
  // Days from 0001-01-01 by the proleptic Gregorian calendar.
  long long y = year - 1;
  // Whole years before this one, with their leap days: for 2001, y = 2000 gives 730000 + 500 - 20
  // + 5 = 730485.
  long long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += month_length(year, m);
  days += day - 1;
  return (days * 24 + hour) * 60 + minute;
}

}  // namespace ziriz::store
