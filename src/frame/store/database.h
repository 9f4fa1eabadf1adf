// One connection per database file and process, shared by every cursor and
// temporary object on that file, closed by dbClose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/store/predicate.h"
#include "frame/store/schema.h"
#include "frame/store/value.h"

namespace ziriz::store {

class Database {
 public:
  // The process's connection to the existing database file `path`, opened on
  // first use. Throws StoreError (3024 when the file is missing).
  static Database& at(const std::string& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }

  // Row ids of the rows of the query, in its order; `first_row` receives the
  // values of the first of them (all columns in binding order) when there is one.
  std::vector<int64_t> select_ids(const Query& query, std::vector<Value>* first_row);
  // The values of row `id`; false when there is no such row.
  bool fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values);
  // Row ids satisfying `p`, unordered.
  std::vector<int64_t> matching_ids(const TableDef& table, const Expr& p);
  // Adds a row with the columns marked in `set`; the new row's id.
  int64_t insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set);
  // Writes the columns marked in `set` into row `id`; false when it is gone.
  bool update_row(const TableDef& table, int64_t id, const std::vector<Value>& values, const std::vector<bool>& set);
  // Deletes row `id`; false when it was gone already.
  bool delete_row(const TableDef& table, int64_t id);
  // Adds n to `column` of the table's first row, adding a row with n when the
  // table is empty; one statement pair in one unit, never read-modify-write.
  void add_to_first_row(const TableDef& table, int column, int64_t n);

  // Runs SQL without results (provisioning).
  void execute(const std::string& sql);

  // A unit of work across processes: BEGIN IMMEDIATE on construction, COMMIT by
  // commit(), ROLLBACK when destroyed uncommitted. Units nest: only the
  // outermost one begins and ends the transaction.
  class Unit {
   public:
    explicit Unit(Database& db);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    void commit();

   private:
    Database& db_;
    bool outermost_;
    bool done_ = false;
  };

  struct Impl;

 private:
  friend class Cursor;
  friend void close_database(const std::string& path);
  explicit Database(std::string path);
  std::string path_;
  std::unique_ptr<Impl> impl_;
  int cursors_ = 0;  // open cursors on this connection
};

// Closes this process's connection to `path` unless a cursor still uses it.
void close_database(const std::string& path);

// Closes every connection of the process (the engine's shut-down of dbClose).
void close_all_databases();

// Copies the database at `from` (with what its write-ahead log holds) to `to`,
// replacing a file there: the copy is made under a temporary name and renamed
// into place, so `to` is never seen half-written. Throws StoreError.
void copy_database(const std::string& from, const std::string& to);

// Removes a database file with its write-ahead log and shared-memory index.
void remove_database(const std::string& path);

// Creates a new database file at `path` (which must not exist) with every
// table of `kind` and its indexes in WAL mode, and one Version row. Throws
// StoreError on failure; a partly made file is removed.
void create_database(const std::string& path, DatabaseKind kind);

}  // namespace ziriz::store
