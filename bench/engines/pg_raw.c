/* The server engine's request cases written against libpq alone, as a
 * hand-written request program would make them: the fewest statements that
 * fill the same records, binary results, one session through the same
 * pooler with the site's connection string (read from the ziriz.conf beside
 * the program).
 *   pg_raw user_day               one request: the user hanako by name, then
 *                                 the day's schedules with each booked
 *                                 facility (a statement per booked row)
 *   pg_raw user_day --repeat N    N of them in one process (one session):
 *                                 median microseconds of one
 *   pg_raw rows N                 N mail rows of taro read one round trip
 *                                 a row in one process: median microseconds
 *                                 of a row over 9 passes
 *   pg_raw book N                 N room bookings of one facility, each one
 *                                 pipeline (begin, the locks, a function
 *                                 doing the library's work: the listing,
 *                                 the clash test, the reservation, the
 *                                 schedule; commit): median microseconds
 *                                 of one
 *   pg_raw book N --made          the same with the function made already
 *                                 (as a program deployed with it: what a
 *                                 whole booking process is timed against) */
#define _GNU_SOURCE
#include <libpq-fe.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static PGconn *g_conn;

static void die(const char *what) {
  fprintf(stderr, "pg_raw: %s: %s\n", what, g_conn != NULL ? PQerrorMessage(g_conn) : "");
  exit(1);
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return x < y ? -1 : x > y;
}

