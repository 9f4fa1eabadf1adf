// Fills a site of the server engine with the rows of a SQLite site built by
// request_fixture, so that both engines serve the same office:
//   pg_fixture SQLITE_SITE PG_SITE
// PG_SITE is a site made by `ziriz-admin init --store postgresql`. Its owners
// are provisioned through the library, as a request would; then every table
// of the office is emptied and filled from the SQLite files with COPY (folded
// keys made as the engine makes them, IDs kept, counters set above them), the
// owners' settings texts copied, and the database analysed, as a server
// office that has been in use has its statistics.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/site.h"
#include "platform/library_path.h"
#include "store/collation.h"
#include "store/postgresql/module.h"
#include "store/postgresql/schema.h"
#include "store/schema.h"
#include "ziriz.h"

#include "../requests/request_layout.h"

namespace {

using namespace ziriz::store;
namespace pg = ziriz::store::postgresql;

// Exits without a COMMIT. A failure between main's BEGIN and COMMIT closes the session, and the
// server rolls the whole load back.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "pg_fixture: %s\n", what.c_str());
  std::exit(1);
}

void need(bool ok, const char* what) {
  if (!ok) die(std::string(what) + " failed");
}

// The caller owns the result and must PQclear it. PGRES_COPY_IN counts as success because COPY ...
// FROM STDIN answers with it and then waits for data. An error message shows at most the first 200
// bytes of the statement.
PGresult* exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  ExecStatusType s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN) die(sql.substr(0, 200) + ": " + PQerrorMessage(conn));
  return r;
}

void run(PGconn* conn, const std::string& sql) { PQclear(exec(conn, sql)); }

// A bytea value of COPY's text format.
void put_bytes(std::string& out, const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  // The literal yields two backslashes and an x. COPY's text format reads the pair as one
  // backslash, which leaves bytea's hex form: the bytes "A" and newline go out as \\x410a. A tab,
  // newline or backslash inside a value therefore cannot be taken for a field or row separator.
  out += "\\\\x";
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
}

std::string connection_of(const std::string& site) {
  std::ifstream in(site + "/ziriz.conf");
  std::string line;
  // The prefix is 16 characters long, so substr(16) is the rest of the line. The first matching
  // line wins.
  while (std::getline(in, line))
    if (line.rfind("StoreConnection=", 0) == 0) return line.substr(16);
  die("no StoreConnection in " + site + "/ziriz.conf");
}

