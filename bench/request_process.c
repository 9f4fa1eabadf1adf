/* Whole request processes against the site this program lives in: each of N
 * cycles forks, opens, finds one user by name among the site's users, closes
 * and exits; then the same cycle N times in one long-lived process.
 *   request_process seed USERS     adds users user00000 ... (once)
 *   request_process run USERS N    prints the mean time of each kind of cycle */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ziriz.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int cycle(int i, int users) {
  char name[32];
  DB_USER rec;
  int ok;
  snprintf(name, sizeof name, "user%05d", (i * 7919) % users);
  if (!dbOpen("", "request_process")) return 0;
  ok = dbUserOpen(NULL, name, NULL) == 1 && dbUserGet(&rec, 0) == 1;
  dbUserClose();
  dbClose();
  return ok;
}

int main(int argc, char **argv) {
  int users, n, i, failures = 0;
  double t0, t1, t2;
  if (argc < 3) return 2;
  users = atoi(argv[2]);
  if (users <= 0) return 2;
  if (strcmp(argv[1], "seed") == 0) {
    char name[32];
    dbOpen("", "request_process");
    dbUserOpen(NULL, NULL, NULL);
    for (i = 0; i < users; ++i) {
      snprintf(name, sizeof name, "user%05d", i);
      if (!dbUserAppend(name, name, "pw", 0, 1)) ++failures;
    }
    dbClose();
    return failures == 0 ? 0 : 1;
  }
  if (argc < 4 || strcmp(argv[1], "run") != 0) return 2;
  n = atoi(argv[3]);
  if (n <= 0) return 2;
  t0 = now();
  for (i = 0; i < n; ++i) {
    int status = 0;
    pid_t pid = fork();
    if (pid == 0) _exit(cycle(i, users) ? 0 : 1);
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  t1 = now();
  for (i = 0; i < n; ++i)
    if (!cycle(i, users)) ++failures;
  t2 = now();
  printf("request process %.3f ms, cycle in a long-lived process %.3f ms, failures %d\n", (t1 - t0) * 1000 / n,
         (t2 - t1) * 1000 / n, failures);
  return failures == 0 ? 0 : 1;
}
