// One kana row of a user's address book view, listed through the library and
// by raw SQLite on the same file, at 10^3 and 10^5 entries.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/site.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace {

// Both bounds are single bytes in the same half-width form that fill() writes to よみ, which lets
// them be compared directly with the start of a stored reading.
constexpr char kFrom = '\xB6';  // ｶ
constexpr char kTo = '\xBA';    // ｺ: readings from ｶ up to those that begin with ｺ
// One of the owners that fill() draws (user0 to user49), so the viewer has private entries too.
// About 10% ownerless, 10% common, 10% public and 70%/50 = 1.4% own entries are visible, 31.4% in
// all; five of the 45 first kana fall in the range, which leaves roughly 35 rows of 1,000 and
// 3,500 of 100,000.
constexpr const char* kViewer = "user7";

// Each size has a folder of its own, so switching sizes does not force a rebuild. The trailing
// slash is part of the result because callers append "data/ziriz.d" directly.
std::string site_path(int64_t entries) {
  return (std::filesystem::temp_directory_path() / ("ziriz-address-bench-" + std::to_string(entries))).string() + "/";
}

// Gives -1 when the file or the table cannot be read. That never equals a requested size, so
// site() takes it as a reason to rebuild.
int64_t count_entries(const std::string& db_path) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  // Read-only and without the create flag: a missing file fails here instead of leaving an empty
  // database behind.
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, u8"SELECT count(*) FROM \"アドレス帳\"", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  // SQLite usually hands back a handle even when the open fails, so the close stands outside the
  // success branch; closing a null handle does nothing.
  sqlite3_close(db);
  return n;
}

