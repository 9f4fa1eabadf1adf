// Placeholder until the debug-area viewer lands.
#include <cstdio>

#include "admin_commands.h"

namespace ziriz::admin {
int run_debug_log(int, char**) {
  std::fprintf(stderr, "ziriz-admin debug-log: not available\n");
  return 1;
}
}  // namespace ziriz::admin
