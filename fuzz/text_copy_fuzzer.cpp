// strnjcpy and dbCheckUserID (fuzz/checks/text_copy_check.h).
#include "fuzz/checks/text_copy_check.h"
#include "fuzz/fuzz_target.h"

// An input under two bytes still runs, with n = -2 and its bytes as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ziriz::fuzz::run_check([&] { ziriz::fuzz::check_text_copy(data, size); });
}
