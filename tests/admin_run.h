// Running ziriz-admin from the tests: its exit status and what it printed.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// Runs `ziriz-admin <args>` on a terminal of its own: its exit status (-1
// when it did not exit) and everything the terminal showed, in `out`.
inline AdminRun run_admin_on_terminal(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(ZIRIZ_ADMIN)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {-1, {}, "forkpty failed"};
  if (pid == 0) {
    execv(ZIRIZ_ADMIN, argv.data());
    _exit(127);
  }
  AdminRun run{-1, {}, {}};
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace ziriz::testing
