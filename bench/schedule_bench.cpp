// The day view of the schedules and the clash test of the reservations
// through the library, against the same work done with raw SQLite calls on
// the same file in the same run.
//
// Fixtures (built once through raw SQLite, kept in /tmp between runs):
// n schedules of 100 owners spread over 2015-2024 (1% without owner, 1%
// all-day, 0.1% running several days), plus 20 schedules of "taro" on each
// viewed day (2020-06-23, where half the rows end later, and 2024-12-20, a
// week before the last rows, as an office's present); n reservations of 50 facilities over the same
// years, plus 1,000 one-minute reservations of "会議室A" on the tested day
// from 00:00 and ten reservations of it lasting several days elsewhere.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "frame/site.h"
#include "platform/library_path.h"
#include "store/date_time.h"
#include "ziriz.h"

namespace {

using ziriz::store::DateTime;

// Used by fill() and by both clash cases. The random reservations are named room0 to room49, so
// only the 1,010 rows added on purpose belong to this facility.
const char* const kFacility = "会議室A";  // Shift-JIS

// Takes minutes since 2015-01-01 00:00 and returns text of fixed width, so comparing such texts in
// SQL orders them by time.
std::string date_text(long long minute) {
  long long days = minute / 1440;
  int of_day = static_cast<int>(minute % 1440);
  // 2015-01-01 is day 0 of the fixture.
  std::tm t{};
  t.tm_year = 115;
  // The day of the month may run far past 31, and timegm carries it into months and years. Minute
  // 2,880,480 is day 2000 at 08:00, so tm_mday is 2001 and the result is 2020-06-23 08:00:00.
  // timegm and gmtime_r both work in UTC, so the machine's time zone has no effect.
  t.tm_mday = 1 + static_cast<int>(days);
  t.tm_hour = of_day / 60;
  t.tm_min = of_day % 60;
  std::time_t when = timegm(&t);
  std::tm out{};
  gmtime_r(&when, &out);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &out);
  return buf;
}

