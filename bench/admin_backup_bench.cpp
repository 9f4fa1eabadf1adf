// Backing up a whole site (1,000 users, 10^6 rows in all) through the
// library's online copy, against the sqlite3 shell's .backup of the same
// files, in the same run:
//   LibraryCopy    backup_database_file for every database (ziriz-admin's copy)
//   ShellLoop      the shell's .backup written out with raw SQLite calls
//                  (sqlite3_backup_step of 100 pages until done), in-process
//   AdminCommand   the whole `ziriz-admin backup` process (with user.ini files,
//                  ziriz.conf, the folder walk and the final rename)
//   SqliteShell    one `sqlite3 FILE ".backup COPY"` process per database
// The fixture is built once with raw SQLite (one transaction per file) and
// kept in /tmp/ziriz-bench-backup between runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/site.h"
#include "store/sqlite/backup.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 1000;
constexpr int kSchedules = 500000;     // rows of the SharedDatabase
constexpr int kMailsPerUser = 500;     // 500,000 rows in the PersonalDatabases

const std::string kRoot = (fs::temp_directory_path() / "ziriz-bench-backup").string() + "/";
const std::string kSite = kRoot + "site/";
const std::string kCopy = kRoot + "copy";

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "fixture: %s: %s\n", sql, sqlite3_errmsg(db));
    std::abort();
  }
}

// Runs `sql` once per row 0..n-1 with the row number bound as ?1, in one transaction.
void fill(const std::string& path, const char* sql, int n) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "fixture: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_int(st, 1, i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

std::string user_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "user%04d", i);
  return name;
}

// Every database file of the fixture, SharedDatabase first.
const std::vector<std::string>& databases() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> list = {"data/ziriz.d", "data/ziriz.u"};
    for (int u = 0; u < kUsers; ++u) list.push_back("data/USER/" + user_name(u) + "/ziriz.u");
    if (fs::exists(kRoot + "complete")) return list;
    fs::remove_all(kRoot);
    fs::create_directories(kRoot);
    if (!ziriz::provision_site(kSite).empty()) std::abort();
    fill(kSite + "data/ziriz.d",
         u8"INSERT INTO ユーザー情報 (ユーザー名, よみ, レベル) VALUES (printf('user%04d', ?1), 'よみ', 1)", kUsers);
    fill(kSite + "data/ziriz.d",
         u8"INSERT INTO スケジュール (件名, 所有者, 開始, 終了, コメント) VALUES ('打合せ ' || ?1, "
         u8"printf('user%04d', ?1 % 1000), '2026-12-22 10:00:00', '2026-12-22 11:00:00', 'コメント ' || hex(?1 * 7919))",
         kSchedules);
    for (int u = 0; u < kUsers; ++u) {
      std::string folder = kSite + "data/USER/" + user_name(u) + "/";
      fs::create_directories(folder);
      fs::copy_file(kSite + "data/ziriz.u", folder + "ziriz.u");
      fill(folder + "ziriz.u",
           u8"INSERT INTO メール (タイトル, メッセージ, 送信者名, 日付, フォルダー, 読出済み) VALUES ('件名 ' || ?1, "
           u8"'本文 ' || hex(randomblob(40)), 'sender', '2026-12-22 09:00:00', '受信トレイ', 0)",
           kMailsPerUser);
      std::FILE* ini = std::fopen((folder + "user.ini").c_str(), "w");
      std::fputs("[ziriz]\nColor=blue\n", ini);
      std::fclose(ini);
    }
    std::FILE* done = std::fopen((kRoot + "complete").c_str(), "w");
    std::fclose(done);
    return list;
  }();
  return files;
}

// A fresh copy folder with the site's folders; not timed.
void fresh_copy(benchmark::State& state, bool folders) {
  state.PauseTiming();
  fs::remove_all(kCopy);
  if (folders) {
    fs::create_directories(kCopy + "/data/USER");
    for (int u = 0; u < kUsers; ++u) fs::create_directories(kCopy + "/data/USER/" + user_name(u));
  }
  state.ResumeTiming();
}

void report_size(benchmark::State& state) {
  std::uintmax_t bytes = 0;
  for (const std::string& file : databases()) bytes += fs::file_size(kSite + file);
  state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_LibraryCopy(benchmark::State& state) {
  databases();
  for (auto _ : state) {
    fresh_copy(state, true);
    for (const std::string& file : databases())
      ziriz::store::sqlite::backup_database_file(kSite + file, kCopy + "/" + file, nullptr);
  }
  report_size(state);
}

// The sqlite3 shell's .backup: open both, step 100 pages at a time until done.
void shell_backup(const std::string& from, const std::string& to) {
  sqlite3* source = nullptr;
  sqlite3* dest = nullptr;
  sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_open_v2(to.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
  int rc;
  while ((rc = sqlite3_backup_step(backup, 100)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (rc != SQLITE_OK) sqlite3_sleep(100);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) std::abort();
  sqlite3_close(dest);
  sqlite3_close(source);
}

void BM_ShellLoop(benchmark::State& state) {
  databases();
  for (auto _ : state) {
    fresh_copy(state, true);
    for (const std::string& file : databases()) shell_backup(kSite + file, kCopy + "/" + file);
  }
  report_size(state);
}

std::string admin_path() {
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "ziriz-admin").string();
}

void BM_AdminCommand(benchmark::State& state) {
  databases();
  std::string command = admin_path() + " backup --no-progress " + kSite + " " + kCopy + " >/dev/null";
  for (auto _ : state) {
    fresh_copy(state, false);
    if (std::system(command.c_str()) != 0) state.SkipWithError("ziriz-admin backup failed");
  }
  report_size(state);
}

void BM_SqliteShell(benchmark::State& state) {
  databases();
  for (auto _ : state) {
    fresh_copy(state, true);
    for (const std::string& file : databases()) {
      std::string command = "sqlite3 '" + kSite + file + "' '.backup " + kCopy + "/" + file + "'";
      if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 .backup failed");
    }
  }
  report_size(state);
}

BENCHMARK(BM_LibraryCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ShellLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AdminCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SqliteShell)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
