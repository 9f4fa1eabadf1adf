/* The server engine's benchmark cases through the library's C interface,
 * run the same on a site of either engine (the site this program lives in):
 *   engine_cases book N           N room bookings in one process: schedules
 *                                 added with a facility (the clash test and
 *                                 both rows stored as one unit), each slot
 *                                 free: median microseconds of one append
 *                                 (the listing it adds to opened before)
 *   engine_cases book_race P N    P processes at once, N bookings each, of
 *                                 one facility's slots (every process asks
 *                                 for the same slots, so most clash):
 *                                 bookings per second, stored bookings, and
 *                                 the spread of the processes' finishing
 *                                 times (first, median, last in ms)
 *   engine_cases rows N           the first N mails of taro's inbox listed
 *                                 in a long-lived process (opened once, each
 *                                 row filled): median microseconds of a row
 *                                 over 9 passes
 * Each process opens the site itself; a booking run first adds its facility
 * when the site has none of that name. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ziriz.h"

#define FACILITY "ベンチ会議室"

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return x < y ? -1 : x > y;
}

static DB_SCHEDULE g_schedule;
static DB_MAIL g_mail;

/* Slot `slot` of the facility: 15 minutes, 40 a day from 08:00, days from
 * 2031-01-01 on. The new schedule's ID (0 when nothing was stored) and the
 * reservation through *link (-1 when the slot was taken). */
static int book(int slot, int32_t *link) {
  memset(&g_schedule, 0, sizeof g_schedule);
  int day = slot / 40, minute = 8 * 60 + slot % 40 * 15;
  snprintf(g_schedule.subject, sizeof g_schedule.subject, "定例会議 %d", slot);
  snprintf(g_schedule.owner, sizeof g_schedule.owner, "taro");
  snprintf(g_schedule.place, sizeof g_schedule.place, "本社");
  strcpy(g_schedule.facility, FACILITY);
  /* days from 2031-01-01, normalised by the library's date rules */
  g_schedule.start = (DB_TM){0, minute % 60, minute / 60, 1 + day % 28, day / 28 % 12, 131 + day / 336, 0, 0, 0};
  g_schedule.end = g_schedule.start;
  g_schedule.end.tm_min += 14;
  return dbSchaduleAppend(&g_schedule, link);
}

/* The first of the slots a run books: a day no earlier run is likely to
 * have taken (one of two million, some thousand years of days). */
static int free_slots(void) {
  unsigned seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(NULL) * 40503u ^ (unsigned)clock();
  return (int)(seed % 2000000u) * 40;
}

static void ensure_facility(void) {
  if (dbRoomListOpen() == 1) {
    if (dbRoomListFind(FACILITY, NULL) != 1) dbRoomListAppend(FACILITY, 1);
    dbRoomListClose();
  }
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  if (strcmp(argv[1], "book") == 0 && argc == 3) {
    int n = atoi(argv[2]);
    long long *ns = malloc(sizeof *ns * (size_t)n);
    if (dbOpen("taro", "schedule.cgi") != 1) return 1;
    ensure_facility();
    int base = free_slots();
    for (int i = 0; i < n; ++i) {
      int32_t link = 0;
      if (dbSchaduleOpenID(0) != 1) return 1;
      long long a = now_ns();
      int id = book(base + i, &link);
      long long b = now_ns();
      dbSchaduleClose();
      if (id <= 0 || link <= 0) {
        fprintf(stderr, "engine_cases: booking %d was not stored\n", i);
        return 1;
      }
      ns[i] = b - a;
    }
    dbClose();
    qsort(ns, (size_t)n, sizeof *ns, by_value);
    printf("%.1f\n", ns[n / 2] / 1000.0);
    return 0;
  }
  if (strcmp(argv[1], "book_race") == 0 && argc == 4) {
    int procs = atoi(argv[2]), n = atoi(argv[3]);
    if (dbOpen("taro", "schedule.cgi") != 1) return 1;
    ensure_facility();
    dbClose();
    int base = free_slots();
    int fds[2];
    if (pipe(fds) != 0) return 1;
    long long start = now_ns();
    for (int p = 0; p < procs; ++p) {
      if (fork() == 0) {
        close(fds[0]);
        int stored = 0;
        if (dbOpen("taro", "schedule.cgi") != 1) _exit(1);
        for (int i = 0; i < n; ++i) {
          int32_t link = 0;
          /* every process asks for the same slots in its own order */
          if (dbSchaduleOpenID(0) != 1) _exit(1);
          if (book(base + (i * 7 + p * 3) % n, &link) > 0 && link > 0) ++stored;
          dbSchaduleClose();
        }
        dbClose();
        long long result[2] = {now_ns(), stored};
        if (write(fds[1], result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
      }
    }
    close(fds[1]);
    long long *done = malloc(sizeof *done * (size_t)procs), result[2];
    long long stored = 0;
    int got = 0;
    while (got < procs && read(fds[0], result, sizeof result) == sizeof result) {
      done[got++] = result[0] - start;
      stored += result[1];
    }
    int status, failed = 0;
    while (wait(&status) > 0)
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    if (failed || got != procs) return 1;
    qsort(done, (size_t)procs, sizeof *done, by_value);
    long long all = done[procs - 1];
    printf("%.0f %lld %.1f %.1f %.1f\n", (double)procs * n / (all / 1e9), stored, done[0] / 1e6, done[procs / 2] / 1e6,
           all / 1e6);
    return 0;
  }
  if (strcmp(argv[1], "rows") == 0 && argc == 3) {
    int n = atoi(argv[2]);
    if (dbOpen("taro", "mail.cgi") != 1) return 1;
    long long pass[9];
    for (int k = 0; k < 9; ++k) {
      long long a = now_ns();
      if (dbMailOpen("taro", "受信トレイ", NULL, NULL) != 1) return 1;
      int rows = 0;
      while (rows < n && dbMailGet(&g_mail, 1) == 1) ++rows;
      dbMailClose();
      if (rows != n) {
        fprintf(stderr, "engine_cases: %d rows listed of %d\n", rows, n);
        return 1;
      }
      pass[k] = (now_ns() - a) / n;
    }
    dbClose();
    qsort(pass, 9, sizeof *pass, by_value);
    printf("%.1f\n", pass[4] / 1000.0);
    return 0;
  }
  return 2;
}