// Copies every table of `kind` from the SQLite file to the office database,
// under database key `key` for a personal one.
void copy_database(PGconn* conn, const std::string& file, DatabaseKind kind, int key) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("cannot open " + file);
  for (const TableDef& t : catalogue()) {
    if (t.database != kind) continue;
    const bool personal = kind == DatabaseKind::kPersonal;
    // A shared table is emptied whole. A personal table holds the rows of many owners, so only
    // those under this key go.
    run(conn, "DELETE FROM " + pg::table_name(t) + (personal ? " WHERE " + pg::quoted(pg::kDatabaseKey) + " = " + std::to_string(key) : ""));
    // The rowid takes result column 0, which puts catalogue column i at i + 1 below.
    std::string select = "SELECT rowid";
    for (const ColumnDef& c : t.columns) select += ", " + pg::quoted(c.name);
    select += " FROM " + pg::quoted(t.name);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) != SQLITE_OK) die(select + ": " + sqlite3_errmsg(db));
    std::string columns;
    // This list fixes the field order of each row sent below: the database key (personal only),
    // the catalogue's columns, the rowid (only without an automatic ID), then one folded key per
    // text column. A change to either side needs the same change to the other, since COPY matches
    // fields by position.
    for (const std::string& c : pg::stored_columns(t)) columns += (columns.empty() ? "" : ", ") + c;
    PQclear(exec(conn, "COPY " + pg::table_name(t) + " (" + columns + ") FROM STDIN"));
    bool auto_id = false;
    for (const ColumnDef& c : t.columns) auto_id = auto_id || c.kind == ColumnKind::kAutoId;
    long long last = 0;
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const long long rowid = sqlite3_column_int64(st, 0);
      if (rowid > last) last = rowid;
      std::vector<std::string> folds;
      // Puts a tab before every field but the first of a row, which it knows by an empty buffer or
      // a newline at its end. This holds across flushes because the buffer is cleared only after a
      // complete row.
      auto field = [&](const std::string& text) { out += (out.empty() || out.back() == '\n' ? "" : "\t") + text; };
      if (personal) field(std::to_string(key));
      for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnDef& c = t.columns[i];
        const int at = static_cast<int>(i) + 1;
        const bool null = sqlite3_column_type(st, at) == SQLITE_NULL;
        std::string value;
        if (null) {
          value = "\\N";
        } else if (pg::is_text(c.kind)) {
          // A text as its bytes (a number stored in a text column as its digits).
          std::string bytes;
          if (sqlite3_column_type(st, at) == SQLITE_INTEGER) {
            bytes = std::to_string(sqlite3_column_int64(st, at));
          } else {
            // sqlite3_column_blob returns null for a zero-length value, so an empty text is
            // assigned from "" and stays an empty bytea, apart from NULL.
            const char* p = static_cast<const char*>(sqlite3_column_blob(st, at));
            bytes.assign(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, at)));
          }
          put_bytes(value, bytes);
          std::string fold;
          put_bytes(fold, fold_text(bytes));
          folds.push_back(fold);
        } else if (c.kind == ColumnKind::kDateTime) {
          value = reinterpret_cast<const char*>(sqlite3_column_text(st, at));
        } else {
          value = std::to_string(sqlite3_column_int64(st, at));
        }
        // A NULL text still takes its place among the folded keys. Without it, the keys of later
        // columns would move one field to the left.
        if (null && pg::is_text(c.kind)) folds.push_back("\\N");
        field(value);
      }
      // In a table without an automatic ID no column carries the row's number, so the rowid is
      // sent as a field of its own.
      if (!auto_id) field(std::to_string(rowid));
      for (const std::string& f : folds) field(f);
      out += '\n';
      // Sends the buffer once it passes 1 MiB (1,048,576 bytes), so a large table is never held in
      // memory whole.
      if (out.size() > (1 << 20)) {
        need(PQputCopyData(conn, out.data(), static_cast<int>(out.size())) == 1, "COPY data");
        out.clear();
      }
    }
    sqlite3_finalize(st);
    if (!out.empty()) need(PQputCopyData(conn, out.data(), static_cast<int>(out.size())) == 1, "COPY data");
    // The null message ends the COPY normally. Whether the server accepted the rows is known only
    // from the result read next, and results must be read until null before the connection takes
    // another command.
    need(PQputCopyEnd(conn, nullptr) == 1, "COPY end");
    PGresult* r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) die(std::string("COPY ") + t.name + ": " + PQerrorMessage(conn));
    PQclear(r);
    while ((r = PQgetResult(conn)) != nullptr) PQclear(r);
    // The counter above every ID the SQLite file gave (its sequence too).
    sqlite3_stmt* seq = nullptr;
    // The sequence can lie above the highest rowid left: with rows up to 40 and a seq of 45, last
    // becomes 45, so deleted IDs are not given out again. sqlite_sequence exists only in files
    // with an AUTOINCREMENT table. Otherwise the prepare fails, seq stays null, and finalizing
    // null does nothing.
    if (sqlite3_prepare_v2(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1", -1, &seq, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(seq, 1, t.name, -1, SQLITE_STATIC);
      if (sqlite3_step(seq) == SQLITE_ROW && sqlite3_column_int64(seq, 0) > last) last = sqlite3_column_int64(seq, 0);
    }
    sqlite3_finalize(seq);
    const std::string tbl = pg::counter_name(t);
    std::string literal = "'";
    for (char ch : tbl) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    literal += "'";
    // Shared tables count under db 0, personal ones under their owner's key. GREATEST keeps a
    // counter from going back: one already at 50 stays there when last is 45.
    run(conn, "INSERT INTO ziriz.counter (db, tbl, last) VALUES (" + std::to_string(personal ? key : 0) + ", " + literal +
                  ", " + std::to_string(last) + ") ON CONFLICT (db, tbl) DO UPDATE SET last = GREATEST(ziriz.counter.last, EXCLUDED.last)");
  }
  sqlite3_close(db);
}

