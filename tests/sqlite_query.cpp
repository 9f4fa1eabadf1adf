// Reading an SQLite file of the site from a connection of its own, for the
// tests of the SQLite engine's files (journal mode, integrity, schema).
#include <sqlite3.h>

#include "site_fixture.h"

namespace ziriz::testing {

std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // "?" stands until a step succeeds, so a failed open, prepare or step all end in the same test
  // failure below.
  std::string out = "?";
  // Without SQLITE_OPEN_CREATE a missing file is an error and is not created empty.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      // One step runs a statement without rows to its end, giving "-"; of a SELECT only the first
      // row is read.
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out = text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))) : "";
      } else if (rc == SQLITE_DONE) {
        out = "-";
      }
    }
    sqlite3_finalize(st);
  }
  // The message belongs to the connection, so it is read before the close.
  if (out == "?") ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db) << ": " << sql;
  sqlite3_close(db);
  return out;
}

std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else
      answer = sqlite3_errmsg(db);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return answer;
}

}  // namespace ziriz::testing
