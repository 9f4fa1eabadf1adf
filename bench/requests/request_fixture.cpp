// Builds the site that the request benchmarks run on, as an office holds it:
//   request_fixture DIR N
// N sets the size: min(N, 100000) users, messages in taro's inbox and tasks
// (1,000 of each owner; jiro has min(1000, tasks / 10)), and N schedules over
// ten years (a tenth of them with a booked room), with taro's present day
// holding five meetings in five booked rooms and hanako's three. The bulletin
// board "news" holds its limit of 1,000 posts. The users, the board, the
// facilities and the whereabouts are made through the library; the bulk rows
// with raw inserts that fill the folded keys as the store does. No ANALYZE
// runs: an office's file holds no statistics.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "frame/site.h"
#include "platform/library_path.h"
#include "store/collation.h"
#include "ziriz.h"

#include "request_layout.h"

namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "request_fixture: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void need(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "request_fixture: %s failed\n", what);
    std::exit(1);
  }
}

// A prepared insert whose texts are bound with their folded keys where a
// column has one.
struct Insert {
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
  Insert(sqlite3* d, const char* sql) : db(d) { check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql); }
  ~Insert() { sqlite3_finalize(st); }
  void text(int i, const std::string& s) { sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void folded(int i, const std::string& s) { text(i, ziriz::store::fold_text(s)); }
  void number(int i, long long n) { sqlite3_bind_int64(st, i, n); }
  void null(int i) { sqlite3_bind_null(st, i); }
  long long run() {
    check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
    return sqlite3_last_insert_rowid(db);
  }
};

sqlite3* open_db(const std::string& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, path.c_str());
  sqlite3_busy_timeout(db, 10000);
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  return db;
}

void commit_close(sqlite3* db) {
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

std::string minute_text(long long minute) {  // minutes from 2015-01-01 00:00
  std::tm t{};
  t.tm_year = 115;
  t.tm_mday = 1;
  std::time_t when = timegm(&t) + minute * 60;
  std::tm out{};
  gmtime_r(&when, &out);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &out);
  return buf;
}

std::string numbered(const char* pattern, long long i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, i);
  return buf;
}

// The named users, the board, the facilities and hanako's whereabouts,
// through the library.
void library_part() {
  need(dbOpen("", "fixture") == 1, "dbOpen");
  need(dbUserOpen(nullptr, nullptr, nullptr) == 1, "user listing");
  need(dbUserAppend(REQ_MAIL_OWNER, "ﾀﾛｳ", "taro-pass", 0, 1) == 1, "taro");
  need(dbUserAppend(REQ_TASK_OWNER, "ｼﾞﾛｳ", "jiro-pass", 0, 1) == 1, "jiro");
  need(dbUserAppend(REQ_LOOKED_UP, "ﾊﾅｺ", "Hana2001", 0, 2) == 1, "hanako");
  dbUserClose();
  static DB_USER u;
  need(dbUserOpen(nullptr, REQ_LOOKED_UP, nullptr) == 1 && dbUserGet(&u, 0) == 1, "hanako's row");
  dbUserClose();
  std::snprintf(u.groups[0], sizeof u.groups[0], "営業部");
  std::snprintf(u.groups[1], sizeof u.groups[1], "企画室");
  std::snprintf(u.pop3Id, sizeof u.pop3Id, "hanako");
  std::snprintf(u.pop3Password, sizeof u.pop3Password, "Pop3ｾｷｭﾘﾃｨ");
  std::snprintf(u.pop3Server, sizeof u.pop3Server, "pop.example.jp");
  std::snprintf(u.smtpServer, sizeof u.smtpServer, "smtp.example.jp");
  std::snprintf(u.fromAddress, sizeof u.fromAddress, "hanako@example.jp");
  std::snprintf(u.mobileMail, sizeof u.mobileMail, "hanako@mobile.example.jp");
  std::snprintf(u.signature1, sizeof u.signature1, "営業部 山田花子\r\n内線 1234");
  std::snprintf(u.memo, sizeof u.memo, "月曜は在宅勤務");
  u.scheduleNotice = 1;
  need(dbUserOpen(nullptr, nullptr, nullptr) == 1 && dbUserUpdate(REQ_LOOKED_UP, &u) == 1, "hanako's settings");
  dbUserClose();
  static DB_STATUSINFO info;
  std::snprintf(info.state, sizeof info.state, "外出");
  std::snprintf(info.destination, sizeof info.destination, "本社 第三会議室");
  std::snprintf(info.contact, sizeof info.contact, "090-1234-5678");
  std::memset(info.outMemo, 'm', 600);
  info.returnTime = 3;
  info.returnAt = DB_TM{0, 30, 16, 20, 11, 124, 0, 0, 0};
  need(dbStatusInfoSet(REQ_LOOKED_UP, &info) == 1, "whereabouts");

  need(dbBoardGroupOpen() == 1 && dbBoardGroupAppend(REQ_BOARD, 1) == 1, "board");
  dbBoardGroupClose();
  need(dbBoardOpen(REQ_BOARD, 0) == 1, "board's database");
  dbBoardClose();
  need(set_user_info("\\Board\\" REQ_BOARD, "Board\\MaxCount", "1000") == 1, "board's limit");
  need(dbMailOpenID(REQ_MAIL_OWNER, 0) == 1, "taro's database");
  dbMailClose();
  need(dbRoomListOpen() == 1, "facility list");
  for (int i = 0; i < REQ_FACILITIES; ++i) need(dbRoomListAppend(numbered("会議室%02lld", i).c_str(), 1) == 1, "facility");
  dbRoomListClose();
  dbClose();
}

