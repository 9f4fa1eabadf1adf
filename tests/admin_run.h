// Running ziriz-admin from the tests: its exit status and what it printed.
#pragma once

#include <string>

#include "platform/files.h"
#include "site_fixture.h"

namespace ziriz::testing {

struct AdminRun {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `ziriz-admin <args>` (a shell word list) in the folder `cwd` (the
// caller's when empty).
inline AdminRun run_admin(const std::string& args, const std::string& cwd = {}) {
  TempFolder capture;
  std::string out = capture.path() + "out", err = capture.path() + "err";
  std::string line = (cwd.empty() ? std::string() : "cd '" + cwd + "' && ") + ZIRIZ_ADMIN + " " + args + " >" + out +
                     " 2>" + err;
  AdminRun run{run_command(line), {}, {}};
  run.out = platform::read_file(out).value_or("");
  run.err = platform::read_file(err).value_or("");
  return run;
}

}  // namespace ziriz::testing