static void connect_site(void) {
  char path[4096], line[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  if (n <= 0) die("readlink");
  path[n] = '\0';
  strcpy(strrchr(path, '/') + 1, "ziriz.conf");
  FILE *f = fopen(path, "r");
  if (f == NULL) die("ziriz.conf");
  const char *connection = NULL;
  while (fgets(line, sizeof line, f) != NULL)
    if (strncmp(line, "StoreConnection=", 16) == 0) {
      line[strcspn(line, "\r\n")] = '\0';
      connection = line + 16;
      break;
    }
  fclose(f);
  if (connection == NULL) die("no StoreConnection");
  g_conn = PQconnectdb(connection);
  if (PQstatus(g_conn) != CONNECTION_OK) die("connect");
}

static PGresult *query(const char *sql, int n, const char *const *values, const int *lengths, const int *formats) {
  PGresult *r = PQexecParams(g_conn, sql, n, NULL, values, lengths, formats, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) die(sql);
  return r;
}

static int get_int4(const PGresult *r, int row, int column) {
  const unsigned char *p = (const unsigned char *)PQgetvalue(r, row, column);
  return (int)((unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3]);
}

static long g_sink;

static int user_day(void) {
  const char *who[] = {"HANAKO"};
  int lengths[] = {6}, binary[] = {1};
  PGresult *u = query("SELECT * FROM shared.\"ユーザー情報\" WHERE \"タイプ\" IS NULL AND \"ユーザー名~fold\" = $1 "
                      "ORDER BY \"よみ~fold\", \"~row\" LIMIT 16",
                      1, who, lengths, binary);
  int found = PQntuples(u) == 1;
  g_sink += PQgetlength(u, 0, 0);
  PQclear(u);
  if (!found) return 0;
  const char *day[] = {"HANAKO", "2024-12-20 23:59:00", "2024-12-20 00:00:00"};
  int day_lengths[] = {6, 0, 0}, day_formats[] = {1, 0, 0};
  PGresult *s = query("SELECT * FROM shared.\"スケジュール\" WHERE (\"所有者~fold\" = $1 OR \"所有者\" IS NULL) AND "
                      "\"開始\" <= $2 AND \"終了\" >= $3 ORDER BY \"開始\", \"ID\" LIMIT 16",
                      3, day, day_lengths, day_formats);
  int link = PQfnumber(s, "\"会議の準備\"");
  int rows = PQntuples(s);
  for (int i = 0; i < rows; ++i) {
    if (PQgetisnull(s, i, link) || get_int4(s, i, link) <= 0) continue;
    char id[16];
    snprintf(id, sizeof id, "%d", get_int4(s, i, link));
    const char *values[] = {id};
    int text[] = {0};
    PGresult *f = query("SELECT \"設備名\" FROM shared.\"設備予約\" WHERE \"ID\" = $1", 1, values, NULL, text);
    g_sink += PQntuples(f);
    PQclear(f);
  }
  PQclear(s);
  return rows > 0;
}

/* taro's database key. */
static int owner_key(const char *folded) {
  const char *values[] = {folded};
  int lengths[] = {(int)strlen(folded)}, binary[] = {1};
  PGresult *r = query("SELECT id FROM ziriz.owner WHERE folded = $1", 1, values, lengths, binary);
  if (PQntuples(r) != 1) die("no owner");
  int key = get_int4(r, 0, 0);
  PQclear(r);
  return key;
}

static long long rows_pass(int key, int n) {
  char db[16];
  snprintf(db, sizeof db, "%d", key);
  long long start = now_ns();
  for (int i = 1; i <= n; ++i) {
    char id[16];
    snprintf(id, sizeof id, "%d", i);
    const char *values[] = {db, id};
    int text[] = {0, 0};
    PGresult *r = query("SELECT \"ID\", \"コメント元ID\", \"タイトル\", \"メッセージ\", \"送信者名\", \"日付\", \"読出済み\", "
                        "\"フォルダー\", \"送信者アドレス\", \"TO\", \"ヘッダー\", \"MsgID\" FROM personal.\"メール\" "
                        "WHERE \"~db\" = $1 AND \"ID\" = $2",
                        2, values, NULL, text);
    g_sink += PQntuples(r);
    PQclear(r);
  }
  return (now_ns() - start) / n;
}

/* The booking's work as the library does it, in a function of the office
 * database whose plans the server keeps (made at the start, untimed): the
 * facility's listing (its folded key and its exact bytes), the clash test
 * (the rows near the slot and the long ones before it, each with the minute
 * rule), the reservation when listed and free, the schedule with its link. */
static void make_booking_function(void) {
  PGresult *r = PQexec(
      g_conn,
      "CREATE OR REPLACE FUNCTION ziriz.pg_raw_book(facility bytea, title bytea, reserver bytea, reserver_key bytea, "
      "starts timestamp, ends timestamp, minutes int4, near_from timestamp, first_minute timestamp, "
      "last_minute timestamp, last_second timestamp) RETURNS TABLE (schedule int8, link int8) LANGUAGE plpgsql AS $f$ "
      "DECLARE listed boolean; taken boolean; reservation int8; "
      "BEGIN "
      "listed := EXISTS (SELECT 1 FROM shared.\"設備名一覧\" WHERE \"設備名~fold\" = facility AND \"設備名\" = facility); "
      "taken := listed AND ((SELECT 1 FROM shared.\"設備予約\" WHERE \"設備名~fold\" = facility AND \"開始日時\" >= near_from "
      "AND \"開始日時\" <= last_second AND CASE WHEN \"利用時間\" >= 1 THEN date_trunc('minute', \"開始日時\") <= last_minute "
      "AND date_trunc('minute', \"開始日時\") + make_interval(mins => \"利用時間\" - 1) >= first_minute ELSE FALSE END "
      "ORDER BY \"設備名~fold\", \"開始日時\" LIMIT 1) IS NOT NULL OR (SELECT 1 FROM shared.\"設備予約\" WHERE "
      "\"設備名~fold\" = facility AND \"利用時間\" > 1440 AND \"開始日時\" < near_from AND CASE WHEN \"利用時間\" >= 1 THEN "
      "date_trunc('minute', \"開始日時\") <= last_minute AND date_trunc('minute', \"開始日時\") + make_interval(mins => "
      "\"利用時間\" - 1) >= first_minute ELSE FALSE END ORDER BY \"設備名~fold\", \"利用時間\" LIMIT 1) IS NOT NULL); "
      "IF listed AND NOT taken THEN "
      "INSERT INTO ziriz.counter AS c (db, tbl, last) VALUES (0, 'shared.設備予約', 1) ON CONFLICT (db, tbl) DO UPDATE "
      "SET last = c.last + 1 RETURNING last INTO reservation; "
      "INSERT INTO shared.\"設備予約\" (\"ID\", \"タイトル\", \"タイトル~fold\", \"開始日時\", \"設備名\", \"設備名~fold\", "
      "\"予約者\", \"予約者~fold\", \"利用時間\") VALUES (reservation, title, title, starts, facility, facility, reserver, "
      "reserver_key, minutes); "
      "END IF; "
      "INSERT INTO ziriz.counter AS c (db, tbl, last) VALUES (0, 'shared.スケジュール', 1) ON CONFLICT (db, tbl) DO UPDATE "
      "SET last = c.last + 1 RETURNING last INTO schedule; "
      "link := CASE WHEN NOT listed THEN 0 WHEN taken THEN -1 ELSE reservation END; "
      "INSERT INTO shared.\"スケジュール\" (\"ID\", \"件名\", \"件名~fold\", \"所有者\", \"所有者~fold\", \"開始\", \"終了\", "
      "\"会議の準備\") VALUES (schedule, title, title, reserver, reserver_key, starts, ends, link); "
      "RETURN NEXT; END $f$");
  if (PQresultStatus(r) != PGRES_COMMAND_OK) die("the booking function");
  PQclear(r);
}

/* One booking as one pipeline (begin, the waits bounded, the maintenance
 * and unit locks, the function, commit); 1 when it stored the schedule with
 * its reservation. */
static int book(int slot) {
  char starts[32], ends[32], near_from[32], last_second[32];
  int minute = 8 * 60 + slot % 600;
  struct tm at = {0};
  at.tm_year = 130;
  at.tm_mon = slot / 600 / 28 % 12;
  at.tm_mday = 1 + slot / 600 % 28;
  at.tm_hour = minute / 60;
  at.tm_min = minute % 60;
  time_t t = timegm(&at);
  strftime(starts, sizeof starts, "%Y-%m-%d %H:%M:00", gmtime_r(&t, &at));
  strftime(last_second, sizeof last_second, "%Y-%m-%d %H:%M:59", &at);
  time_t later = t + 60, earlier = t - 86400;
  strftime(ends, sizeof ends, "%Y-%m-%d %H:%M:00", gmtime_r(&later, &at));
  strftime(near_from, sizeof near_from, "%Y-%m-%d %H:%M:00", gmtime_r(&earlier, &at));
  const char *facility = "\x83\x78\x83\x93\x83\x60\x89\xEF\x8B\x63\x8E\xBA"; /* ベンチ会議室 */
  const char *values[] = {facility, "raw", "taro", "TARO", starts, ends, "1", near_from, starts, starts, last_second};
  int lengths[] = {12, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0};
  int formats[] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  if (PQenterPipelineMode(g_conn) != 1) die("pipeline");
  PQsendQueryParams(g_conn, "BEGIN ISOLATION LEVEL READ COMMITTED", 0, NULL, NULL, NULL, NULL, 1);
  PQsendQueryParams(g_conn, "SET LOCAL lock_timeout = 10000", 0, NULL, NULL, NULL, NULL, 1);
  PQsendQueryParams(g_conn, "SET LOCAL statement_timeout = 30000", 0, NULL, NULL, NULL, NULL, 1);
  PQsendQueryParams(g_conn, "SELECT pg_advisory_xact_lock_shared(4, 0)", 0, NULL, NULL, NULL, NULL, 1);
  PQsendQueryParams(g_conn, "SELECT pg_advisory_xact_lock(1, 0)", 0, NULL, NULL, NULL, NULL, 1);
  PQsendQueryParams(g_conn,
                    "SELECT * FROM ziriz.pg_raw_book($1, $2, $3, $4, $5::timestamp, $6::timestamp, $7::int4, "
                    "$8::timestamp, $9::timestamp, $10::timestamp, $11::timestamp)",
                    11, NULL, values, lengths, formats, 1);
  PQsendQueryParams(g_conn, "COMMIT", 0, NULL, NULL, NULL, NULL, 1);
  if (PQpipelineSync(g_conn) != 1) die("sync");
  int ok = 1, results = 0, reserved = 0;
  for (;;) {
    PGresult *r = PQgetResult(g_conn);
    if (r == NULL) continue; /* the end of one statement's results */
    ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK && PQnfields(r) == 2 && PQntuples(r) == 1) {
      const char *link = PQgetvalue(r, 0, 1);
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | (unsigned char)link[i];
      reserved = (int64_t)v > 0;
    }
    PQclear(r);
    if (status == PGRES_PIPELINE_SYNC) break;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) ok = 0;
    ++results;
  }
  if (PQexitPipelineMode(g_conn) != 1) die("pipeline end");
  return ok && results == 7 && reserved;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  connect_site();
  if (strcmp(argv[1], "user_day") == 0) {
    if (argc == 4 && strcmp(argv[2], "--repeat") == 0) {
      long n = atol(argv[3]);
      long long *ns = malloc(sizeof *ns * (size_t)n);
      for (long i = 0; i < n; ++i) {
        long long a = now_ns();
        if (!user_day()) return 1;
        ns[i] = now_ns() - a;
      }
      qsort(ns, (size_t)n, sizeof *ns, by_value);
      printf("%.1f\n", ns[n / 2] / 1000.0);
      return 0;
    }
    int ok = user_day();
    PQfinish(g_conn);
    return ok ? 0 : 1;
  }
  if (strcmp(argv[1], "rows") == 0 && argc == 3) {
    int n = atoi(argv[2]);
    int key = owner_key("TARO");
    long long pass[9];
    for (int i = 0; i < 9; ++i) pass[i] = rows_pass(key, n);
    qsort(pass, 9, sizeof *pass, by_value);
    printf("%.1f\n", pass[4] / 1000.0);
    return 0;
  }
  if (strcmp(argv[1], "book") == 0 && (argc == 3 || (argc == 4 && strcmp(argv[3], "--made") == 0))) {
    int n = atoi(argv[2]);
    long long *ns = malloc(sizeof *ns * (size_t)n);
    if (argc == 3) make_booking_function();
    for (int i = 0; i < n; ++i) {
      long long a = now_ns();
      if (!book(i + (int)(getpid() % 1000) * 100000)) die("book");
      ns[i] = now_ns() - a;
    }
    qsort(ns, (size_t)n, sizeof *ns, by_value);
    printf("%.1f\n", ns[n / 2] / 1000.0);
    return 0;
  }
  return 2;
}
