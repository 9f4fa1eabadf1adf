// Owner names and their folders in a site (fuzz/checks/owner_path_check.h).
#include "fuzz/checks/owner_path_check.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ziriz::fuzz::fuzz_site();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_owner_path(data, size); });
}
