// Whereabouts and task listings through the library against the same work
// done with raw SQLite calls on the same file in the same run:
// - dbStatusInfoGet and dbStatusSet of one user among 10,000 users, against
//   an indexed SELECT and UPDATE of that user's row;
// - one owner's tasks (ten, a day's list) among 100,000 tasks, with and
//   without a sort order, against the same SELECT copied into the record.
// The site is built once with raw inserts and kept in the temporary folder.
// At the end each library case is printed with its ratio to its raw case.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/site.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace {

// The site is reused between runs only if its ユーザー情報 table holds exactly this many rows, so a
// change here makes site() rebuild both folders.
constexpr int kUsers = 10000;
constexpr int kTasks = 100000;
// Gives 100000 / 10 = 10,000 owners, the same number as kUsers, so each task owner is also a user.
// Both task cases compare their row count with this value in each round, so kTasks must stay a
// multiple of it.
constexpr int kTasksPerOwner = 10;

// Two sites that differ only in their user names: romaji login names
// ("user05000"), whose ASCII letters the store's comparison folds, and
// names without letters ("社員05000"), which it compares byte for byte.
enum Names { kLatinNames = 0, kKanjiNames = 1 };

// The number is padded to five digits, so names sort as text in the order of their numbers as long
// as kUsers stays at or below 100,000.
std::string user_name(Names names, int i) {
  char name[32];
  std::snprintf(name, sizeof name, names == kLatinNames ? "user%05d" : "社員%05d", i);
  return name;
}
std::string looked_up_user(Names names) { return user_name(names, 5000); }  // the user looked up and set
// fill() gives task i to owner i % 10000, so this owner has tasks 4321, 14321 and so on up to
// 94321, ten in all.
std::string listed_owner(Names names) { return user_name(names, 4321); }    // the owner whose tasks are listed

// Accepts SQLITE_DONE and SQLITE_ROW besides SQLITE_OK, so one function serves open, prepare, exec
// and step. Anything else ends the program, since times taken on a half-built site would mean
// nothing.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// Returns the count as text, or an empty string when the statement can't be prepared, for instance
// because the table is missing. An empty string never equals a row count, so site() then builds
// the folder again.
std::string count_of(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return "";
  std::string n = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
  sqlite3_finalize(st);
  return n;
}