void fill_users(const std::string& shared, long long n) {
  sqlite3* db = open_db(shared);
  Insert add(db, u8"INSERT INTO ユーザー情報 (ユーザー名, よみ, パスワード, レベル, 管理者, グループ, \"ユーザー名~fold\", "
                 u8"\"よみ~fold\") VALUES (?1, ?2, ?3, 1, 0, ?4, ?5, ?6)");
  for (long long i = 0; i < n - 3; ++i) {
    std::string name = numbered("user%06lld", i), reading = numbered("ﾕｰｻﾞｰ%06lld", i);
    add.text(1, name);
    add.text(2, reading);
    add.text(3, "");
    add.text(4, "営業部\r\n");
    add.folded(5, name);
    add.folded(6, reading);
    add.run();
  }
  commit_close(db);
}

void fill_mail(const std::string& path, long long n, bool board) {
  sqlite3* db = open_db(path);
  Insert add(db, u8"INSERT INTO メール (コメント元ID, タイトル, メッセージ, 送信者名, 日付, 読出済み, フォルダー, 送信者アドレス, "
                 u8"\"TO\", ヘッダー, MsgID, キーワードポイント, キーワード数, 読出日, \"送信者名~fold\", \"フォルダー~fold\", "
                 u8"\"MsgID~fold\") VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, -1, -1, ?4, ?11, ?12, ?13)");
  std::string body = std::string("お世話になっております。\r\n") + std::string(1200, 'b');
  std::string header(400, 'h');
  for (long long i = 0; i < n; ++i) {
    std::string title = numbered("打合せの件 %lld", i), msgid = numbered("<%lld@example.jp>", i);
    std::string sender = board ? numbered("user%06lld", i % 500) : "Jiro <jiro@example.jp>";
    add.text(1, title);
    add.text(2, body);
    add.text(3, sender);
    add.text(4, minute_text(i * 7));
    add.number(5, i % 3 == 0);
    add.text(6, "受信トレイ");
    if (board) add.null(7); else add.text(7, "jiro@example.jp");
    if (board) add.null(8); else add.text(8, "taro@example.jp");
    if (board) add.null(9); else add.text(9, header);
    if (board) add.null(10); else add.text(10, msgid);
    add.folded(11, sender);
    add.folded(12, "受信トレイ");
    if (board) add.null(13); else add.folded(13, msgid);
    add.run();
  }
  commit_close(db);
}

void fill_tasks(const std::string& shared, long long n) {
  sqlite3* db = open_db(shared);
  Insert add(db, u8"INSERT INTO タスク (タイトル, 依頼者, 開始日, 期限, 所有者, 進捗状況, 備考, 分類項目, 優先度, \"所有者~fold\", "
                 u8"\"分類項目~fold\") VALUES (?1, '営業部 部長', ?2, ?3, ?4, '未着手', '先方の要望を確認してから作成すること。', "
                 u8"?5, '高', ?6, ?7)");
  const long long jiro = std::min<long long>(REQ_TASKS_PER_OWNER, n / 10);
  std::mt19937_64 random(7);
  for (long long i = 0; i < n; ++i) {
    // jiro's tasks are spread through the table, as an owner's tasks come in over the years.
    std::string owner = (i % 10 == 3 && i / 10 < jiro) ? REQ_TASK_OWNER : numbered("user%06lld", i / REQ_TASKS_PER_OWNER);
    long long start = static_cast<long long>(random() % (3650LL * 1440)) / 60 * 60;
    std::string category = i % 4 == 0 ? "営業" : "Sales";
    add.text(1, numbered("見積書の作成 %lld", i));
    add.text(2, minute_text(start));
    add.text(3, minute_text(start + static_cast<long long>(random() % 90) * 1440));
    add.text(4, owner);
    add.text(5, category);
    add.folded(6, owner);
    add.folded(7, category);
    add.run();
  }
  commit_close(db);
}