int owner_key(PGconn* conn, const std::string& owner) {
  // The folded name goes as a binary parameter with its length, so its bytes reach the server
  // unchanged. The result is asked for as text, which is why atoi can read it.
  std::string folded = fold_text(owner);
  const char* values[] = {folded.data()};
  int lengths[] = {static_cast<int>(folded.size())};
  int formats[] = {1};
  PGresult* r = PQexecParams(conn, "SELECT id FROM ziriz.owner WHERE folded = $1", 1, nullptr, values, lengths, formats, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die("no owner " + owner + " in the registry");
  int key = std::atoi(PQgetvalue(r, 0, 0));
  PQclear(r);
  return key;
}

void copy_settings(PGconn* conn, const std::string& file, const std::string& owner) {
  std::ifstream in(file, std::ios::binary);
  // An owner without a settings file is skipped, and any settings row already there is left alone.
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  std::string folded = fold_text(owner), body = text.str();
  const char* values[] = {folded.data(), owner.data(), body.data()};
  int lengths[] = {static_cast<int>(folded.size()), static_cast<int>(owner.size()), static_cast<int>(body.size())};
  int formats[] = {1, 1, 1};
  PGresult* r = PQexecParams(conn,
                             "INSERT INTO ziriz.settings (folded, owner, text) VALUES ($1, $2, $3) "
                             "ON CONFLICT (folded) DO UPDATE SET text = EXCLUDED.text",
                             3, nullptr, values, lengths, formats, 0);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) die(std::string("settings: ") + PQerrorMessage(conn));
  PQclear(r);
}

}  // namespace

// Works in three stages: the library creates the owners, one libpq transaction replaces the rows
// and settings, and the tables are vacuumed and analysed after the commit.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pg_fixture SQLITE_SITE PG_SITE\n");
    return 2;
  }
  const std::string from = argv[1], to = argv[2];
  const std::string board = std::string("\\Board\\") + REQ_BOARD;
  // The owners' databases, made as a request makes them.
  ziriz::platform::set_library_folder(to + "/");
  ziriz::store::set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
  need(dbOpen("", "fixture") == 1, "dbOpen");
  // Opening and closing is enough here, as only the owner's registration is wanted. owner_key()
  // ends the run later if this owner or the board is missing from ziriz.owner.
  need(dbMailOpenID(REQ_MAIL_OWNER, 0) == 1, "taro's database");
  dbMailClose();
  need(dbBoardGroupOpen() == 1, "the board list");
  dbBoardGroupClose();
  need(dbBoardOpen(REQ_BOARD, 0) == 1, "the board's database");
  dbBoardClose();
  need(set_user_info(board.c_str(), "Board\\MaxCount", "1000") == 1, "the board's limit");
  dbClose();

  PGconn* conn = PQconnectdb(connection_of(to).c_str());
  if (PQstatus(conn) != CONNECTION_OK) die(PQerrorMessage(conn));
  // Replaces libpq's default processor, which prints server notices to stderr.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // Deletes, copies, counters and settings share one transaction, so other sessions see either the
  // old office or the complete new one.
  run(conn, "BEGIN");
  copy_database(conn, from + "/data/ziriz.d", DatabaseKind::kShared, 0);
  copy_database(conn, from + "/data/USER/" REQ_MAIL_OWNER "/ziriz.u", DatabaseKind::kPersonal, owner_key(conn, REQ_MAIL_OWNER));
  copy_database(conn, from + "/data/Board/" REQ_BOARD "/ziriz.u", DatabaseKind::kPersonal, owner_key(conn, board));
  run(conn, pg::owner_data_schema());
  for (const char* user : {REQ_MAIL_OWNER, REQ_TASK_OWNER, REQ_LOOKED_UP})
    copy_settings(conn, from + "/data/USER/" + user + "/user.ini", user);
  copy_settings(conn, from + "/data/Board/" REQ_BOARD "/user.ini", board);
  run(conn, "COMMIT");
  // VACUUM cannot run inside a transaction block, so it follows the COMMIT, one statement per
  // table.
  for (const TableDef& t : catalogue()) run(conn, "VACUUM (ANALYZE) " + pg::table_name(t));
  run(conn, "VACUUM (ANALYZE) ziriz.counter");
  run(conn, "VACUUM (ANALYZE) ziriz.owner");
  PQfinish(conn);
  return 0;
}
