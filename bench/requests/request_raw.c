/* The request cases through raw SQLite: the same work on the same files,
 * and everything the library must do to fill the same records: the owner
 * test, the board's registry row and its limit from user.ini, the passwords
 * unscrambled with the site's key, the folded keys of the columns a write
 * sets (the store's text comparison: ASCII letters upper-cased outside
 * double-byte characters), the Shift-JIS copies cut at whole characters
 * where the library cuts them so, the linked reservation's facility. */
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "request_cases.h"
#include "request_layout.h"

static DB_MAIL g_mail;
static DB_BOARD g_post;
static DB_TASK g_task;
static DB_STATUSINFO g_info;
static DB_SCHEDULE g_schedule;
static DB_USER g_user;

/* ---- Shift-JIS and the store's text comparison ---- */

static int lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/* The folded key of s (n bytes) into out (n + 1 bytes). */
static void fold(const char *s, size_t n, char *out) {
  int trail = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    int single = !trail;
    trail = single && lead_byte(c) && i + 1 < n;
    if (single && c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    out[i] = (char)c;
  }
  out[n] = '\0';
}

/* Binds the folded key of a text, or no value for no text. */
static void bind_folded(sqlite3_stmt *st, int i, const char *s) {
  if (s == NULL || *s == '\0') {
    sqlite3_bind_null(st, i);
    return;
  }
  size_t n = strlen(s);
  char *key = malloc(n + 1);
  fold(s, n, key);
  sqlite3_bind_text(st, i, key, (int)n, free);
}

static void bind_text_or_null(sqlite3_stmt *st, int i, const char *s) {
  if (s == NULL || *s == '\0') sqlite3_bind_null(st, i);
  else sqlite3_bind_text(st, i, s, (int)strlen(s), SQLITE_STATIC);
}

/* Column i into a field of `width`: cut to width - 1 bytes (whole: at a
 * character boundary), terminated. No value gives an empty text. */
static void copy_column(sqlite3_stmt *st, int i, char *field, size_t width, int whole) {
  const char *p = (const char *)sqlite3_column_blob(st, i);
  size_t n = (size_t)sqlite3_column_bytes(st, i);
  if (n > width - 1) {
    size_t cut = 0;
    if (whole) {
      while (cut < width - 1) {
        size_t len = lead_byte((unsigned char)p[cut]) && cut + 1 < n ? 2 : 1;
        if (cut + len > width - 1) break;
        cut += len;
      }
      n = cut;
    } else {
      n = width - 1;
    }
  }
  if (n > 0) memcpy(field, p, n);
  field[n] = '\0';
}
#define TEXT(f, i) copy_column(st, i, rec->f, sizeof rec->f, 0)
#define WHOLE(f, i) copy_column(st, i, rec->f, sizeof rec->f, 1)

/* A stored "YYYY-MM-DD HH:MM:SS"; no value: year -1901, month -2, the rest -1.
 * The last three fields are not touched. */
static void copy_date(sqlite3_stmt *st, int i, DB_TM *t) {
  const char *s = (const char *)sqlite3_column_text(st, i);
  int y, mo, d, h, mi, se;
  if (s == NULL || sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) {
    y = -1; mo = -1; d = h = mi = se = -1;
  }
  t->tm_year = y - 1900;
  t->tm_mon = mo - 1;
  t->tm_mday = d;
  t->tm_hour = h;
  t->tm_min = mi;
  t->tm_sec = se;
}

static void date_text(const DB_TM *t, char *out, size_t size) {
  snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour,
           t->tm_min, t->tm_sec);
}

static void now_text(char *out, size_t size) {
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime(out, size, "%Y-%m-%d %H:%M:%S", &local);
}

/* ---- Files ---- */

static sqlite3 *open_db(const char *relative) {
  char path[4096];
  snprintf(path, sizeof path, "%sdata/%s", req_site(), relative);
  sqlite3 *db = NULL;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK) {
    sqlite3_close(db);
    return NULL;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", NULL, NULL, NULL);
  return db;
}

static sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
  sqlite3_stmt *st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) {
    fprintf(stderr, "request_raw: %s: %s\n", sql, sqlite3_errmsg(db));
    return NULL;
  }
  return st;
}