// Entries as an office keeps them: readings in single-byte form beginning
// with any kana (some voiced), owners spread over 50 users with a tenth of
// the entries public, a tenth ownerless and a tenth common, and a few
// filled-in fields beside the names.
void fill(const std::string& db_path, int64_t entries) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  // One transaction around all rows; otherwise each insert would be a commit of its own, far too
  // slow at 10^5 rows.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  const char* insert =
      u8"INSERT INTO \"アドレス帳\" (\"タイトル\", \"会社名\", \"所有者\", \"グループ名\", \"よみ\", \"会社電話番号1\", "
      u8"\"会社電子メール\", \"会社番地\", \"性\", \"姓よみ\", \"名\", \"名よみ\", \"備考\", \"レベル\", \"公開\") "
      u8"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  if (sqlite3_prepare_v2(db, insert, -1, &st, nullptr) != SQLITE_OK) std::abort();
  // The fixed seed makes a rebuilt site hold the same entries as the one before. Adding, removing
  // or reordering calls of next() changes all the data that follows.
  uint64_t seed = 12345;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are used because the low bits of a generator modulo 2^64 repeat with short
    // periods. The result lies in 0 to n-1, and n must not be 0.
    return (seed >> 33) % n;
  };
  auto text = [&](int column, const std::string& value) {
    // Most callers pass a temporary string that is gone before sqlite3_step runs, so SQLite has to
    // take its own copy.
    sqlite3_bind_text(st, column, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  };
  for (int64_t i = 0; i < entries; ++i) {
    // A surname reading of 2 to 4 kana from ｱ (B1) to ﾝ (DD), a given name of 2 or 3.
    auto kana = [&](std::size_t length) {
      std::string r;
      for (std::size_t k = 0; k < length; ++k) {
        // next(45) gives 0 to 44, hence bytes B1 to DD. The voiced mark DE lies just past that
        // range and so can never begin a reading; as it is added on top, `length` counts kana and
        // not bytes.
        r.push_back(static_cast<char>(0xB1 + next(45)));
        if (next(8) == 0) r.push_back('\xDE');  // a voiced mark
      }
      return r;
    };
    std::string surname_reading = kana(2 + next(3)), given_reading = kana(2 + next(2));
    std::string surname = "姓" + std::to_string(i), given = "名" + std::to_string(i % 1000);
    text(1, surname + " " + given);
    text(2, "株式会社" + std::to_string(i % 5000));
    // Drawn once and used twice, for the owner here and for the public flag below: 0 is ownerless,
    // 1 common, 2 a user's public entry, and 3 to 9 a user's private one.
    uint64_t kind = next(10);
    if (kind == 0) {
      // The null must be bound explicitly, since sqlite3_reset keeps bindings and the previous
      // row's owner would otherwise be stored again.
      sqlite3_bind_null(st, 3);
    } else if (kind == 1) {
      text(3, "_Common_");
    } else {
      text(3, "user" + std::to_string(next(50)));
    }
    text(4, "グループ" + std::to_string(next(20)));
    text(5, surname_reading + " " + given_reading);
    text(6, "03-" + std::to_string(1000 + next(9000)) + "-" + std::to_string(1000 + next(9000)));
    text(7, "person" + std::to_string(i) + "@example.co.jp");
    text(8, "千代田区丸の内" + std::to_string(1 + next(9)) + "-" + std::to_string(1 + next(30)));
    text(9, surname);
    text(10, surname_reading);
    text(11, given);
    text(12, given_reading);
    text(13, "打ち合わせは毎月第二火曜日。連絡はメールで。");
    sqlite3_bind_int(st, 14, static_cast<int>(next(5)));
    sqlite3_bind_int(st, 15, kind == 2 ? 1 : 0);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  // The statement has to be finalized before sqlite3_close, which refuses to close a connection
  // that still has statements.
  sqlite3_finalize(st);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

// The site with `entries` address entries, made once and kept in /tmp.
const std::string& site(int64_t entries) {
  // Remembers the one site the library is pointed at. The framework may call a benchmark function
  // several times while it settles the iteration count, and those calls return at once. The
  // reference shows the new path after a call with another size.
  static std::string current;
  static int64_t current_entries = -1;
  if (current_entries == entries) return current;
  std::string path = site_path(entries);
  // A kept site is reused only if its count matches exactly, so a run that stopped before the
  // commit in fill() leads to a fresh build.
  if (count_entries(path + "data/ziriz.d") != entries) {
    std::filesystem::remove_all(path);
    if (!ziriz::provision_site(path).empty()) std::abort();
    fill(path + "data/ziriz.d", entries);
  }
  // The session on the previous site ends before the folder changes, and the new one opens only
  // after the folder is set.
  dbClose();
  ziriz::platform::set_library_folder(path);
  dbOpen(kViewer, "address_bench");
  current = path;
  current_entries = entries;
  return current;
}

void BM_LibraryKanaRow(benchmark::State& state) {
  site(state.range(0));
  static DB_ADDRESS rec;
  int64_t rows = 0;
  for (auto _ : state) {
    // Reset in each pass, so the counter reports the rows of one listing and not the sum over all
    // passes.
    rows = 0;
    if (dbAddressOpen(kViewer, 0, nullptr, kFrom, kTo) != 1) state.SkipWithError("not open");
    while (dbAddressGet(&rec, 1)) ++rows;
    dbAddressClose();
    benchmark::DoNotOptimize(rec);
  }
  state.counters["rows"] = static_cast<double>(rows);
  // The rate divides the rows of all passes by the time, and the inversion turns that into time
  // per row: 35 rows in 1,000 passes taking 0.07 s give 2 µs.
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Copies column `i` of the current row into a record field, cut and
// terminated as the library's Get does.
template <std::size_t N>
void copy_column(sqlite3_stmt* st, int i, char (&field)[N]) {
  // Reading the column as a blob takes the stored bytes without a text conversion. A NULL column
  // gives a null pointer and length 0, which skips the memcpy and leaves an empty string.
  const void* p = sqlite3_column_blob(st, i);
  std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
  if (n > N - 1) n = N - 1;
  if (n > 0) std::memcpy(field, p, n);
  field[n] = '\0';
}

void BM_RawSqliteKanaRow(benchmark::State& state) {
  std::string path = site(state.range(0)) + "data/ziriz.d";
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  const char* select =
      u8"SELECT \"ID\", \"タイトル\", \"会社名\", \"所有者\", \"グループ名\", \"よみ\", \"会社FAX1\", \"会社FAX2\", "
      u8"\"会社ホームページ\", \"会社市町村\", \"会社電子メール\", \"会社電話番号1\", \"会社電話番号2\", \"会社都道府県\", "
      u8"\"会社番地\", \"会社郵便番号\", \"自宅FAX\", \"自宅ホームページ\", \"自宅携帯電話\", \"自宅電子メール\", "
      u8"\"自宅電話番号1\", \"自宅電話番号2\", \"自宅市町村\", \"自宅都道府県\", \"自宅番地\", \"自宅郵便番号\", \"姓よみ\", "
      u8"\"性\", \"備考\", \"名\", \"名よみ\", \"レベル\", \"公開\" FROM \"アドレス帳\" "
      u8"WHERE (\"所有者\" = ?1 OR \"所有者\" IS NULL OR \"所有者\" = '_Common_' OR \"公開\" = 1) "
      u8"AND \"よみ\" >= ?2 AND \"よみ\" < ?3 ORDER BY \"よみ\"";
  if (sqlite3_prepare_v2(db, select, -1, &st, nullptr) != SQLITE_OK) state.SkipWithError(sqlite3_errmsg(db));
  static DB_ADDRESS rec;
  // The upper bound is exclusive and one above kTo: BA + 1 = BB. Each reading that begins with ｺ
  // sorts below it, whatever follows, while a plain <= BA would keep only the single-byte reading
  // ｺ.
  const char from[] = {kFrom, '\0'}, below[] = {static_cast<char>(kTo + 1), '\0'};
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    sqlite3_bind_text(st, 1, kViewer, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, from, 1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, below, 1, SQLITE_STATIC);
    // The column numbers follow the order of the SELECT list, from 0 for ID to 32 for 公開; a change
    // in the list must be carried through here.
    while (sqlite3_step(st) == SQLITE_ROW) {
      rec.id = sqlite3_column_int(st, 0);
      copy_column(st, 1, rec.title);
      copy_column(st, 2, rec.company);
      copy_column(st, 3, rec.owner);
      copy_column(st, 4, rec.group);
      copy_column(st, 5, rec.reading);
      copy_column(st, 6, rec.companyFax1);
      copy_column(st, 7, rec.companyFax2);
      copy_column(st, 8, rec.companyHomePage);
      copy_column(st, 9, rec.companyCity);
      copy_column(st, 10, rec.companyMail);
      copy_column(st, 11, rec.companyPhone1);
      copy_column(st, 12, rec.companyPhone2);
      copy_column(st, 13, rec.companyPrefecture);
      copy_column(st, 14, rec.companyStreet);
      copy_column(st, 15, rec.companyPostcode);
      copy_column(st, 16, rec.homeFax);
      copy_column(st, 17, rec.homePage);
      copy_column(st, 18, rec.mobilePhone);
      copy_column(st, 19, rec.homeMail);
      copy_column(st, 20, rec.homePhone1);
      copy_column(st, 21, rec.homePhone2);
      copy_column(st, 22, rec.homeCity);
      copy_column(st, 23, rec.homePrefecture);
      copy_column(st, 24, rec.homeStreet);
      copy_column(st, 25, rec.homePostcode);
      copy_column(st, 26, rec.surnameReading);
      copy_column(st, 27, rec.surname);
      copy_column(st, 28, rec.remarks);
      copy_column(st, 29, rec.givenName);
      copy_column(st, 30, rec.givenNameReading);
      rec.level = sqlite3_column_int(st, 31);
      rec.isPublic = sqlite3_column_int(st, 32) != 0;
      ++rows;
    }
    // Ends the read and makes the statement ready for new bindings in the next pass.
    sqlite3_reset(st);
    benchmark::DoNotOptimize(rec);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RawSqliteKanaRow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryKanaRow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