// Fills the site's SharedDatabase: users with readings in name order, and
// tasks of kTasks / kTasksPerOwner owners, due on days across a year.
void fill(const std::string& shared, Names names) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_CREATE is left out, so this fails unless provision_site has already made the
  // database file.
  check(sqlite3_open_v2(shared.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  // One transaction around all inserts avoids a commit per row, and a run stopped halfway leaves
  // no rows behind, so the counts in site() don't match and the site is rebuilt.
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, u8"INSERT INTO ユーザー情報 (ユーザー名, よみ, レベル, グループ) VALUES (?, ?, 1, ?)", -1, &st, nullptr), db,
        "prepare users");
  for (int i = 0; i < kUsers; ++i) {
    std::string name = user_name(names, i), reading = "yomi" + std::to_string(i), group = "営業\r\n";
    // SQLITE_TRANSIENT makes SQLite take its own copy, because these strings end with each pass of
    // the loop.
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, reading.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, group.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert user");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  check(sqlite3_prepare_v2(db,
                           u8"INSERT INTO タスク (タイトル, 依頼者, 開始日, 期限, 所有者, 進捗状況, 備考, 分類項目, 優先度) "
                           u8"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr),
        db, "prepare tasks");
  const int owners = kTasks / kTasksPerOwner;
  for (int i = 0; i < kTasks; ++i) {
    char start[32], due[32];
    // Days stay within 1 to 28, so the date exists in each month. Task 4321 gets day 4321 % 28 + 1
    // = 10, month 4321 % 12 + 1 = 2 and minute 4321 % 60 = 1, thus due 2001-02-10 17:01:00. Task
    // 14321 of the same owner is due 2001-06-14 17:41:00, so the cases sorted by 期限 have rows to
    // put in order.
    int day = i % 28 + 1, month = i % 12 + 1;
    std::snprintf(start, sizeof start, "2001-%02d-%02d 09:00:00", month, day);
    std::snprintf(due, sizeof due, "2001-%02d-%02d 17:%02d:00", month, day, i % 60);
    std::string title = "見積書の作成 " + std::to_string(i), owner = user_name(names, i % owners);
    // The order must follow the column list of the INSERT above: texts[0] goes to parameter 1,
    // texts[8] to parameter 9.
    const char* texts[] = {title.c_str(), "営業部 部長", start, due, owner.c_str(), "未着手",
                           "先方の要望を確認してから作成すること。", "営業", "高"};
    for (int c = 0; c < 9; ++c) sqlite3_bind_text(st, c + 1, texts[c], -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert task");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  // Stores index statistics in the file, where the query planner finds them for later connections.
  // It runs after the inserts so that it sees the full tables.
  exec(db, "ANALYZE");
  sqlite3_close(db);
}

// The site of `names`, built on first use or taken from an earlier run, and
// made the library's folder.
const std::string& site(Names names) {
  // One path per Names value, filled in once the site is known to be complete. Later calls in the
  // same process skip the row counts and only switch the library's folder.
  static std::string dirs[2];
  std::string& dir = dirs[names];
  if (dir.empty()) {
    // The folder outlives the run and only row counts are tested on reuse. A change to the texts
    // or columns in fill() that keeps the counts therefore needs a new folder name, or old rows go
    // on being measured.
    std::string path = (std::filesystem::temp_directory_path() /
                        (names == kLatinNames ? "ziriz-notes-bench-v2-latin" : "ziriz-notes-bench-v2-kanji"))
                           .string() +
                       "/";
    std::string shared = path + "data/ziriz.d";
    bool ready = false;
    if (std::filesystem::exists(shared)) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(shared.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        ready = count_of(db, u8"SELECT count(*) FROM ユーザー情報") == std::to_string(kUsers) &&
                count_of(db, u8"SELECT count(*) FROM タスク") == std::to_string(kTasks);
      // Runs after a failed open too, because SQLite usually hands back a handle even then, and
      // closing a null handle does nothing.
      sqlite3_close(db);
    }
    if (!ready) {
      // Removes remains of an incomplete site first, so that provisioning and filling start from
      // an empty folder.
      std::filesystem::remove_all(path);
      if (!ziriz::provision_site(path).empty()) std::abort();
      fill(shared, names);
    }
    dir = path;
  }
  // Done on each call, not just the first, because the cases alternate between the two sites. The
  // library is closed before its folder changes, so no connection to the previous site is carried
  // over.
  dbClose();
  ziriz::platform::set_library_folder(dir);
  return dir;
}

// The argument comes from the Arg() registrations below and indexes the two-element array in
// site(), so only 0 and 1 may be registered.
Names names_of(const benchmark::State& state) { return static_cast<Names>(state.range(0)); }

// A raw connection as the library opens its own.
struct Raw {
  sqlite3* db = nullptr;
  // Calling site() here also closes the library, so a raw case doesn't run beside a library
  // connection left by an earlier case.
  explicit Raw(Names names) {
    check(sqlite3_open_v2((site(names) + "data/ziriz.d").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
    sqlite3_busy_timeout(db, 5000);
    // With FULL, SQLite waits for the disk at the commit of each UPDATE, which makes up much of
    // the time in the StatusSet case.
    exec(db, "PRAGMA synchronous=FULL");
  }
  // sqlite3_close refuses while a prepared statement is still alive, so each case finalizes what
  // it got from prepare() before its Raw goes out of scope.
  ~Raw() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
    return st;
  }
};

// Copies a text column into a fixed field, cut to its width minus one.
template <std::size_t N>
void copy_column(sqlite3_stmt* st, int column, char (&field)[N]) {
  // The pointer is fetched before the length, the order SQLite recommends. A NULL column gives a
  // null pointer and length 0, which leaves an empty string in the field. A 40-byte value for a
  // char[32] field is cut to 31 bytes and the terminator.
  const void* p = sqlite3_column_blob(st, column);
  std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(st, column));
  if (n > N - 1) n = N - 1;
  if (p != nullptr) std::memcpy(field, p, n);
  field[n] = '\0';
}

void copy_date(sqlite3_stmt* st, int column, DB_TM& t) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  // sscanf fills the parts from left to right, and those it doesn't reach stay -1. "2001-02-10"
  // alone sets the date and leaves the time at -1, while a NULL column leaves all six at -1.
  int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
  if (text != nullptr) std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  // The record counts as struct tm does, years from 1900 and months from 0: 2001-02-10 becomes
  // 101, 1 and 10, and a NULL date becomes year -1901 and month -2.
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
}

