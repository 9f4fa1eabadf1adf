// Date/Time values of the record store: a calendar date with a time of day,
// stored as the text "YYYY-MM-DD HH:MM:SS" (which sorts as the time line).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ziriz::store {

struct DateTime {
  int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;

  // True for a real calendar date (years 100-9999) and a time of day.
  bool is_valid() const;
  // The stored text form; the value must be valid.
  std::string to_text() const;
  // The value of a stored text, or nothing when it is not one.
  static std::optional<DateTime> from_text(std::string_view text);
  // Minutes since 0001-01-01 00:00, seconds dropped (clash and length arithmetic).
  long long minute_number() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Days in a month of the Gregorian calendar; 0 for a month outside 1-12.
int month_length(int year, int month);

}  // namespace ziriz::store
