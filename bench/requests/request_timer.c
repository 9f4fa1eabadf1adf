/* Times whole request processes, a library side A beside a raw side B, in
 * interleaved rounds (A B A B ...), so that a drift of the machine's speed
 * meets both sides alike:
 *   request_timer ROUNDS PROCS RUNS A-PROGRAM [ARG...] -- B-PROGRAM [ARG...]
 * Each round of a side starts PROCS workers at once, each running the
 * program RUNS times one after the other (fork, exec, wait). Prints one
 * line: the median wall time of a round in microseconds for A and B, the
 * median of the rounds' A/B ratios, and the median peak memory (max RSS,
 * kB) of one process of A and of B. A run that fails ends the timing with
 * exit status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Runs argv once and waits: its peak memory in kB, -1 when it failed. */
static long run_once(char **argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

/* One round of a side: its wall time; *rss the peak memory of one process. */
static double round_of(char **argv, int procs, int runs, long *rss) {
  double start = now_us();
  if (procs == 1) {
    for (int r = 0; r < runs; ++r) {
      *rss = run_once(argv);
      if (*rss < 0) return -1;
    }
    return now_us() - start;
  }
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int r = 0; r < runs; ++r)
        if (run_once(argv) < 0) _exit(1);
      _exit(0);
    }
    if (pid < 0) return -1;
  }
  int failed = 0, status = 0;
  for (int p = 0; p < procs; ++p)
    if (wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  *rss = 0;
  return failed ? -1 : now_us() - start;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double median(double *v, int n) {
  qsort(v, (size_t)n, sizeof *v, by_value);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: request_timer ROUNDS PROCS RUNS A [ARG...] -- B [ARG...]\n");
    return 2;
  }
  int rounds = atoi(argv[1]), procs = atoi(argv[2]), runs = atoi(argv[3]);
  char **a = argv + 4, **b = NULL;
  for (int i = 4; i < argc; ++i)
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      b = argv + i + 1;
    }
  if (rounds < 1 || procs < 1 || runs < 1 || b == NULL || b[0] == NULL) return 2;
  double *ta = calloc((size_t)rounds, sizeof *ta), *tb = calloc((size_t)rounds, sizeof *tb);
  double *ratio = calloc((size_t)rounds, sizeof *ratio);
  double *ra = calloc((size_t)rounds, sizeof *ra), *rb = calloc((size_t)rounds, sizeof *rb);
  long rss = 0;
  /* One warm-up round of each side: the files in the page cache. */
  if (round_of(a, procs, runs, &rss) < 0 || round_of(b, procs, runs, &rss) < 0) {
    fprintf(stderr, "request_timer: a run failed\n");
    return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    ta[r] = round_of(a, procs, runs, &rss);
    ra[r] = (double)rss;
    tb[r] = round_of(b, procs, runs, &rss);
    rb[r] = (double)rss;
    if (ta[r] < 0 || tb[r] < 0) {
      fprintf(stderr, "request_timer: a run failed\n");
      return 1;
    }
    ratio[r] = ta[r] / tb[r];
  }
  printf("%.1f %.1f %.3f %.0f %.0f\n", median(ta, rounds), median(tb, rounds), median(ratio, rounds),
         median(ra, rounds), median(rb, rounds));
  return 0;
}
