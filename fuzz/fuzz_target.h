// What the fuzz targets share: the site each process works in, and the rule
// that a failed check, or anything else thrown, ends the run as a crash whose
// input libFuzzer keeps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fuzz/checks/check.h"

namespace ziriz::fuzz {

// A provisioned site of this process's own, made on first use (the library is
// pointed at it) and removed at exit: in $TMPDIR, else in /dev/shm (the
// targets write files at every run), else in /tmp. Ends in '/'. Stops the
// process when the library's plain literals are not Shift-JIS, which would
// make every run meaningless.
const std::string& fuzz_site();

template <class F>
int run_check(F&& check) {
  try {
    check();
  } catch (const CheckFailure& e) {
    std::fprintf(stderr, "fuzz check failed: %s\n", e.what());
    std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz check threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}

}  // namespace ziriz::fuzz
