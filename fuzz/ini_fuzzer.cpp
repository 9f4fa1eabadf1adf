// The ini reader and writer on a file of the site's folder
// (fuzz/checks/ini_check.h).
#include "fuzz/checks/ini_check.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ziriz::fuzz::fuzz_site();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_ini(ziriz::fuzz::fuzz_site(), data, size); });
}
