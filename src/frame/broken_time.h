// The one conversion between the interface's broken-down time and the record
// store's Date/Time values.
#pragma once

#include <optional>

#include "store/date_time.h"
#include "ziriz.h"

namespace ziriz {

// Sets the first six fields of `t` from `value`; no value gives tm_year -1901,
// tm_mon -2 and -1 in tm_mday, tm_hour, tm_min and tm_sec. tm_wday, tm_yday and
// tm_isdst are not touched.
void read_broken_time(const std::optional<store::DateTime>& value, DB_TM& t);

// The value of year tm_year + 1900, month tm_mon + 1, tm_mday, tm_hour, tm_min,
// tm_sec; nothing when that is not a calendar date and time of day (such a time
// is stored as no value, never refused). The last three fields are ignored.
std::optional<store::DateTime> write_broken_time(const DB_TM& t);

}  // namespace ziriz