constexpr long long kYears = 10;
// 10 * 365 * 1440 = 5,256,000 minutes, the exclusive upper limit of the random starts. Leap days
// aren't counted, so the last possible start falls on day 3649.
constexpr long long kFixtureMinutes = kYears * 365 * 1440;
const long long kViewedDay = 2000;   // 2020-06-23 from 2015-01-01: half the rows end later
const long long kPresentDay = 3640;  // 2024-12-20: a week before the last rows

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void fill(const std::string& path, long long n) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db);
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db,
                           u8"INSERT INTO スケジュール (件名, 所有者, 場所, 開始, 終了, 終日, 予定の公開, 会議の準備)"
                           u8" VALUES (?, ?, 'room', ?, ?, ?, 1, 0)",
                           -1, &s, nullptr),
        db);
  // The seed is fixed, so the same program draws the same rows whenever it rebuilds a fixture. An
  // added or removed random() call shifts all the draws after it.
  std::mt19937_64 random(42);
  auto schedule = [&](const std::string& owner, long long start, long long minutes, bool all_day) {
    sqlite3_bind_text(s, 1, "meeting", -1, SQLITE_STATIC);
    // No owner is stored as NULL, not as empty text, because the owner's day view looks for such
    // rows with IS NULL.
    if (owner.empty())
      sqlite3_bind_null(s, 2);
    else
      sqlite3_bind_text(s, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
    std::string a = date_text(start), b = date_text(start + minutes);
    sqlite3_bind_text(s, 3, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, b.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 5, all_day ? 1 : 0);
    check(sqlite3_step(s), db);
    sqlite3_reset(s);
  };
  for (long long i = 0; i < n; ++i) {
    // Integer division rounds the start down to a quarter of an hour: minute 1,234,567 becomes
    // 1,234,560.
    long long start = static_cast<long long>(random() % kFixtureMinutes) / 15 * 15;
    // One draw out of 1000 decides the kind: 0 to 9 has no owner, 10 to 19 is all-day from 00:00
    // to 23:59, 20 runs two to five days, and the rest last 30 to 195 minutes.
    unsigned kind = random() % 1000;
    std::string owner = kind < 10 ? "" : "user" + std::to_string(random() % 100);
    if (kind >= 10 && kind < 20)
      schedule(owner, start / 1440 * 1440, 1439, true);
    else if (kind == 20)
      schedule(owner, start, 1440 * (2 + random() % 4), false);
    else
      schedule(owner, start, 30 + 15 * (random() % 12), false);
  }
  for (long long day : {kViewedDay, kPresentDay})
    for (int i = 0; i < 20; ++i) schedule("taro", day * 1440 + 8 * 60 + i * 30, 30, false);
  // The same variable takes the reservation statement next, so the first one must be finalized
  // here or its handle would be lost and the close at the end refused.
  sqlite3_finalize(s);

  check(sqlite3_prepare_v2(db, u8"INSERT INTO 設備予約 (タイトル, 開始日時, 設備名, 予約者, 利用時間) VALUES ('r', ?, ?, 'taro', ?)",
                           -1, &s, nullptr),
        db);
  auto reservation = [&](const std::string& facility, long long start, long long minutes) {
    std::string a = date_text(start);
    sqlite3_bind_text(s, 1, a.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, facility.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, minutes);
    check(sqlite3_step(s), db);
    sqlite3_reset(s);
  };
  for (long long i = 0; i < n; ++i)
    reservation("room" + std::to_string(random() % 50), static_cast<long long>(random() % kFixtureMinutes),
                30 + 15 * (random() % 8));
  // One per minute from 00:00 to 16:39, which leaves 17:00 free for the clash cases.
  for (int i = 0; i < 1000; ++i) reservation(kFacility, kViewedDay * 1440 + i, 1);
  // 3000 minutes is more than a day, so these rows come back from the second half of the raw clash
  // query. They begin 100 days after the tested day and so never clash with it.
  for (int i = 0; i < 10; ++i) reservation(kFacility, (kViewedDay + 100 + i * 10) * 1440, 3000);
  sqlite3_finalize(s);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The site of n rows, built on first use and kept in /tmp.
const std::string& site(long long n) {
  static std::string current;
  static long long current_n = -1;
  // Returns without touching the library, so cases that follow each other on the same table size
  // share one open session.
  if (current_n == n) return current;
  std::string path = (std::filesystem::temp_directory_path() / ("ziriz-bench-schedule-" + std::to_string(n))).string() + "/";
  // The marker is written only after fill() has committed, so a build that was interrupted has
  // none and is started over. A change to fill() doesn't remove it; existing folders must be
  // deleted for new rows to appear.
  if (!std::filesystem::exists(path + "complete")) {
    std::filesystem::remove_all(path);
    if (!ziriz::provision_site(path).empty()) std::abort();
    fill(path + "data/ziriz.d", n);
    std::FILE* f = std::fopen((path + "complete").c_str(), "w");
    std::fclose(f);
  }
  // Closes the session on the previous table size before the folder changes, then opens a new one
  // on this size.
  dbClose();
  ziriz::platform::set_library_folder(path);
  dbOpen("taro", "bench");
  current = path;
  current_n = n;
  return current;
}

DateTime viewed_day(long long day = kViewedDay) {
  // Goes through date_text, so the day number is turned into a date just as it was when the rows
  // were written. The time is midnight.
  std::string t = date_text(day * 1440);
  return *DateTime::from_text(t);
}

// ---- The day view ------------------------------------------------------------

// Args: table size, one owner (1) or the whole office (0), the present (1)
// or a day in the middle of the years (0).
void BM_LibraryDayView(benchmark::State& state) {
  site(state.range(0));
  DateTime d = viewed_day(state.range(2) != 0 ? kPresentDay : kViewedDay);
  const char* owner = state.range(1) != 0 ? "taro" : nullptr;
  DB_SCHEDULE rec;
  long long rows = 0;
  for (auto _ : state) {
    // The same date is passed as first and last day, so the view covers exactly one day. A null
    // owner stands for the whole office.
    if (dbScheduleOpenDay(owner, d.year, d.month, d.day, d.year, d.month, d.day) != 1) state.SkipWithError("open");
    while (dbSchaduleGet(&rec, 1) == 1) ++rows;
    dbSchaduleClose();
    benchmark::DoNotOptimize(rec);
  }
  // rows adds up over all iterations, so this gives the average number of rows per view. The raw
  // case reports the same counter, which shows whether both read equally many rows.
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void copy_text(char* field, std::size_t width, sqlite3_stmt* s, int column) {
  const void* p = sqlite3_column_blob(s, column);
  std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
  if (n > width - 1) n = width - 1;
  if (n > 0) std::memcpy(field, p, n);
  field[n] = '\0';
}

void copy_date(DB_TM& t, sqlite3_stmt* s, int column) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  std::optional<DateTime> d = text != nullptr ? DateTime::from_text(text) : std::nullopt;
  // A NULL or unreadable date becomes -1 in each part, which the lines below turn into year -1901
  // and month -2.
  if (!d) d = DateTime{-1, -1, -1, -1, -1, -1};
  t.tm_year = d->year - 1900;
  t.tm_mon = d->month - 1;
  t.tm_mday = d->day;
  t.tm_hour = d->hour;
  t.tm_min = d->minute;
  t.tm_sec = d->second;
}

void BM_RawSqliteDayView(benchmark::State& state) {
  std::string path = site(state.range(0)) + "data/ziriz.d";
  bool owned = state.range(1) != 0;
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  std::string sql =
      u8"SELECT ID, コメント, 件名, 終日, 所有者, 場所, 開始, 終了, 予定の公開, アラーム, 繰り返し, 繰返開始, 繰返終了,"
      u8" 優先度, 繰り返しタイプ, 会議の準備 FROM スケジュール WHERE ";
  // Parameter 3 exists only in the owned form of the query, which is why it is bound under the
  // same condition in the loop.
  sql += owned ? u8"(所有者 = ?3 OR 所有者 IS NULL) AND " : "";
  // A schedule belongs to the day if it starts no later than the day's end and ends no earlier
  // than its start. One that runs from the day before to the day after is therefore found, though
  // neither of its ends lies in the day.
  sql += u8"開始 <= ?1 AND 終了 >= ?2 AND 終了 <= '9999-12-31 23:59:59' ORDER BY 開始";
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
  DateTime d = viewed_day(state.range(2) != 0 ? kPresentDay : kViewedDay);
  DateTime last = d;
  // The seconds stay 0, so the window ends at 23:59:00. The fixture's times are whole minutes, so
  // none falls after that on the same day.
  last.hour = 23;
  last.minute = 59;
  // Both texts are built before the loop and outlive it, as SQLITE_STATIC requires.
  std::string from = d.to_text(), to = last.to_text();
  DB_SCHEDULE rec;
  long long rows = 0;
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, to.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
    if (owned) sqlite3_bind_text(s, 3, "taro", -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
      rec.id = sqlite3_column_int(s, 0);
      copy_text(rec.comment, sizeof rec.comment, s, 1);
      copy_text(rec.subject, sizeof rec.subject, s, 2);
      rec.allDay = sqlite3_column_int(s, 3);
      copy_text(rec.owner, sizeof rec.owner, s, 4);
      copy_text(rec.place, sizeof rec.place, s, 5);
      copy_date(rec.start, s, 6);
      copy_date(rec.end, s, 7);
      rec.published = sqlite3_column_int(s, 8);
      rec.alarm = sqlite3_column_int(s, 9);
      rec.repetition = sqlite3_column_int(s, 10);
      copy_date(rec.repetitionStart, s, 11);
      copy_date(rec.repetitionEnd, s, 12);
      copy_text(rec.priority, sizeof rec.priority, s, 13);
      rec.repetitionKind = sqlite3_column_int(s, 14);
      rec.reservationId = sqlite3_column_int(s, 15);
      ++rows;
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(rec);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

// ---- The clash test ----------------------------------------------------------

// 17:00 for 30 minutes: free, after every reservation of the day was tested.
void BM_LibraryIsRoomOK(benchmark::State& state) {
  site(state.range(0));
  DateTime d = viewed_day();
  for (auto _ : state) {
    if (dbIsRoomOK(kFacility, d.year, d.month, d.day, 17, 0, 30, -1) != 1) state.SkipWithError("clash");
  }
}

void BM_RawSqliteIsRoomOK(benchmark::State& state) {
  std::string path = site(state.range(0)) + "data/ziriz.d";
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  sqlite3_stmt* s = nullptr;
  // A reservation of at most 1440 minutes can reach 17:00 only if it began less than a day
  // earlier, so a range on the start finds it. Longer ones may have begun at any time before and
  // are fetched by their length. A long one that also began in the range appears twice, which
  // doesn't change the answer.
  check(sqlite3_prepare_v2(db,
                           u8"SELECT ID, 開始日時, 利用時間 FROM 設備予約 WHERE 設備名 = ?1 AND 開始日時 BETWEEN ?2 AND ?3"
                           u8" UNION ALL SELECT ID, 開始日時, 利用時間 FROM 設備予約 WHERE 設備名 = ?1 AND 利用時間 > 1440",
                           -1, &s, nullptr),
        db);
  DateTime d = viewed_day();
  d.hour = 17;
  // Both ends are inclusive: 30 minutes from 17:00 take up the minutes 17:00 to 17:29, hence + 29.
  const long long first = d.minute_number(), last = first + 29;
  DateTime from = d;
  from.day -= 1;  // the fixture's day is not the first of a month
  DateTime to = d;
  to.minute = 29;
  to.second = 59;
  std::string a = from.to_text(), b = to.to_text();
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, kFacility, -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, a.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, b.c_str(), -1, SQLITE_STATIC);
    bool free = true;
    // Stops at the first clash. The fixture has none, so each round tests the 1,000 short
    // reservations and the ten long ones.
    while (free && sqlite3_step(s) == SQLITE_ROW) {
      std::optional<DateTime> start = DateTime::from_text(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
      long long minutes = sqlite3_column_int64(s, 2);
      if (!start || minutes < 1) continue;
      long long begins = start->minute_number();
      // begins + minutes - 1 is the last minute in use. A reservation from 16:30 for 30 minutes
      // ends with 16:59 and doesn't clash, while one of 31 minutes would take 17:00 and does.
      if (begins <= last && begins + minutes - 1 >= first) free = false;
    }
    // Also needed when the loop stopped early, because the statement then still stands on a row
    // and can't be bound again.
    sqlite3_reset(s);
    if (!free) state.SkipWithError("clash");
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}

void DayViews(benchmark::internal::Benchmark* b) {
  // Makes eight cases out of the two days, two owner settings and two table sizes. The values
  // passed to Args must keep the order in which the cases read range(0), range(1) and range(2).
  for (int64_t present : {1, 0})
    for (int64_t owner : {1, 0})
      for (int64_t n : {10000, 1000000}) b->Args({n, owner, present});
  b->Unit(benchmark::kMicrosecond);
}
// Both day views take their arguments from DayViews, so each raw line in the report has a library
// line with the same numbers.
BENCHMARK(BM_RawSqliteDayView)->Apply(DayViews);
BENCHMARK(BM_LibraryDayView)->Apply(DayViews);
BENCHMARK(BM_RawSqliteIsRoomOK)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryIsRoomOK)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
