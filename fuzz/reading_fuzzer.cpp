// Readings and their single-byte index form (fuzz/checks/reading_check.h).
#include "fuzz/checks/reading_check.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_reading(data, size); });
}
