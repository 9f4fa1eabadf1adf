// A long-lived process that keeps its connection and opens a family cursor
// per request (the check of the file's identity and of an unfinished rename
// run at every open), against the same read on a kept raw SQLite connection.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/library_path.h"
#include "frame/site.h"
#include "ziriz.h"

namespace {

constexpr int kUsers = 100;

const std::string& site() {
  static std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "ziriz-bench-open").string() + "/";
    std::filesystem::remove_all(path);
    if (!ziriz::provision_site(path).empty()) std::abort();
    sqlite3* db = nullptr;
    sqlite3_open_v2((path + "data/ziriz.d").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kUsers; ++i) {
      std::string sql = u8"INSERT INTO \"ユーザー情報\" (\"ユーザー名\", \"よみ\") VALUES ('u" + std::to_string(i) +
                        "', 'r" + std::to_string(i) + "')";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ziriz::platform::set_library_folder(path);
    return path;
  }();
  return dir;
}

// Opens the User family on one name and reads its row: the connection stays.
void BM_LibraryOpenOnKeptConnection(benchmark::State& state) {
  site();
  dbOpen("", "bench");
  auto rec = std::make_unique<DB_USER>();
  for (auto _ : state) {
    if (dbUserOpen(nullptr, "u42", nullptr) != 1 || dbUserGet(rec.get(), 0) != 1) state.SkipWithError("no row");
    dbUserClose();
    benchmark::DoNotOptimize(rec->name[0]);
  }
  dbClose();
}

void BM_RawSqliteOnKeptConnection(benchmark::State& state) {
  std::string path = site() + "data/ziriz.d";
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* ids = nullptr;
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, u8"SELECT rowid FROM \"ユーザー情報\" WHERE \"タイプ\" IS NULL AND \"ユーザー名\" = ? ORDER BY \"よみ\", rowid",
                     -1, &ids, nullptr);
  sqlite3_prepare_v2(db, u8"SELECT * FROM \"ユーザー情報\" WHERE rowid = ?", -1, &row, nullptr);
  char name[100];
  for (auto _ : state) {
    sqlite3_bind_text(ids, 1, "u42", 3, SQLITE_STATIC);
    sqlite3_int64 id = sqlite3_step(ids) == SQLITE_ROW ? sqlite3_column_int64(ids, 0) : 0;
    sqlite3_reset(ids);
    sqlite3_bind_int64(row, 1, id);
    if (sqlite3_step(row) != SQLITE_ROW) state.SkipWithError("no row");
    std::snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(sqlite3_column_text(row, 1)));
    sqlite3_reset(row);
    benchmark::DoNotOptimize(name[0]);
  }
  sqlite3_finalize(ids);
  sqlite3_finalize(row);
  sqlite3_close(db);
}

BENCHMARK(BM_LibraryOpenOnKeptConnection);
BENCHMARK(BM_RawSqliteOnKeptConnection);

}  // namespace

BENCHMARK_MAIN();
