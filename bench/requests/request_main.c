/* A request program: runs one request case and exits, as the groupware's
 * request programs do. Built twice: against the shared library
 * (request_lib) and against SQLite alone (request_raw).
 *   request_lib CASE             one request (exit 0 when it did its work)
 *   request_lib CASE --check     the same, writing every filled record field by field
 *   request_lib CASE --repeat N  N requests in this process: median ns of one
 * The program finds its site as the library does: the folder it lives in. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "request_cases.h"

#ifndef REQUEST_CASES
#error "REQUEST_CASES names the side's case table"
#endif

static int by_time(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CASE [--check | --repeat N]\n", argv[0]);
    return 2;
  }
  const struct req_case *c = REQUEST_CASES;
  while (c->name != NULL && strcmp(c->name, argv[1]) != 0) ++c;
  if (c->name == NULL) {
    fprintf(stderr, "%s: no case %s\n", argv[0], argv[1]);
    return 2;
  }
  struct req_out out = {NULL, 0};
  if (argc == 3 && strcmp(argv[2], "--check") == 0) {
    out.dump = stdout;
    int ok = c->run(&out);
    printf("rows %ld\n", out.rows);
    return ok ? 0 : 1;
  }
  if (argc == 4 && strcmp(argv[2], "--repeat") == 0) {
    long n = atol(argv[3]);
    if (n < 1) return 2;
    long long *ns = malloc(sizeof *ns * (size_t)n);
    for (long i = 0; i < n; ++i) {
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      if (!c->run(&out)) return 1;
      clock_gettime(CLOCK_MONOTONIC, &b);
      ns[i] = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
    }
    qsort(ns, (size_t)n, sizeof *ns, by_time);
    printf("%lld\n", ns[n / 2]);
    free(ns);
    return 0;
  }
  return c->run(&out) ? 0 : 1;
}