void fill_schedules(const std::string& shared, long long n) {
  sqlite3* db = open_db(shared);
  Insert add(db, u8"INSERT INTO スケジュール (件名, 所有者, 場所, 開始, 終了, 終日, 予定の公開, 会議の準備, コメント, 優先度, "
                 u8"アラーム, \"所有者~fold\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8, '中', 0, ?9)");
  Insert room(db, u8"INSERT INTO 設備予約 (タイトル, 開始日時, 設備名, 予約者, 利用時間, \"設備名~fold\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  std::mt19937_64 random(42);
  long long rooms = 0;
  auto schedule = [&](const std::string& owner, long long start, long long minutes, bool all_day, bool booked) {
    std::string subject = numbered("定例会議 %lld", start % 997);
    long long link = 0;
    if (booked) {
      std::string facility = numbered("会議室%02lld", rooms++ % REQ_FACILITIES);
      room.text(1, subject);
      room.text(2, minute_text(start));
      room.text(3, facility);
      room.text(4, owner.empty() ? "taro" : owner);
      room.number(5, minutes);
      room.folded(6, facility);
      link = room.run();
    }
    add.text(1, subject);
    if (owner.empty()) add.null(2); else add.text(2, owner);
    add.text(3, "本社");
    add.text(4, minute_text(start));
    add.text(5, minute_text(start + minutes));
    add.number(6, all_day);
    add.number(7, link);
    add.text(8, "資料を持参のこと");
    if (owner.empty()) add.null(9); else add.folded(9, owner);
    add.run();
  };
  const long long span = 3650LL * 1440;
  for (long long i = 0; i < n; ++i) {
    long long start = static_cast<long long>(random() % span) / 15 * 15;
    unsigned kind = random() % 1000;
    std::string owner = kind < 10 ? "" : numbered("user%06lld", static_cast<long long>(random() % 100));
    if (kind >= 10 && kind < 20)
      schedule(owner, start / 1440 * 1440, 1439, true, false);
    else if (kind == 20)
      schedule(owner, start, 1440 * (2 + static_cast<long long>(random() % 4)), false, false);
    else
      schedule(owner, start, 30 + 15 * static_cast<long long>(random() % 12), false, kind % 10 == 0);
  }
  const long long day = REQ_PRESENT_DAY_MINUTE;
  for (int i = 0; i < 5; ++i) schedule(REQ_MAIL_OWNER, day + 9 * 60 + i * 90, 60, false, true);
  for (int i = 0; i < 3; ++i) schedule(REQ_LOOKED_UP, day + 10 * 60 + i * 120, 90, false, i == 0);
  commit_close(db);
}

// Every folded key filled: the library has nothing to fill at a request.
void check_keys(const std::string& path, const char* table, const char* column) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, path.c_str());
  std::string sql = std::string("SELECT count(*) FROM \"") + table + "\" WHERE \"" + column + "\" IS NOT NULL AND \"" +
                    column + "~fold\" IS NULL";
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db, sql.c_str());
  need(sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0, sql.c_str());
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// As an office's files are between requests: the write-ahead logs
// checkpointed into the main files and removed (the last connection to close
// does that), so that the first open of a copy does not recover a log.
void settle(const std::string& dir) {
  for (const std::string& path : {dir + "data/ziriz.d", dir + "data/USER/" REQ_MAIL_OWNER "/ziriz.u",
                                  dir + "data/Board/" REQ_BOARD "/ziriz.u"}) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, path.c_str());
    // (A checkpoint call on a connection that has read nothing yet does nothing.)
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
    check(sqlite3_close(db), db, "close");
    need(!std::filesystem::exists(path + "-wal"), "removing the write-ahead log");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: request_fixture DIR N\n");
    return 2;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  const long long n = std::atoll(argv[2]);
  const long long rows = std::min<long long>(n, 100000);
  need(n >= 100, "a size of at least 100");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The rows are made in a child process, so that every connection to the
  // files is closed when this process settles them below.
  pid_t child = fork();
  need(child >= 0, "fork");
  if (child > 0) {
    int status = 0;
    need(waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0, "filling");
    settle(dir);
    std::FILE* done = std::fopen((dir + "complete").c_str(), "w");
    need(done != nullptr && std::fclose(done) == 0, "the completion mark");
    return 0;
  }
  need(ziriz::provision_site(dir).empty(), "provisioning");
  ziriz::platform::set_library_folder(dir);
  library_part();
  const std::string shared = dir + "data/ziriz.d";
  fill_users(shared, rows);
  fill_tasks(shared, rows);
  fill_schedules(shared, n);
  fill_mail(dir + "data/USER/" REQ_MAIL_OWNER "/ziriz.u", rows, false);
  fill_mail(dir + "data/Board/" REQ_BOARD "/ziriz.u", REQ_BOARD_LIMIT, true);
  check_keys(shared, u8"ユーザー情報", u8"ユーザー名");
  check_keys(shared, u8"タスク", u8"所有者");
  check_keys(shared, u8"スケジュール", u8"所有者");
  check_keys(dir + "data/USER/" REQ_MAIL_OWNER "/ziriz.u", u8"メール", u8"フォルダー");
  return 0;
}