/* The owner test: an ordinary user of that name (by the store's comparison). */
static int owner_exists(sqlite3 *shared, const char *owner) {
  sqlite3_stmt *st = prepare(shared, u8"SELECT 1 FROM \"ユーザー情報\" WHERE \"ユーザー名~fold\" = ?1 AND \"タイプ\" IS NULL LIMIT 1");
  if (st == NULL) return 0;
  bind_folded(st, 1, owner);
  int found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return found;
}

/* "Board\MaxCount" of section [ziriz] of the board's user.ini: 1000 when
 * missing, at least 10. */
static int board_limit(const char *board) {
  char path[4096], line[4200];
  snprintf(path, sizeof path, "%sdata/Board/%s/user.ini", req_site(), board);
  FILE *f = fopen(path, "r");
  int limit = 1000, in_section = 0;
  if (f == NULL) return limit;
  while (fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '[') in_section = strcmp(line, "[ziriz]") == 0;
    else if (in_section && strncmp(line, "Board\\MaxCount=", 15) == 0) limit = atoi(line + 15);
  }
  fclose(f);
  return limit <= 10 ? 10 : limit;
}

/* ---- Passwords ---- */

static const char *scramble_key(void) {
  static char key[256];
  if (key[0] == '\0') {
    char path[4096], line[256];
    snprintf(path, sizeof path, "%sziriz.conf", req_site());
    FILE *f = fopen(path, "r");
    if (f == NULL) return NULL;
    while (fgets(line, sizeof line, f) != NULL)
      if (strncmp(line, "PasswordScrambleKey=", 20) == 0) {
        line[strcspn(line, "\r\n")] = '\0';
        snprintf(key, sizeof key, "%s", line + 20);
      }
    fclose(f);
  }
  return strlen(key) == 20 ? key : NULL;
}

static unsigned char unshift(unsigned char c, char key) {
  int steps = (signed char)key;
  static const unsigned char rings[2][2] = {{0x30, 0x7A}, {0xA6, 0xDD}};
  if (steps <= 0) return c;
  for (int r = 0; r < 2; ++r) {
    if (c < rings[r][0] || c > rings[r][1]) continue;
    int size = rings[r][1] - rings[r][0] + 1, offset = c - rings[r][0];
    return (unsigned char)(rings[r][0] + ((offset - steps) % size + size) % size);
  }
  return c;
}

/* A password column: the stored text behind `marker` unscrambled (at most
 * 255 bytes, cut at a character), else as stored; then cut to the field. */
static int copy_password(sqlite3_stmt *st, int i, char *field, size_t width, const char *marker) {
  const char *s = (const char *)sqlite3_column_blob(st, i);
  size_t n = (size_t)sqlite3_column_bytes(st, i), m = strlen(marker);
  if (n == 0 || n < m || memcmp(s, marker, m) != 0) {
    copy_column(st, i, field, width, 0);
    return 1;
  }
  const char *key = scramble_key();
  if (key == NULL) return 0;
  s += m;
  n -= m;
  size_t cut = 0;
  while (cut < n && s[cut] != '\0') {
    size_t len = lead_byte((unsigned char)s[cut]) && cut + 1 < n && s[cut + 1] != '\0' ? 2 : 1;
    if (cut + len > 255) break;
    cut += len;
  }
  if (cut > width - 1) cut = width - 1;
  for (size_t k = 0; k < cut; ++k) field[k] = (char)unshift((unsigned char)s[k], key[k % 20]);
  field[cut] = '\0';
  return 1;
}

/* ---- The cases ---- */