// ---- Whereabouts -------------------------------------------------------------

void BM_Library_StatusInfoGet(benchmark::State& state) {
  site(names_of(state));
  const std::string user = looked_up_user(names_of(state));
  auto info = std::make_unique<DB_STATUSINFO>();
  // Gives the row texts to be copied, before the timed loop starts.
  dbStatusSet(user.c_str(), "外出", "本社", "090-1234-5678");
  for (auto _ : state)
    if (dbStatusInfoGet(user.c_str(), info.get()) != 1) state.SkipWithError("not found");
  dbClose();
}

void BM_Raw_StatusInfoGet(benchmark::State& state) {
  Raw raw(names_of(state));
  const std::string user = looked_up_user(names_of(state));
  sqlite3_stmt* st = raw.prepare(u8"SELECT 状態, 外出先, 連絡, 外出メモ, 戻り予定時間, 戻り予定時刻 FROM ユーザー情報 "
                                 u8"WHERE ユーザー名 = ? AND タイプ IS NULL");
  auto info = std::make_unique<DB_STATUSINFO>();
  for (auto _ : state) {
    // SQLITE_STATIC is enough because user outlives the loop. Binding in each round is part of the
    // comparison, as the library also receives the name with each call.
    sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("not found");
    copy_column(st, 0, info->state);
    copy_column(st, 1, info->destination);
    copy_column(st, 2, info->contact);
    copy_column(st, 3, info->outMemo);
    info->returnTime = sqlite3_column_int(st, 4);
    copy_date(st, 5, info->returnAt);
    // Needed before the next round, since SQLite refuses to bind to a statement that is still in
    // the middle of its rows.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

void BM_Library_StatusSet(benchmark::State& state) {
  site(names_of(state));
  const std::string user = looked_up_user(names_of(state));
  int i = 0;
  for (auto _ : state) {
    // The state alternates, 外出 in odd rounds and 在席 in even ones, so each UPDATE changes the
    // stored value.
    const char* state_text = (++i % 2) != 0 ? "外出" : "在席";
    if (dbStatusSet(user.c_str(), state_text, "本社", "090-1234-5678") != 1) state.SkipWithError("not stored");
  }
  dbClose();
}

void BM_Raw_StatusSet(benchmark::State& state) {
  Raw raw(names_of(state));
  const std::string user = looked_up_user(names_of(state));
  sqlite3_stmt* st =
      raw.prepare(u8"UPDATE ユーザー情報 SET 状態 = ?, 外出先 = ?, 連絡 = ? WHERE ユーザー名 = ? AND タイプ IS NULL");
  int i = 0;
  for (auto _ : state) {
    const char* state_text = (++i % 2) != 0 ? "外出" : "在席";
    sqlite3_bind_text(st, 1, state_text, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "本社", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "090-1234-5678", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, user.c_str(), -1, SQLITE_STATIC);
    // An UPDATE that matches no row also ends with SQLITE_DONE, so the change count is what proves
    // that the user was found. No transaction is open, so the step includes its own commit.
    if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(raw.db) != 1) state.SkipWithError("not stored");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// ---- Tasks -------------------------------------------------------------------

void library_tasks(benchmark::State& state, const char* sort) {
  site(names_of(state));
  const std::string owner = listed_owner(names_of(state));
  auto rec = std::make_unique<DB_TASK>();
  for (auto _ : state) {
    int rows = 0;
    // A null sort selects the plain open; otherwise sort is the name of the column to order by.
    int opened = sort != nullptr ? dbTaskOpenOrder(owner.c_str(), nullptr, sort) : dbTaskOpen(owner.c_str(), nullptr, 0);
    if (opened != 1) state.SkipWithError("not open");
    while (dbTaskGet(rec.get(), 1)) ++rows;
    dbTaskClose();
    if (rows != kTasksPerOwner) state.SkipWithError("wrong count");
  }
  dbClose();
}

void raw_tasks(benchmark::State& state, const char* sql) {
  Raw raw(names_of(state));
  const std::string owner = listed_owner(names_of(state));
  sqlite3_stmt* st = raw.prepare(sql);
  auto rec = std::make_unique<DB_TASK>();
  for (auto _ : state) {
    int rows = 0;
    sqlite3_bind_text(st, 1, owner.c_str(), -1, SQLITE_STATIC);
    // The loop ends on an error as well as at the last row; an error before the tenth row shows up
    // as a wrong count below.
    while (sqlite3_step(st) == SQLITE_ROW) {
      rec->id = sqlite3_column_int(st, 0);
      copy_column(st, 1, rec->title);
      copy_column(st, 2, rec->requester);
      copy_date(st, 3, rec->startDate);
      copy_date(st, 4, rec->dueDate);
      copy_column(st, 5, rec->owner);
      copy_column(st, 6, rec->progress);
      copy_column(st, 7, rec->remarks);
      copy_column(st, 8, rec->category);
      copy_column(st, 9, rec->priority);
      ++rows;
    }
    sqlite3_reset(st);
    if (rows != kTasksPerOwner) state.SkipWithError("wrong count");
  }
  sqlite3_finalize(st);
}

// The order is fixed by the column numbers 0 to 9 in raw_tasks, so a column added or moved here
// must be changed there too.
#define TASK_COLUMNS u8"ID, タイトル, 依頼者, 開始日, 期限, 所有者, 進捗状況, 備考, 分類項目, 優先度"

void BM_Library_OwnerTasks(benchmark::State& state) { library_tasks(state, nullptr); }
void BM_Raw_OwnerTasks(benchmark::State& state) {
  raw_tasks(state, u8"SELECT " TASK_COLUMNS u8" FROM タスク WHERE 所有者 = ?");
}
void BM_Library_OwnerTasksByDue(benchmark::State& state) { library_tasks(state, "期限"); }
void BM_Raw_OwnerTasksByDue(benchmark::State& state) {
  raw_tasks(state, u8"SELECT " TASK_COLUMNS u8" FROM タスク WHERE 所有者 = ? ORDER BY 期限");
}

// Argument 0: romaji user names; 1: names without ASCII letters.
BENCHMARK(BM_Raw_StatusInfoGet)->Arg(kLatinNames)->Arg(kKanjiNames);
// RatioReporter pairs cases by name and argument, so a library case needs a raw case with the same
// ending and the same Arg values to get a ratio.
BENCHMARK(BM_Library_StatusInfoGet)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Raw_StatusSet)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Library_StatusSet)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Raw_OwnerTasks)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Library_OwnerTasks)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Raw_OwnerTasksByDue)->Arg(kLatinNames)->Arg(kKanjiNames);
BENCHMARK(BM_Library_OwnerTasksByDue)->Arg(kLatinNames)->Arg(kKanjiNames);

// The console report, and after it each library case's time over its raw case's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Failed runs and aggregates are left out. With repetitions each run overwrites the one before,
  // so the last one counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nlibrary / raw SQLite (real time):\n");
    for (const auto& [name, time] : times_) {
      std::string::size_type at = name.find("BM_Library_");
      if (at != 0) continue;
      // 11 is the length of "BM_Library_". "BM_Library_StatusSet/1" thus looks for
      // "BM_Raw_StatusSet/1", and nothing is printed if that case was filtered out or failed.
      std::string raw = "BM_Raw_" + name.substr(11);
      auto it = times_.find(raw);
      if (it != times_.end() && it->second > 0) std::printf("  %-30s %.2fx\n", name.substr(11).c_str(), time / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both sites are built or checked before the first case, so the slow work is over when measuring
  // starts.
  site(kLatinNames);
  site(kKanjiNames);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
