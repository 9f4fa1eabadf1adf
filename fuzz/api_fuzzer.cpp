// The exported interface driven by random calls, records and Shift-JIS texts
// against the process's own site (fuzz/checks/api_check.h).
#include "fuzz/checks/api_check.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ziriz::fuzz::fuzz_site();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_api(data, size); });
}
