// Local time and monotonic time of the platform.
#pragma once

#include <cstdint>

namespace ziriz::platform {

struct LocalTime {
  int year, month, day;  // month 1-12
  int hour, minute, second;
};

// The local date and time of the system clock.
LocalTime local_now();

// Milliseconds since an arbitrary fixed point (system start), never going back.
int64_t monotonic_ms();

}  // namespace ziriz::platform