static int mail_append(struct req_out *out) {
  DB_MAIL *rec = &g_mail;
  req_new_mail(rec);
  sqlite3 *shared = open_db("ziriz.d");
  int ok = shared != NULL && owner_exists(shared, REQ_MAIL_OWNER);
  sqlite3_close(shared);
  sqlite3 *db = ok ? open_db("USER/" REQ_MAIL_OWNER "/ziriz.u") : NULL;
  sqlite3_stmt *st = db != NULL ? prepare(db,
      u8"INSERT INTO \"メール\" (\"コメント元ID\", \"フォルダー\", \"タイトル\", \"送信者アドレス\", \"送信者名\", \"日付\", "
      u8"\"メッセージ\", \"読出済み\", \"キーワード数\", \"キーワードポイント\", \"ヘッダー\", \"TO\", \"CC\", \"BCC\", \"MsgID\", "
      u8"\"読出日\", \"送信者名~fold\", \"フォルダー~fold\", \"MsgID~fold\") "
      u8"VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, -1, -1, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)") : NULL;
  ok = st != NULL;
  if (ok) {
    char date[64], now[64];
    date_text(&rec->date, date, sizeof date);
    now_text(now, sizeof now);
    sqlite3_bind_int(st, 1, rec->commentSourceId);
    bind_text_or_null(st, 2, rec->folder);
    bind_text_or_null(st, 3, rec->title);
    bind_text_or_null(st, 4, rec->senderAddress);
    bind_text_or_null(st, 5, rec->senderName);
    sqlite3_bind_text(st, 6, date, -1, SQLITE_STATIC);
    bind_text_or_null(st, 7, rec->message);
    sqlite3_bind_int(st, 8, rec->read != 0);
    bind_text_or_null(st, 9, rec->header);
    bind_text_or_null(st, 10, rec->to);
    bind_text_or_null(st, 11, rec->cc);
    bind_text_or_null(st, 12, rec->bcc);
    bind_text_or_null(st, 13, rec->msgId);
    sqlite3_bind_text(st, 14, now, -1, SQLITE_STATIC);
    bind_folded(st, 15, rec->senderName);
    bind_folded(st, 16, rec->folder);
    bind_folded(st, 17, rec->msgId);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_last_insert_rowid(db) > 0;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  out->rows = ok;
  return ok;
}

static int board_append(struct req_out *out) {
  DB_BOARD *rec = &g_post;
  req_new_post(rec);
  /* The board's registry row: a forwarding address would send the post to the outbox. */
  sqlite3 *shared = open_db("ziriz.d");
  sqlite3_stmt *st = shared != NULL ? prepare(shared,
      u8"SELECT \"Fromアドレス\", \"送信先アドレス\" FROM \"ユーザー情報\" WHERE \"ユーザー名~fold\" = ?1 AND \"タイプ\" = ?2") : NULL;
  int ok = st != NULL, forwarding = 0;
  if (ok) {
    bind_folded(st, 1, REQ_BOARD);
    sqlite3_bind_text(st, 2, "掲示板", -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) forwarding = sqlite3_column_bytes(st, 1) > 0;
  }
  sqlite3_finalize(st);
  sqlite3_close(shared);
  if (forwarding) return 0; /* the fixture's board does not forward */
  int limit = board_limit(REQ_BOARD);
  sqlite3 *db = ok ? open_db("Board/" REQ_BOARD "/ziriz.u") : NULL;
  sqlite3_stmt *add = db != NULL ? prepare(db,
      u8"INSERT INTO \"メール\" (\"コメント元ID\", \"タイトル\", \"送信者名\", \"日付\", \"メッセージ\", \"送信者アドレス\", "
      u8"\"キーワード数\", \"キーワードポイント\", \"MsgID\", \"読出日\", \"フォルダー\", \"送信者名~fold\", \"フォルダー~fold\", "
      u8"\"MsgID~fold\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, -1, -1, ?7, ?8, ?9, ?10, ?11, ?12)") : NULL;
  sqlite3_stmt *trim = db != NULL ? prepare(db,
      u8"UPDATE \"メール\" SET \"フォルダー\" = ?1, \"フォルダー~fold\" = ?1 WHERE \"ID\" IN (SELECT \"ID\" FROM \"メール\" "
      u8"WHERE \"フォルダー~fold\" IN (?2, ?3, ?4) ORDER BY \"ID\" DESC LIMIT -1 OFFSET ?5)") : NULL;
  ok = add != NULL && trim != NULL && sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) == SQLITE_OK;
  if (ok) {
    char date[64], now[64];
    date_text(&rec->date, date, sizeof date);
    now_text(now, sizeof now);
    sqlite3_bind_int(add, 1, rec->commentSourceId);
    bind_text_or_null(add, 2, rec->title);
    bind_text_or_null(add, 3, rec->senderName);
    sqlite3_bind_text(add, 4, date, -1, SQLITE_STATIC);
    bind_text_or_null(add, 5, rec->message);
    bind_text_or_null(add, 6, rec->senderAddress);
    bind_text_or_null(add, 7, rec->msgId);
    sqlite3_bind_text(add, 8, now, -1, SQLITE_STATIC);
    sqlite3_bind_text(add, 9, "受信トレイ", -1, SQLITE_STATIC);
    bind_folded(add, 10, rec->senderName);
    bind_folded(add, 11, "受信トレイ");
    bind_folded(add, 12, rec->msgId);
    ok = sqlite3_step(add) == SQLITE_DONE;
    sqlite3_bind_text(trim, 1, "消去待ち", -1, SQLITE_STATIC);
    bind_folded(trim, 2, "受信トレイ");
    bind_folded(trim, 3, "送信トレイ");
    bind_folded(trim, 4, "送信済みトレイ");
    sqlite3_bind_int(trim, 5, limit);
    ok = ok && sqlite3_step(trim) == SQLITE_DONE;
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", NULL, NULL, NULL) == SQLITE_OK && ok;
  }
  sqlite3_finalize(add);
  sqlite3_finalize(trim);
  sqlite3_close(db);
  out->rows = ok;
  return ok;
}

