/* A process that only loads libraries (each argument, bound lazily as the
 * library loads the server engine's module) and exits: what loading the
 * module, libpq or a part of libpq's dependencies adds to a request
 * process's start. Without arguments it loads nothing. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (dlopen(argv[i], RTLD_LAZY | RTLD_LOCAL) == NULL) {
      fprintf(stderr, "load_module: %s\n", dlerror());
      return 1;
    }
  return 0;
}
