#include <cstdio>

#include "admin_commands.h"
#include "frame/site.h"

namespace ziriz::admin {

int run_init(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: ziriz-admin init DIR\n");
    return 2;
  }
  std::string problem = provision_site(argv[0]);
  if (!problem.empty()) {
    std::fprintf(stderr, "ziriz-admin init: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ziriz::admin