static void fill_mail(sqlite3_stmt *st, DB_MAIL *rec) {
  rec->id = sqlite3_column_int(st, 0);
  rec->commentSourceId = sqlite3_column_int(st, 1);
  WHOLE(title, 2);
  WHOLE(message, 3);
  WHOLE(senderName, 4);
  copy_date(st, 5, &rec->date);
  rec->read = sqlite3_column_int(st, 6) != 0;
  WHOLE(folder, 7);
  WHOLE(senderAddress, 8);
  WHOLE(bcc, 9);
  WHOLE(cc, 10);
  WHOLE(to, 11);
  WHOLE(header, 12);
  WHOLE(msgId, 13);
  rec->keywordPoints = sqlite3_column_int(st, 14);
  rec->keywordCount = sqlite3_column_int(st, 15);
  copy_date(st, 16, &rec->readDate);
}

static int mail_first50(struct req_out *out) {
  out->rows = 0;
  sqlite3 *shared = open_db("ziriz.d");
  int ok = shared != NULL && owner_exists(shared, REQ_MAIL_OWNER);
  sqlite3_close(shared);
  sqlite3 *db = ok ? open_db("USER/" REQ_MAIL_OWNER "/ziriz.u") : NULL;
  sqlite3_stmt *st = db != NULL ? prepare(db,
      u8"SELECT \"ID\", \"コメント元ID\", \"タイトル\", \"メッセージ\", \"送信者名\", \"日付\", \"読出済み\", \"フォルダー\", "
      u8"\"送信者アドレス\", \"BCC\", \"CC\", \"TO\", \"ヘッダー\", \"MsgID\", \"キーワードポイント\", \"キーワード数\", \"読出日\" "
      u8"FROM \"メール\" WHERE \"フォルダー~fold\" = ?1 ORDER BY \"ID\" LIMIT ?2") : NULL;
  if (st != NULL) {
    bind_folded(st, 1, "受信トレイ");
    sqlite3_bind_int(st, 2, REQ_PAGE_ROWS);
    while (sqlite3_step(st) == SQLITE_ROW) {
      req_clear(out, &g_mail, sizeof g_mail);
      fill_mail(st, &g_mail);
      ++out->rows;
      req_dump_mail(out, &g_mail);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out->rows == REQ_PAGE_ROWS;
}

static int tasks_by_due(struct req_out *out) {
  out->rows = 0;
  sqlite3 *db = open_db("ziriz.d");
  sqlite3_stmt *st = db != NULL ? prepare(db,
      u8"SELECT \"ID\", \"タイトル\", \"依頼者\", \"開始日\", \"期限\", \"所有者\", \"進捗状況\", \"備考\", \"分類項目\", \"優先度\" "
      u8"FROM \"タスク\" WHERE \"所有者~fold\" = ?1 ORDER BY \"期限\", \"ID\"") : NULL;
  if (st != NULL) {
    bind_folded(st, 1, REQ_TASK_OWNER);
    DB_TASK *rec = &g_task;
    while (sqlite3_step(st) == SQLITE_ROW) {
      req_clear(out, rec, sizeof *rec);
      rec->id = sqlite3_column_int(st, 0);
      TEXT(title, 1);
      TEXT(requester, 2);
      copy_date(st, 3, &rec->startDate);
      copy_date(st, 4, &rec->dueDate);
      TEXT(owner, 5);
      TEXT(progress, 6);
      TEXT(remarks, 7);
      TEXT(category, 8);
      TEXT(priority, 9);
      ++out->rows;
      req_dump_task(out, rec);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out->rows > 0;
}

static int status_info(struct req_out *out) {
  out->rows = 0;
  sqlite3 *db = open_db("ziriz.d");
  /* The first ordinary user of exactly that name in reading order. */
  sqlite3_stmt *st = db != NULL ? prepare(db,
      u8"SELECT \"状態\", \"外出先\", \"連絡\", \"外出メモ\", \"戻り予定時間\", \"戻り予定時刻\" FROM \"ユーザー情報\" "
      u8"WHERE \"ユーザー名\" = ?1 AND \"タイプ\" IS NULL ORDER BY \"よみ~fold\", \"ID\" LIMIT 1") : NULL;
  if (st != NULL) {
    sqlite3_bind_text(st, 1, REQ_LOOKED_UP, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
      DB_STATUSINFO *rec = &g_info;
      req_clear(out, rec, sizeof *rec);
      TEXT(state, 0);
      TEXT(destination, 1);
      TEXT(contact, 2);
      TEXT(outMemo, 3);
      rec->returnTime = sqlite3_column_int(st, 4);
      copy_date(st, 5, &rec->returnAt);
      out->rows = 1;
      req_dump_statusinfo(out, rec);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out->rows == 1;
}

/* The rows of the present day with their reservations' facilities. */
static void day(sqlite3 *db, struct req_out *out, const char *owner) {
  char sql[2048];
  snprintf(sql, sizeof sql,
           u8"SELECT s.\"ID\", s.\"コメント\", s.\"件名\", s.\"終日\", s.\"所有者\", s.\"場所\", s.\"開始\", s.\"終了\", "
           u8"s.\"予定の公開\", s.\"アラーム\", s.\"繰り返し\", s.\"繰返開始\", s.\"繰返終了\", s.\"優先度\", s.\"繰り返しタイプ\", "
           u8"s.\"会議の準備\", r.\"ID\", r.\"設備名\" FROM \"スケジュール\" s LEFT JOIN \"設備予約\" r "
           u8"ON s.\"会議の準備\" > 0 AND r.\"ID\" = s.\"会議の準備\" WHERE %s s.\"開始\" <= ?1 AND s.\"終了\" >= ?2 "
           u8"AND s.\"終了\" <= '9999-12-31 23:59:59' ORDER BY s.\"開始\", s.\"ID\"",
           owner != NULL ? u8"(s.\"所有者~fold\" = ?3 OR s.\"所有者~fold\" IS NULL) AND" : "");
  sqlite3_stmt *st = prepare(db, sql);
  if (st == NULL) return;
  char from[32], to[32];
  snprintf(from, sizeof from, "%04d-%02d-%02d 00:00:00", REQ_PRESENT_YEAR, REQ_PRESENT_MONTH, REQ_PRESENT_DAY);
  snprintf(to, sizeof to, "%04d-%02d-%02d 23:59:00", REQ_PRESENT_YEAR, REQ_PRESENT_MONTH, REQ_PRESENT_DAY);
  sqlite3_bind_text(st, 1, to, -1, SQLITE_STATIC);
  sqlite3_bind_text(st, 2, from, -1, SQLITE_STATIC);
  if (owner != NULL) bind_folded(st, 3, owner);
  DB_SCHEDULE *rec = &g_schedule;
  while (sqlite3_step(st) == SQLITE_ROW) {
    req_clear(out, rec, sizeof *rec);
    rec->id = sqlite3_column_int(st, 0);
    TEXT(comment, 1);
    TEXT(subject, 2);
    rec->allDay = sqlite3_column_int(st, 3) != 0;
    TEXT(owner, 4);
    TEXT(place, 5);
    copy_date(st, 6, &rec->start);
    copy_date(st, 7, &rec->end);
    rec->published = sqlite3_column_int(st, 8) != 0;
    rec->alarm = sqlite3_column_int(st, 9);
    rec->repetition = sqlite3_column_int(st, 10);
    copy_date(st, 11, &rec->repetitionStart);
    copy_date(st, 12, &rec->repetitionEnd);
    TEXT(priority, 13);
    rec->repetitionKind = sqlite3_column_int(st, 14);
    rec->reservationId = sqlite3_column_int(st, 15);
    /* The facility is written only where the linked reservation exists. */
    if (sqlite3_column_type(st, 16) != SQLITE_NULL) TEXT(facility, 17);
    ++out->rows;
    req_dump_schedule(out, rec);
  }
  sqlite3_finalize(st);
}

static int day_owner(struct req_out *out) {
  out->rows = 0;
  sqlite3 *db = open_db("ziriz.d");
  if (db != NULL) day(db, out, REQ_MAIL_OWNER);
  sqlite3_close(db);
  return out->rows > 0;
}

static int day_office(struct req_out *out) {
  out->rows = 0;
  sqlite3 *db = open_db("ziriz.d");
  if (db != NULL) day(db, out, NULL);
  sqlite3_close(db);
  return out->rows > 0;
}

/* The organisation groups: the stored lines (CR or LF ends one) into the ten slots. */
static void fill_groups(sqlite3_stmt *st, int i, char (*slots)[100]) {
  const char *s = (const char *)sqlite3_column_blob(st, i);
  size_t n = (size_t)sqlite3_column_bytes(st, i), at = 0;
  int slot = 0;
  if (n > 65535) n = 65535;
  while (at < n && slot < 10) {
    size_t end = at;
    while (end < n && s[end] != '\r' && s[end] != '\n') ++end;
    if (end > at) {
      size_t len = end - at < 99 ? end - at : 99;
      memcpy(slots[slot], s + at, len);
      slots[slot][len] = '\0';
      ++slot;
    }
    at = end + 1;
  }
  for (; slot < 10; ++slot) slots[slot][0] = '\0';
}

static int user_day(struct req_out *out) {
  out->rows = 0;
  sqlite3 *db = open_db("ziriz.d");
  sqlite3_stmt *st = db != NULL ? prepare(db,
      u8"SELECT \"パスワード\", \"ユーザー名\", \"よみ\", \"ログイン\", \"管理者\", \"POP3ID\", \"POP3Password\", \"外出メモ\", "
      u8"\"戻り予定時間\", \"戻り予定時刻\", \"状態\", \"外出先\", \"連絡\", \"レベル\", \"タイプ\", \"Fromアドレス\", "
      u8"\"送信先アドレス\", \"署名1\", \"署名2\", \"グループ\", \"メモ\", \"スケジュール通知\", \"携帯メール\", \"POP3アドレス\", "
      u8"\"SMTPアドレス\" FROM \"ユーザー情報\" WHERE \"ユーザー名~fold\" = ?1 AND \"タイプ\" IS NULL "
      u8"ORDER BY \"よみ~fold\", \"ID\" LIMIT 1") : NULL;
  int found = 0;
  if (st != NULL) {
    bind_folded(st, 1, REQ_LOOKED_UP);
    if (sqlite3_step(st) == SQLITE_ROW) {
      DB_USER *rec = &g_user;
      req_clear(out, rec, sizeof *rec);
      found = copy_password(st, 0, rec->password, sizeof rec->password, "") &&
              copy_password(st, 6, rec->pop3Password, sizeof rec->pop3Password, " ");
      TEXT(name, 1);
      TEXT(reading, 2);
      fill_groups(st, 19, rec->groups);
      rec->admin = sqlite3_column_int(st, 4) != 0;
      rec->level = sqlite3_column_int(st, 13);
      TEXT(login, 3);
      TEXT(state, 10);
      TEXT(destination, 11);
      TEXT(contact, 12);
      TEXT(outMemo, 7);
      rec->returnTime = sqlite3_column_int(st, 8);
      copy_date(st, 9, &rec->returnAt);
      TEXT(pop3Id, 5);
      TEXT(pop3Server, 23);
      TEXT(smtpServer, 24);
      TEXT(fromAddress, 15);
      TEXT(sendToAddress, 16);
      rec->scheduleNotice = sqlite3_column_int(st, 21) != 0;
      TEXT(mobileMail, 22);
      TEXT(signature1, 17);
      TEXT(signature2, 18);
      TEXT(memo, 20);
      TEXT(type, 14);
      if (found) {
        ++out->rows;
        req_dump_user(out, rec);
      }
    }
  }
  sqlite3_finalize(st);
  if (found) day(db, out, g_user.name);
  sqlite3_close(db);
  return found && out->rows > 1;
}

const struct req_case req_raw_cases[] = {
    {"mail_append", mail_append}, {"board_append", board_append}, {"mail_first50", mail_first50},
    {"tasks_by_due", tasks_by_due}, {"status_info", status_info}, {"day_owner", day_owner},
    {"day_office", day_office}, {"user_day", user_day}, {NULL, NULL},
};
