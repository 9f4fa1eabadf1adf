// One request cycle through the library against the same work done with raw
// SQLite calls: open the SharedDatabase, read the settings row, close.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/library_path.h"
#include "frame/site.h"
#include "ziriz.h"

namespace {

// Times open, read and close cycles through the library, and the settings read again through
// SQLite's C API. The first call of site() builds a fresh site in the temporary folder; later
// calls return the same path. Each benchmark calls it before its timed loop, which keeps the
// building out of the measurement. The loops read back what was stored there: the settings row or
// taro's memo.
const std::string& site() {
  static std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "ziriz-bench-site").string() + "/";
    // Clears what an earlier run left, so the user and memo are not appended to an old site.
    std::filesystem::remove_all(path);
    if (!ziriz::provision_site(path).empty()) std::abort();
    ziriz::platform::set_library_folder(path);
    dbOpen("", "bench");
    dbSystemOpen();
    DB_SYSTEM s{};
    std::snprintf(s.pop3Server, sizeof s.pop3Server, "pop.example.jp");
    std::snprintf(s.smtpServer, sizeof s.smtpServer, "smtp.example.jp");
    dbSystemUpdate(&s);
    dbUserOpen(nullptr, nullptr, "*");
    dbUserAppend("taro", "ﾀﾛｳ", nullptr, 0, 1);
    static DB_MEMO memo{};
    std::snprintf(memo.title, sizeof memo.title, "memo");
    dbMemoOpen("taro", 0);
    dbMemoAppend(&memo);
    dbClose();
    return path;
  }();
  return dir;
}

void BM_LibraryCycle(benchmark::State& state) {
  site();
  DB_SYSTEM rec;
  for (auto _ : state) {
    dbOpen("taro", "bench");
    dbSystemOpen();
    // SkipWithError marks the run as failed but does not return, so the closing calls below still
    // run.
    if (dbSystemGet(&rec) != 1) state.SkipWithError("no row");
    dbSystemClose();
    dbClose();
    benchmark::DoNotOptimize(rec);
  }
}

// A request that reads a user's personal data: the owner test, the
// PersonalDatabase found below the data folder, one row.
void BM_LibraryPersonalCycle(benchmark::State& state) {
  site();
  static DB_MEMO rec;
  for (auto _ : state) {
    dbOpen("taro", "bench");
    // The || keeps dbMemoGet from running when the open did not give 1.
    if (dbMemoOpen("taro", 0) != 1 || dbMemoGet(&rec, 0) != 1) state.SkipWithError("no memo");
    dbMemoClose();
    dbClose();
    benchmark::DoNotOptimize(rec);
  }
}

void BM_RawSqliteCycle(benchmark::State& state) {
  std::string path = site() + "data/ziriz.d";
  char pop3[256], smtp[256];
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, u8"SELECT \"POP3アドレス\", \"SMTPアドレス\" FROM \"システム\"", -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    // Copied out before the finalize, which ends the life of the column text pointers.
    std::snprintf(pop3, sizeof pop3, "%s", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    std::snprintf(smtp, sizeof smtp, "%s", reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    // Finalize comes before close: sqlite3_close refuses with SQLITE_BUSY while a statement is
    // left, and the connection would stay open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(pop3);
    benchmark::DoNotOptimize(smtp);
  }
}

BENCHMARK(BM_RawSqliteCycle);
BENCHMARK(BM_LibraryCycle);
BENCHMARK(BM_LibraryPersonalCycle);

}  // namespace

BENCHMARK_MAIN();
