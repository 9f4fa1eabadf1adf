// The store at office scale: each case through the library beside the same
// work done with raw SQLite on the same file, at 10^3, 10^4 and 10^5 users.
//
//   Lookup      one user found by name inside a request (open, first row)
//   List        every ordinary user in reading order, whole rows (per row)
//   OpenFirst   that listing's open and its first row
//   Group       the listing narrowed to one organisation group
//   Cycle       a whole request finding one user: open, lookup, close
//
// Fixtures are built once through raw SQLite (one transaction, prepared
// inserts) into /tmp/ziriz-scale-<n>/ and kept between runs. At the end the
// ratio library / raw of every pair is printed (the median when run with
// --benchmark_repetitions). Suggested:
//   store_scale_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "frame/site.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace {

constexpr int kFixtureVersion = 1;
constexpr const char* kUserTable = u8"ユーザー情報";

// ---- fixtures ------------------------------------------------------------------

struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
};

// A romaji name, lower case, unique by its number.
std::string user_name(int i) {
  static const char* family[] = {"sato", "suzuki", "takahashi", "tanaka", "watanabe", "ito", "yamamoto", "nakamura"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%06d", family[i % 8], i);
  return buf;
}

// A reading of three to six hiragana (Shift-JIS 82 9F .. 82 F1).
std::string reading(Lcg& r) {
  std::string s;
  int n = 3 + static_cast<int>(r.next() % 4);
  for (int k = 0; k < n; ++k) {
    s += static_cast<char>(0x82);
    s += static_cast<char>(0x9F + r.next() % 0x53);
  }
  return s;
}

// Every tenth user is in 営業, every tenth in 第一営業 (which the filter 営業
// also finds), the others in 総務.
std::string groups_of(int i) {
  switch (i % 10) {
    case 0: return "営業\r\n";
    case 1: return "総務\r\n第一営業\r\n";
    default: return "総務\r\n";
  }
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

const std::string& site(int users) {
  static std::map<int, std::string> sites;
  auto it = sites.find(users);
  if (it != sites.end()) return it->second;
  std::string dir = "/tmp/ziriz-scale-v" + std::to_string(kFixtureVersion) + "-" + std::to_string(users) + "/";
  if (!std::filesystem::exists(dir + "ready")) {
    std::filesystem::remove_all(dir);
    if (!ziriz::provision_site(dir).empty()) std::abort();
    sqlite3* db = nullptr;
    sqlite3_open((dir + "data/ziriz.d").c_str(), &db);
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("INSERT INTO \"") + kUserTable +
                      u8"\" (\"ユーザー名\", \"よみ\", \"管理者\", \"レベル\", \"グループ\", \"署名1\", \"メモ\", "
                      u8"\"外出メモ\", \"タイプ\", \"Fromアドレス\", \"スケジュール通知\") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
    Lcg r{static_cast<uint64_t>(users)};
    std::string signature(180, 'x'), memo(300, 'm');
    for (int i = 0; i < users; ++i) {
      std::string name = user_name(i), read = reading(r), groups = groups_of(i), from = name + "@example.jp";
      sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, read.data(), static_cast<int>(read.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, i % 50 == 0);
      sqlite3_bind_int(st, 4, i % 5);
      sqlite3_bind_text(st, 5, groups.data(), static_cast<int>(groups.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 6, signature.data(), static_cast<int>(signature.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 7, memo.data(), static_cast<int>(memo.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 8, "会議中", -1, SQLITE_STATIC);
      if (i % 100 == 99)
        sqlite3_bind_text(st, 9, "掲示板", -1, SQLITE_STATIC);
      else
        sqlite3_bind_null(st, 9);
      sqlite3_bind_text(st, 10, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 11, 1);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (!exec(db, "COMMIT")) std::abort();
    sqlite3_close(db);
    std::FILE* f = std::fopen((dir + "ready").c_str(), "w");
    std::fclose(f);
  }
  return sites.emplace(users, dir).first->second;
}

// The name of the k-th looked-up user: spread over the table.
std::string probe_name(int users, int k) {
  int i = static_cast<int>((k * 7919LL) % users);
  if (i % 100 == 99) --i;  // a board, not a user
  return user_name(i);
}

// ---- the library side ----------------------------------------------------------

// Points the library at the fixture of `users` for one benchmark.
class LibrarySite {
 public:
  explicit LibrarySite(int users) {
    dbClose();
    ziriz::platform::set_library_folder(site(users));
    dbOpen("", "bench");
  }
  ~LibrarySite() { dbClose(); }
};

DB_USER* user_record() {
  static DB_USER* rec = new DB_USER;
  return rec;
}

// ---- the raw side --------------------------------------------------------------

// The columns of a user row in DB_USER's field order, as the raw side reads them.
const char* kUserColumns =
    u8"\"ユーザー名\", \"よみ\", \"グループ\", \"管理者\", \"レベル\", \"パスワード\", \"ログイン\", \"状態\", "
    u8"\"外出先\", \"連絡\", \"外出メモ\", \"戻り予定時間\", \"戻り予定時刻\", \"POP3ID\", \"POP3Password\", "
    u8"\"POP3アドレス\", \"SMTPアドレス\", \"Fromアドレス\", \"送信先アドレス\", \"スケジュール通知\", "
    u8"\"携帯メール\", \"署名1\", \"署名2\", \"メモ\", \"タイプ\"";

template <std::size_t N>
void copy_text(sqlite3_stmt* st, int column, char (&field)[N]) {
  const unsigned char* p = sqlite3_column_text(st, column);
  std::size_t n = p == nullptr ? 0 : std::min<std::size_t>(N - 1, static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
  if (n != 0) std::memcpy(field, p, n);
  field[n] = '\0';
}

// A row of kUserColumns into the record, as a raw program would copy it.
void fill_raw(sqlite3_stmt* st, DB_USER& u) {
  copy_text(st, 0, u.name);
  copy_text(st, 1, u.reading);
  copy_text(st, 2, u.groups[0]);
  u.admin = sqlite3_column_int(st, 3);
  u.level = sqlite3_column_int(st, 4);
  copy_text(st, 5, u.password);
  copy_text(st, 6, u.login);
  copy_text(st, 7, u.state);
  copy_text(st, 8, u.destination);
  copy_text(st, 9, u.contact);
  copy_text(st, 10, u.outMemo);
  u.returnTime = sqlite3_column_int(st, 11);
  char when[32];
  copy_text(st, 12, when);
  copy_text(st, 13, u.pop3Id);
  copy_text(st, 14, u.pop3Password);
  copy_text(st, 15, u.pop3Server);
  copy_text(st, 16, u.smtpServer);
  copy_text(st, 17, u.fromAddress);
  copy_text(st, 18, u.sendToAddress);
  u.scheduleNotice = sqlite3_column_int(st, 19);
  copy_text(st, 20, u.mobileMail);
  copy_text(st, 21, u.signature1);
  copy_text(st, 22, u.signature2);
  copy_text(st, 23, u.memo);
  copy_text(st, 24, u.type);
}

class RawDb {
 public:
  explicit RawDb(int users) {
    sqlite3_open_v2((site(users) + "data/ziriz.d").c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 10000);
  }
  ~RawDb() {
    for (auto* st : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  sqlite3* db() { return db_; }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::cerr << sqlite3_errmsg(db_) << "\n";
      std::abort();
    }
    statements_.push_back(st);
    return st;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

std::string user_select(const char* where) {
  return std::string("SELECT ") + kUserColumns + " FROM \"" + kUserTable + "\" WHERE " + where +
         u8" ORDER BY \"よみ\", rowid";
}

// ---- the cases -----------------------------------------------------------------

void Lib_Lookup(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  LibrarySite lib(users);
  int k = 0;
  for (auto _ : state) {
    std::string name = probe_name(users, k++);
    if (dbUserOpen(nullptr, name.c_str(), nullptr) != 1 || dbUserGet(user_record(), 0) != 1)
      state.SkipWithError("not found");
    dbUserClose();
  }
}

void Raw_Lookup(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  RawDb raw(users);
  sqlite3_stmt* st = raw.prepare(user_select(u8"\"タイプ\" IS NULL AND \"ユーザー名\" = ?"));
  int k = 0;
  for (auto _ : state) {
    std::string name = probe_name(users, k++);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("not found");
    fill_raw(st, *user_record());
    sqlite3_reset(st);
  }
}

void per_row(benchmark::State& state, int64_t rows) {
  state.SetItemsProcessed(rows);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void Lib_List(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  LibrarySite lib(users);
  int64_t rows = 0;
  for (auto _ : state) {
    dbUserOpen(nullptr, nullptr, nullptr);
    while (dbUserGet(user_record(), 1) == 1) ++rows;
    dbUserClose();
  }
  per_row(state, rows);
}

void Raw_List(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  RawDb raw(users);
  sqlite3_stmt* st = raw.prepare(user_select(u8"\"タイプ\" IS NULL"));
  int64_t rows = 0;
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      fill_raw(st, *user_record());
      ++rows;
    }
    sqlite3_reset(st);
  }
  per_row(state, rows);
}

void Lib_OpenFirst(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  LibrarySite lib(users);
  for (auto _ : state) {
    if (dbUserOpen(nullptr, nullptr, nullptr) != 1 || dbUserGet(user_record(), 0) != 1) state.SkipWithError("empty");
    dbUserClose();
  }
}

void Raw_OpenFirst(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  RawDb raw(users);
  sqlite3_stmt* st = raw.prepare(user_select(u8"\"タイプ\" IS NULL"));
  for (auto _ : state) {
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("empty");
    fill_raw(st, *user_record());
    sqlite3_reset(st);
  }
}

void Lib_Group(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  LibrarySite lib(users);
  int64_t rows = 0;
  for (auto _ : state) {
    dbUserOpen("営業", nullptr, nullptr);
    while (dbUserGet(user_record(), 1) == 1) ++rows;
    dbUserClose();
  }
  per_row(state, rows);
}

void Raw_Group(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  RawDb raw(users);
  // Whole lines ending in the group, as the library's filter finds them
  // (instr finds byte positions; the fixture has no trail-byte look-alikes).
  sqlite3_stmt* st = raw.prepare(user_select(u8"\"タイプ\" IS NULL AND instr(CAST(\"グループ\" AS BLOB), ?) > 0"));
  std::string key = std::string("営業") + "\r\n";
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      fill_raw(st, *user_record());
      ++rows;
    }
    sqlite3_reset(st);
  }
  per_row(state, rows);
}

void Lib_Cycle(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  { LibrarySite lib(users); }
  int k = 0;
  for (auto _ : state) {
    std::string name = probe_name(users, k++);
    dbOpen("taro", "bench");
    if (dbUserOpen(nullptr, name.c_str(), nullptr) != 1 || dbUserGet(user_record(), 0) != 1)
      state.SkipWithError("not found");
    dbUserClose();
    dbClose();
  }
}

void Raw_Cycle(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  std::string path = site(users) + "data/ziriz.d";
  std::string sql = user_select(u8"\"タイプ\" IS NULL AND \"ユーザー名\" = ?");
  int k = 0;
  for (auto _ : state) {
    std::string name = probe_name(users, k++);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("not found");
    fill_raw(st, *user_record());
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

// ZIRIZ_BENCH_ITERATIONS=N runs every case for exactly N iterations in one
// round (bench/callgrind_ratios.sh subtracts two such runs).
void fixed_iterations(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("ZIRIZ_BENCH_ITERATIONS"); n != nullptr && std::atoll(n) > 0)
    b->Iterations(std::atoll(n));
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Apply(fixed_iterations)
BENCHMARK(Raw_Lookup) SIZES;
BENCHMARK(Lib_Lookup) SIZES;
BENCHMARK(Raw_List) SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(Lib_List) SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(Raw_OpenFirst) SIZES;
BENCHMARK(Lib_OpenFirst) SIZES;
BENCHMARK(Raw_Group) SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(Lib_Group) SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(Raw_Cycle) SIZES;
BENCHMARK(Lib_Cycle) SIZES;

// Console output as usual, then library / raw for every pair (the median of
// the repetitions when there are several).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.str();
      auto& slot = times_[name];
      if (aggregate) {
        slot.median = run.GetAdjustedRealTime();
      } else {
        slot.single = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nlibrary / raw\n");
    for (const auto& [name, t] : times_) {
      if (name.rfind("Lib_", 0) != 0) continue;
      auto raw = times_.find("Raw_" + name.substr(4));
      if (raw == times_.end()) continue;
      double lib = t.median > 0 ? t.median : t.single;
      double base = raw->second.median > 0 ? raw->second.median : raw->second.single;
      std::printf("  %-24s %6.2fx\n", name.substr(4).c_str(), lib / base);
    }
  }

 private:
  struct Times {
    double single = 0, median = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
