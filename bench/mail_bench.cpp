// Mail through the library against the same work done with raw SQLite calls
// on the same file in the same run: opening a folder of 100,000 messages and
// reading its first 50 rows, appending a message, and posting to a board
// that holds its limit of 1,000 posts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/site.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace {

// Also the test for whether a kept site can be reused. The append benchmarks write to the outbox,
// and so leave this inbox count unchanged.
constexpr int kFolderRows = 100000;
// Must agree with the literal LIMIT 50 in BM_RawSqliteFirst50, which checks its row count against
// this value.
constexpr int kPageRows = 50;
// Must agree with the literal OFFSET 1000 in the raw trim statement.
constexpr int kBoardLimit = 1000;  // the default limit of a board
// The folder names are bound as parameters and not written into the SQL, because the SQL literals
// are UTF-8 while the stored values are in the encoding of these plain literals.
const char* const kInbox = "受信トレイ";   // Shift-JIS: the stored folder value
const char* const kOutbox = "送信トレイ";
const char* const kSent = "送信済みトレイ";

sqlite3* open_raw(const std::string& path) {
  sqlite3* db = nullptr;
  // Without the create flag a missing file aborts the run, so callers must make sure that the
  // database exists first.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_busy_timeout(db, 5000);
  // The setting belongs to the connection and not to the file, so it is made at each open. With it
  // a raw commit waits for the disk, which weighs heavily in the append figures.
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

int count_inbox(const std::string& path) {
  sqlite3* db = open_raw(path);
  sqlite3_stmt* st = nullptr;
  // Stays -1 if the table cannot be queried, which differs from kFolderRows and makes site()
  // rebuild.
  int n = -1;
  if (sqlite3_prepare_v2(db, u8"SELECT count(*) FROM \"メール\" WHERE \"フォルダー\" = ?", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// Fills an inbox with typical messages in one transaction.
void fill_inbox(const std::string& path, int rows = kFolderRows) {
  sqlite3* db = open_raw(path);
  // Without the surrounding transaction each of the 100,000 inserts would be a synced commit.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  const char* sql =
      u8"INSERT INTO \"メール\" (\"コメント元ID\", \"タイトル\", \"メッセージ\", \"送信者名\", \"日付\", \"読出済み\", "
      u8"\"フォルダー\", \"送信者アドレス\", \"TO\", \"ヘッダー\", \"MsgID\", \"キーワードポイント\", \"キーワード数\", "
      u8"\"読出日\") VALUES (0, ?, ?, ?, '2026-04-01 09:30:00', 0, ?, 'jiro@example.jp', 'taro@example.jp', ?, ?, -1, "
      u8"-1, '2026-04-01 09:31:00')";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  // Both outlive the loop, so they can be bound as SQLITE_STATIC without a copy; the title and the
  // message ID are made anew for each row and are bound as SQLITE_TRANSIENT.
  std::string body(1200, 'b'), header(400, 'h');
  for (int i = 0; i < rows; ++i) {
    std::string title = "打合せの件 " + std::to_string(i);
    std::string msgid = "<" + std::to_string(i) + "@example.jp>";
    sqlite3_bind_text(st, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, "Jiro <jiro@example.jp>", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    sqlite3_bind_text(st, 5, header.data(), static_cast<int>(header.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 6, msgid.data(), static_cast<int>(msgid.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A site with the user taro whose inbox holds 100,000 messages, kept in /tmp
// between runs.
const std::string& site() {
  // Built on the first call and kept for the process, so the setup happens before the timed loop
  // of whichever benchmark asks first.
  static std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "ziriz-mail-bench-site").string() + "/";
    std::string db = path + "data/USER/taro/ziriz.u";
    // The existence test has to come first, because count_inbox aborts on a file that cannot be
    // opened.
    if (!std::filesystem::exists(db) || count_inbox(db) != kFolderRows) {
      std::filesystem::remove_all(path);
      if (!ziriz::provision_site(path).empty()) std::abort();
      // The library must point at the new site before dbOpen, or the user and the board would be
      // set up in another folder.
      ziriz::platform::set_library_folder(path);
      dbOpen("", "bench");
      dbUserOpen(nullptr, nullptr, nullptr);
      dbUserAppend("taro", "taro", nullptr, 0, 1);
      dbUserClose();
      // The library calls in this block have to leave both the mailbox and the board's file in
      // place, since fill_inbox opens existing files only.
      if (dbMailOpenID("taro", 0) != 1) std::abort();
      dbBoardGroupOpen();
      dbBoardGroupAppend("news", 1);
      if (dbBoardOpen("news", 0) != 1) std::abort();
      // The library's session ends before raw connections write in bulk to the same files.
      dbClose();
      fill_inbox(db);
      // Fills the board exactly to its limit, so already the first timed post makes 1,001 and has
      // something to move.
      fill_inbox(path + "data/Board/news/ziriz.u", kBoardLimit);
    }
    // Needed for a kept site as well, where the block above was skipped.
    ziriz::platform::set_library_folder(path);
    return path;
  }();
  return dir;
}

// Going through site() guarantees that the database exists before open_raw is called on the path.
std::string taro_db() { return site() + "data/USER/taro/ziriz.u"; }

DB_MAIL g_rec;  // large: not on the stack

void BM_LibraryOpenFolderFirst50(benchmark::State& state) {
  site();
  dbOpen("taro", "bench");
  // The session is opened outside the loop; each pass pays for a new folder cursor, 50 reads and
  // the close.
  for (auto _ : state) {
    if (dbMailOpen("taro", kInbox, nullptr, nullptr) != 1) state.SkipWithError("not open");
    for (int i = 0; i < kPageRows; ++i)
      if (dbMailGet(&g_rec, 1) != 1) state.SkipWithError("short folder");
    dbMailClose();
    benchmark::DoNotOptimize(g_rec);
  }
  dbClose();
}

// Column `i` into a record field, cut to the field's width and terminated.
template <std::size_t N>
void copy_text(sqlite3_stmt* st, int i, char (&field)[N]) {
  const void* p = sqlite3_column_blob(st, i);
  // The length is cut to N - 1 to leave room for the terminator: 10 stored bytes in a field of 8
  // become 7 bytes and a NUL. A NULL column becomes an empty string.
  std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
  if (n > N - 1) n = N - 1;
  if (n > 0) std::memcpy(field, p, n);
  field[n] = '\0';
}

// A stored "YYYY-MM-DD HH:MM:SS" into broken-down time (all -1 without value).
void copy_date(sqlite3_stmt* st, int i, DB_TM& t) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  int y = -1, mo = -1, d = -1, h = -1, mi = -1, se = -1;
  // All six numbers must be read. A shorter text such as "2026-04-01" has already set three of
  // them, so every value goes back to -1 and no half-filled date results.
  if (text == nullptr || std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
    y = mo = d = h = mi = se = -1;
  // Months count from 0 and years from 1900, so "2026-04-01 09:30:00" becomes {0, 30, 9, 1, 3,
  // 126}. The tests keep a missing value at -1, where plain subtraction would give -2 and -1901.
  t = DB_TM{se, mi, h, d, mo < 0 ? -1 : mo - 1, y < 0 ? -1 : y - 1900, 0, 0, 0};
}

void BM_RawSqliteFirst50(benchmark::State& state) {
  sqlite3* db = open_raw(taro_db());
  sqlite3_stmt* st = nullptr;
  const char* sql =
      u8"SELECT \"ID\", \"コメント元ID\", \"タイトル\", \"メッセージ\", \"送信者名\", \"日付\", \"読出済み\", \"フォルダー\", "
      u8"\"送信者アドレス\", \"BCC\", \"CC\", \"TO\", \"ヘッダー\", \"MsgID\", \"キーワードポイント\", \"キーワード数\", \"読出日\" "
      u8"FROM \"メール\" WHERE \"フォルダー\" = ? ORDER BY \"ID\" LIMIT 50";
  // Prepared once outside the loop, so the passes measure binding, stepping and copying but not
  // parsing.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    int rows = 0;
    // The column numbers are the positions in the SELECT list above, 0 for ID to 16 for 読出日, and
    // must change together with it.
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Every field of the record, as the library's Get fills it.
      g_rec.id = sqlite3_column_int(st, 0);
      g_rec.commentSourceId = sqlite3_column_int(st, 1);
      copy_text(st, 2, g_rec.title);
      copy_text(st, 3, g_rec.message);
      copy_text(st, 4, g_rec.senderName);
      copy_date(st, 5, g_rec.date);
      g_rec.read = sqlite3_column_int(st, 6);
      copy_text(st, 7, g_rec.folder);
      copy_text(st, 8, g_rec.senderAddress);
      copy_text(st, 9, g_rec.bcc);
      copy_text(st, 10, g_rec.cc);
      copy_text(st, 11, g_rec.to);
      copy_text(st, 12, g_rec.header);
      copy_text(st, 13, g_rec.msgId);
      g_rec.keywordPoints = sqlite3_column_int(st, 14);
      g_rec.keywordCount = sqlite3_column_int(st, 15);
      copy_date(st, 16, g_rec.readDate);
      ++rows;
    }
    // A statement must be reset before it can be bound again at the top of the next pass.
    sqlite3_reset(st);
    if (rows != kPageRows) state.SkipWithError("short folder");
    benchmark::DoNotOptimize(g_rec);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Not a goal, a floor: what any open costs that gathers every ID of the
// folder at once (the keyset of a dynaset taken eagerly).
void BM_RawSqliteAllIds(benchmark::State& state) {
  sqlite3* db = open_raw(taro_db());
  sqlite3_stmt* st = nullptr;
  const char* sql = u8"SELECT \"ID\" FROM \"メール\" WHERE \"フォルダー\" = ? ORDER BY \"ID\"";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    // Holds the last ID only so that the walk has a result to hand to DoNotOptimize; without a
    // LIMIT the loop steps through all 100,000 rows.
    int64_t last = 0;
    while (sqlite3_step(st) == SQLITE_ROW) last = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    benchmark::DoNotOptimize(last);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Built once and shared by both append benchmarks, so the library and raw SQLite store the same
// texts.
DB_MAIL& outgoing() {
  static DB_MAIL rec = [] {
    DB_MAIL r;
    // The zero fill also terminates the texts: the memset calls below write no NUL, so strlen
    // finds 1200 and 400 only because the bytes after them are zero.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.folder, sizeof r.folder, "%s", kOutbox);
    std::snprintf(r.title, sizeof r.title, "%s", "会議室の予約について");
    std::snprintf(r.senderName, sizeof r.senderName, "Taro <taro@example.jp>");
    std::snprintf(r.to, sizeof r.to, "jiro@example.jp");
    std::memset(r.message, 'b', 1200);
    std::memset(r.header, 'h', 400);
    // 2026-04-01 09:30:00, the same moment that the raw insert carries as a literal.
    r.date = DB_TM{0, 30, 9, 1, 3, 126, 0, 0, 0};
    return r;
  }();
  return rec;
}

void BM_LibraryAppend(benchmark::State& state) {
  site();
  dbOpen("taro", "bench");
  // The outbox is opened once, so the loop times the appends alone. The messages stay in the file,
  // and the outbox grows from run to run.
  if (dbMailOpen("taro", kOutbox, nullptr, nullptr) != 1) state.SkipWithError("not open");
  for (auto _ : state)
    if (dbMailAppend(&outgoing()) <= 0) state.SkipWithError("not stored");
  dbClose();
}

void BM_RawSqliteAppend(benchmark::State& state) {
  sqlite3* db = open_raw(taro_db());
  sqlite3_stmt* st = nullptr;
  const char* sql =
      u8"INSERT INTO \"メール\" (\"コメント元ID\", \"フォルダー\", \"タイトル\", \"送信者アドレス\", \"送信者名\", \"日付\", "
      u8"\"メッセージ\", \"読出済み\", \"キーワード数\", \"キーワードポイント\", \"ヘッダー\", \"TO\", \"CC\", \"BCC\", \"MsgID\", "
      u8"\"読出日\") VALUES (0, ?, ?, NULL, ?, '2026-04-01 09:30:00', ?, 0, -1, -1, ?, ?, NULL, NULL, NULL, "
      u8"'2026-04-01 09:31:00')";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
  // A reference to the static record, whose buffers stay valid and unchanged during the loop, as
  // the SQLITE_STATIC bindings need.
  const DB_MAIL& r = outgoing();
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, r.folder, static_cast<int>(std::strlen(r.folder)), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, r.title, static_cast<int>(std::strlen(r.title)), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, r.senderName, static_cast<int>(std::strlen(r.senderName)), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, r.message, static_cast<int>(std::strlen(r.message)), SQLITE_STATIC);
    sqlite3_bind_text(st, 5, r.header, static_cast<int>(std::strlen(r.header)), SQLITE_STATIC);
    sqlite3_bind_text(st, 6, r.to, static_cast<int>(std::strlen(r.to)), SQLITE_STATIC);
    // With no open transaction, each insert commits by itself, and its sync is part of the time
    // measured.
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("not stored");
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A post to a full board: the post and the move of its oldest post to
// "消去待ち" as one unit.
void BM_LibraryBoardPostToFullBoard(benchmark::State& state) {
  site();
  dbOpen("taro", "bench");
  static DB_BOARD post;
  // Clears the static record on each call, so fields not set below are zero and the texts end with
  // a NUL.
  std::memset(&post, 0, sizeof post);
  std::snprintf(post.title, sizeof post.title, "%s", "年末の大掃除");
  std::snprintf(post.senderName, sizeof post.senderName, "hanako");
  std::memset(post.message, 'b', 1200);
  if (dbBoardOpen("news", 0) != 1) state.SkipWithError("not open");
  for (auto _ : state)
    if (dbBoardAppend(&post) != 1) state.SkipWithError("not stored");
  dbClose();
}

void BM_RawSqliteBoardPostToFullBoard(benchmark::State& state) {
  sqlite3* db = open_raw(site() + "data/Board/news/ziriz.u");
  sqlite3_stmt* add = nullptr;
  sqlite3_stmt* trim = nullptr;
  const char* add_sql =
      u8"INSERT INTO \"メール\" (\"コメント元ID\", \"タイトル\", \"送信者名\", \"日付\", \"メッセージ\", \"キーワード数\", "
      u8"\"キーワードポイント\", \"フォルダー\", \"読出日\") VALUES (0, ?, 'hanako', '2026-04-01 09:30:00', ?, -1, -1, ?, "
      u8"'2026-04-01 09:31:00')";
  // Orders the posts newest first, skips 1,000 and takes all the rest, as LIMIT -1 means no limit.
  // With 1,001 posts that is just the oldest one. Parameter 1 is the folder to move to, and 2 to 4
  // are the folders that count towards the limit.
  const char* trim_sql =
      u8"UPDATE \"メール\" SET \"フォルダー\" = ? WHERE \"ID\" IN (SELECT \"ID\" FROM \"メール\" WHERE \"フォルダー\" "
      u8"IN (?, ?, ?) ORDER BY \"ID\" DESC LIMIT -1 OFFSET 1000)";
  if (sqlite3_prepare_v2(db, add_sql, -1, &add, nullptr) != SQLITE_OK) std::abort();
  if (sqlite3_prepare_v2(db, trim_sql, -1, &trim, nullptr) != SQLITE_OK) std::abort();
  // Must not be one of the three counted folders: a moved post leaves the count, which brings the
  // board back to 1,000 before the next pass.
  const char* erasure = "消去待ち";
  std::string title = "年末の大掃除", body(1200, 'b');
  for (auto _ : state) {
    // Takes the write lock at the start, so the insert and the trim run under one lock, and the
    // single COMMIT below makes both visible together with one commit's cost.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(add, 1, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
    sqlite3_bind_text(add, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_bind_text(add, 3, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    if (sqlite3_step(add) != SQLITE_DONE) state.SkipWithError("not stored");
    sqlite3_reset(add);
    sqlite3_bind_text(trim, 1, erasure, static_cast<int>(std::strlen(erasure)), SQLITE_STATIC);
    // The board's folder set is three folders, as the library must trim it.
    sqlite3_bind_text(trim, 2, kInbox, static_cast<int>(std::strlen(kInbox)), SQLITE_STATIC);
    sqlite3_bind_text(trim, 3, kOutbox, static_cast<int>(std::strlen(kOutbox)), SQLITE_STATIC);
    sqlite3_bind_text(trim, 4, kSent, static_cast<int>(std::strlen(kSent)), SQLITE_STATIC);
    if (sqlite3_step(trim) != SQLITE_DONE) state.SkipWithError("not trimmed");
    // Resetting the finished update leaves no statement active at the COMMIT and allows the
    // bindings of the next pass.
    sqlite3_reset(trim);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(add);
  sqlite3_finalize(trim);
  sqlite3_close(db);
}

// The benchmarks share one kept site. Appends go to the outbox and posts to the board's own file,
// so the order of these lines does not change how many inbox rows the folder reads find.
BENCHMARK(BM_RawSqliteFirst50);
BENCHMARK(BM_LibraryOpenFolderFirst50);
BENCHMARK(BM_RawSqliteAllIds);
BENCHMARK(BM_RawSqliteAppend);
BENCHMARK(BM_LibraryAppend);
BENCHMARK(BM_RawSqliteBoardPostToFullBoard);
BENCHMARK(BM_LibraryBoardPostToFullBoard);

}  // namespace

BENCHMARK_MAIN();
