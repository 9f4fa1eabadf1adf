/*
 * Reads the system's wall clock and its monotonic clock.
 */
#include "platform/clock.h"

#include <time.h>

namespace ziriz::platform {

LocalTime local_now() {
  time_t now = ::time(nullptr);
  struct tm t{};
  ::localtime_r(&now, &t);
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

int64_t monotonic_ms() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying; 2 s and 345678901 ns give 2345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace ziriz::platform
