// Calendar arithmetic on the Gregorian calendar: month lengths, weekdays and
// day numbers (days since 1900-01-01, which is day 0).
#pragma once

namespace ziriz {

// Days in `month` (1-12) of `year`: 29 for February of a leap year, and 31
// for a month outside 1-12 (callers use it to keep a day within its month).
int days_in_month(int year, int month);

}  // namespace ziriz
