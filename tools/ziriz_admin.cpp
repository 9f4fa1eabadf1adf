// ziriz-admin: the command-line tool of a deployment.
#include <cstdio>
#include <cstring>

#include "admin_commands.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: ziriz-admin init DIR\n"
               "       ziriz-admin debug-log [--follow] [--reset]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  if (std::strcmp(argv[1], "init") == 0) return ziriz::admin::run_init(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "debug-log") == 0) return ziriz::admin::run_debug_log(argc - 2, argv + 2);
  usage();
  return 2;
}
