// The store's text comparison (fuzz/checks/collation_check.h).
#include "fuzz/checks/collation_check.h"
#include "fuzz/fuzz_target.h"

// Capturing by reference works because run_check calls the lambda before it returns, while data
// and size still exist.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_collation(data, size); });
}
