// The exported calls of the address book, schedules and facilities, tasks,
// notes, mail and boards driven by random calls, records and Shift-JIS texts
// against the process's own site (fuzz/checks/families_check.h).
#include "fuzz/checks/families_check.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ziriz::fuzz::fuzz_site();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_families(data, size); });
}
