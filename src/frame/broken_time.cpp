#include "frame/broken_time.h"

#include <cstdint>
#include <limits>

namespace ziriz {

void read_broken_time(const std::optional<store::DateTime>& value, DB_TM& t) {
  // Without a value every calendar part is -1 before its offset is applied.
  const store::DateTime d = value ? *value : store::DateTime{-1, -1, -1, -1, -1, -1};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  t.tm_sec = d.second;
}

std::optional<store::DateTime> write_broken_time(const DB_TM& t) {
  // The offsets are applied only to fields that cannot overflow with them:
  // a month outside 0-11 or a year near the int limits is no calendar date.
  if (t.tm_mon < 0 || t.tm_mon > 11) return std::nullopt;
  const int64_t year = int64_t{t.tm_year} + 1900;
  if (year > std::numeric_limits<int>::max()) return std::nullopt;
  const store::DateTime d{static_cast<int>(year), t.tm_mon + 1, t.tm_mday,
                          t.tm_hour,              t.tm_min,     t.tm_sec};
  if (!d.is_valid()) return std::nullopt;
  return d;
}

}  // namespace ziriz
