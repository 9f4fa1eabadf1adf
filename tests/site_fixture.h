// Test sites: a fresh library folder per test, the C interface called as a
// request program calls it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/engine.h"
#include "store/predicate.h"
#include "store/value.h"
#include "ziriz.h"

namespace ziriz::testing {

// A caller's broken-down time (no weekday, no day of the year).
inline DB_TM at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DB_TM{second, minute, hour, day, month - 1, year - 1900, 0, 0, 0};
}

// Runs SQL on the SQLite file `path` from a connection of its own, as
// another process would (for tests of the SQLite engine's files; others
// look at data through Stored or the C interface): the first column of the first row ("" for no
// value, "-" when there is no row, "?" when the statement fails).
std::string query(const std::string& path, const std::string& sql);
// PRAGMA integrity_check of the SQLite file `path`: "ok", else its first
// answer or why the file could not be read. Fails no test by itself: for
// files that injected faults may have damaged on purpose.
std::string integrity(const std::string& path);

// The store's own view of one database of the site (the library's engine and
// connection), for seeding and checking what the C interface does not show,
// such as the stored form of a value. Tables and columns by their UTF-8 names.
class Stored {
 public:
  // A condition on one column: it compares with `value` as the store compares
  // (texts ignoring ASCII case); with no value, kEq asks that the column hold
  // none and kNe that it hold one.
  struct Term {
    const char* column;
    store::Value value;
    store::CompareOp op = store::CompareOp::kEq;
  };
  // The rows that meet every term (no term: every row).
  using Where = std::vector<Term>;
  using Values = std::vector<std::pair<const char*, store::Value>>;

  explicit Stored(store::DatabaseName db = store::DatabaseName::shared()) : db_(std::move(db)) {}
  // The same view through a connection of the engine's of its own, shared
  // with nothing else of this process: the changes of another process (a
  // connection apart stays open while a copy of the object lives).
  static Stored apart(store::DatabaseName db = store::DatabaseName::shared());
  // `column` of every row of `table` meeting `where`, in stored order, as
  // texts: "" for no value (see get), numbers in decimal.
  std::vector<std::string> all(const char* table, const char* column, const Where& where = {}) const;
  // `column` of the first row meeting `where` as all() gives it ("-" when no row does).
  std::string first(const char* table, const char* column, const Where& where = {}) const;
  // `column` of the first row meeting `where` (nullopt: no value); throws when no row does.
  std::optional<std::string> get(const char* table, const char* column, const Where& where) const;
  // True when the first row's `column` holds no value.
  bool first_is_null(const char* table, const char* column) const;
  // The number of rows meeting `where`.
  std::size_t count(const char* table, const Where& where = {}) const;
  // Adds a row with the given columns.
  void add(const char* table, const Values& values) const;
  // Sets the given columns in every row.
  void set_all(const char* table, const Values& values) const;
  // Sets the given columns in the rows meeting `where`, as one unit, as
  // another request would; the number of rows changed.
  std::size_t set(const char* table, const Where& where, const Values& values) const;
  // Deletes the rows meeting `where`, as one unit, as another request would
  // (no deletion is counted); the number of rows deleted.
  std::size_t remove(const char* table, const Where& where = {}) const;

 private:
  std::vector<int64_t> ids(const store::TableDef& t, const Where& where) const;
  std::vector<store::Value> values(const char* table, const char* column, const Where& where) const;
  store::Connection& connection() const;
  store::DatabaseName db_;
  std::shared_ptr<store::Connection> apart_;  // null: the library's own connection
};

// True when the library's site holds the database `name` (the engine's own
// answer).
bool exists(const store::DatabaseName& name);
// What the engine's own check finds wrong with the database `name` of the
// site whose data folder is `data` (store::Maintenance::check); empty when
// it is sound.
std::vector<std::string> check_database(const std::string& data, const store::DatabaseName& name);
// Where the engine of the site whose data folder is `data` keeps the
// database `name` (store::Maintenance::where).
std::string where(const std::string& data, const store::DatabaseName& name);

// A new empty folder under the system's temporary folder, removed with its
// content when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
};

// The record store engine of every fixture site: the environment variable
// ZIRIZ_TEST_STORE, "sqlite" when it is not set or empty.
std::string test_store();

// The ziriz.conf lines that make a new site use test_store() (none for the
// default engine): for the server engine, a new database of the throw-away
// server that ZIRIZ_TEST_PG_DIR names, which drop_test_database() removes
// (the last one made). Empty when no server is there to hold it.
std::string test_store_lines();
void drop_test_database();

// A library folder with the site folders (data/, data/USER, data/Board, Log)
// and no databases; the library is pointed at it, and its ziriz.conf names
// test_store() unless that is the default engine. TearDown calls dbClose.
class BareSite : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& site() const { return folder_.path(); }
  std::string data() const { return site() + "data/"; }
  // The ErrorLog's lines (empty when there is none).
  std::vector<std::string> log_lines() const;
  // query() on an SQLite file of the data folder (its path relative to data/).
  std::string sql(const std::string& text, const std::string& db = "ziriz.d") const {
    return query(data() + db, text);
  }

 private:
  TempFolder folder_;
};

// A BareSite provisioned as `ziriz-admin init` does.
class Site : public BareSite {
 protected:
  void SetUp() override;
};

// Runs a shell command line; its exit status.
int run_command(const std::string& command_line);

}  // namespace ziriz::testing
