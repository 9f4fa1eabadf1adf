// ziriz-admin debug-log: the viewer of the shared debug area.
//
//   ziriz-admin debug-log            prints every unread line and exits
//   ziriz-admin debug-log --follow   keeps printing new lines until SIGINT/SIGTERM
//   ziriz-admin debug-log --reset    removes the area and its lock object
//
// Lines are taken one by one with dbGetDebugLog, as any reader would: a line
// this viewer prints is consumed for every other reader too. They are stored
// as Shift-JIS and printed as UTF-8.
//
// An area that is not this account's own with mode 0600 is never used (another
// account may have made it to read every line); the viewer then says so, and
// `--reset` as the area's owner or root removes it.
//
// The environment variable ZIRIZ_DEBUG_AREA, when set, names another area (a
// shm name such as "/ziriz-test-1"): the tests point the viewer at their own
// area with it so that they never touch the deployment's. The library itself
// never reads it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// <thread> brings std::chrono's durations; <chrono> itself does not compile
// with the Shift-JIS execution character set (its "µs" unit suffix).
#include <thread>

#include "admin_commands.h"
#include "debug/debug_area.h"
#include "platform/text_encoding.h"
#include "ziriz.h"

namespace ziriz::admin {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

volatile std::sig_atomic_t g_stop = 0;  // set by SIGINT or SIGTERM in --follow

void request_stop(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr, "usage: ziriz-admin debug-log [--follow | --reset]\n");
  return 2;
}

// Prints every line unread now; true when it printed any.
bool print_unread_lines() {
  char line[debug_area::kSlotSize];
  bool printed = false;
  while (dbGetDebugLog(line, sizeof line) == 1) {
    std::string text = platform::sjis_to_utf8(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    printed = true;
  }
  if (printed) std::fflush(stdout);
  return printed;
}

int reset() {
  if (!remove_shared_area()) {
    std::fprintf(stderr, "ziriz-admin debug-log: cannot remove the shared debug area\n");
    return 1;
  }
  return 0;
}

int follow() {
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  while (g_stop == 0) {
    // A busy ring is drained without pausing; an idle one is polled.
    if (!print_unread_lines()) std::this_thread::sleep_for(kPollInterval);
  }
  return 0;
}

}  // namespace

int run_debug_log(int argc, char** argv) {
  bool follow_mode = false;
  bool reset_mode = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--follow") == 0) {
      follow_mode = true;
    } else if (std::strcmp(argv[i], "--reset") == 0) {
      reset_mode = true;
    } else {
      return usage();
    }
  }
  if (follow_mode && reset_mode) return usage();

  if (const char* name = std::getenv("ZIRIZ_DEBUG_AREA"); name != nullptr && *name != '\0')
    set_shared_area_name_for_testing(name);

  if (reset_mode) return reset();
  if (attach_shared_area() == nullptr) {
    // Say why: an area another account made, or one others may read, is
    // refused on purpose, and the administrator must remove it (--reset).
    std::fprintf(stderr, "ziriz-admin debug-log: the shared debug area is unavailable: %s\n",
                 shared_area_refusal().c_str());
    return 1;
  }
  int status = follow_mode ? follow() : (print_unread_lines(), 0);
  detach_shared_area();
  return status;
}

}  // namespace ziriz::admin
