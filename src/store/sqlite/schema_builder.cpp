// Making a new database file from the schema catalogue.
#include <sqlite3.h>

#include "platform/files.h"
#include "store/sqlite/engine.h"
#include "store/sqlite/folded_keys.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

// The auto-id type carries the primary key clause itself, so the table statement needs no separate
// one. The return after the switch covers a value outside the enumerators.
const char* sql_type(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
    case ColumnKind::kLongText:
    case ColumnKind::kDateTime:
      return "TEXT";
    case ColumnKind::kAutoId:
      return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case ColumnKind::kLong:
    case ColumnKind::kYesNo:
      return "INTEGER";
  }
  return "TEXT";
}

// Builds one script for sqlite3_exec, wrapped in a single transaction so that the tables, indexes
// and version are committed together. Names are quoted but not escaped, so a catalogue name must
// not contain a double quote.
std::string schema_sql(DatabaseKind kind) {
  std::string sql = "BEGIN;\n";
  for (const TableDef& t : catalogue()) {
    if (t.database != kind) continue;
    // A table T with a text column A and a kLong column B starts as CREATE TABLE "T" ("A" TEXT,
    // "B" INTEGER.
    sql += "CREATE TABLE \"" + std::string(t.name) + "\" (";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += "\"" + std::string(t.columns[i].name) + "\" " + sql_type(t.columns[i].kind);
    }
    // The folded keys come after the catalogue's columns.
    for (int c : folded_columns(t)) sql += ", \"" + folded_key_name(t.columns[static_cast<std::size_t>(c)]) + "\" TEXT";
    sql += ");\n";
    for (const IndexDef& x : t.indexes) {
      sql += std::string(x.unique ? "CREATE UNIQUE INDEX \"" : "CREATE INDEX \"") + x.name + "\" ON \"" + t.name + "\" (";
      for (std::size_t i = 0; i < x.columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += "\"" + std::string(x.columns[i]) + "\"";
      }
      sql += ");\n";
    }
    sql += folded_key_schema(t, false);
  }
  // The one Version row: the schema version and a deletion count of 0.
  for (const TableDef& t : catalogue()) {
    if (t.database != kind || std::string_view(t.name) != "Version") continue;
    // The values go by position: the catalogue's first Version column takes the schema version,
    // the second the 0. With fewer than two columns, at() throws.
    sql += "INSERT INTO \"Version\" (\"" + std::string(t.columns.at(0).name) + "\", \"" + t.columns.at(1).name +
           "\") VALUES (" + std::to_string(kSchemaVersion) + ", 0);\n";
  }
  sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";\n";
  sql += "COMMIT;\n";
  return sql;
}

}  // namespace

void create_database(const platform::SiteFolder& site, const std::string& path, DatabaseKind kind) {
  // Anything already at the path must be refused before give_up can run, because that deletes the
  // file there.
  platform::EntryKind there = site.kind(path);
  if (there == platform::EntryKind::kLink) fail(kLinkInSite, site.link_found());
  if (there != platform::EntryKind::kMissing) fail(kCannotOpen, path);
  std::string name = site.resolved(path);
  if (name.empty()) fail(kCannotOpen, path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  auto give_up = [&](int code) {
    // The message is copied before the close, since its memory belongs to the connection. Without
    // a handle, the text comes from the code alone.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    for (const char* suffix : {"", "-wal", "-shm"}) site.remove_file(path + suffix);
    fail(kStoreFailure, message);
  };
  if (rc != SQLITE_OK) give_up(rc);
  // SQLite cannot switch to WAL inside a transaction, so this runs before the script's BEGIN. The
  // mode is stored in the file and holds for later connections.
  rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) give_up(rc);
  rc = sqlite3_exec(db, schema_sql(kind).c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) give_up(rc);
  rc = sqlite3_close(db);
  db = nullptr;
  if (rc != SQLITE_OK) give_up(rc);
}

}  // namespace ziriz::store::sqlite
