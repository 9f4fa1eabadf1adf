// A connection to one database of the record store: the row operations the
// cursor needs and units of work. Every engine implements it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/predicate.h"
#include "store/schema.h"
#include "store/value.h"

namespace ziriz::store {

// What a unit promises, on every engine: from its begin to its commit or
// rollback, no other writer of the same database (in this process or another)
// runs; reads inside it see the database as the unit leaves it. A test and the
// change it decides ("add the name unless it exists") are therefore one step
// for every other request. SQLite gives this with BEGIN IMMEDIATE; a server
// engine must take a transaction-scoped lock per database.
class Connection {
 public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Row ids of the rows of the query, in its order; `first_row` receives the
  // values of the first of them (all columns in binding order) when there is one.
  virtual std::vector<int64_t> select_ids(const Query& query, std::vector<Value>* first_row) = 0;
  // The values of row `id`; false when there is no such row.
  virtual bool fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) = 0;
  // Row ids satisfying `p`, unordered.
  virtual std::vector<int64_t> matching_ids(const TableDef& table, const Expr& p) = 0;
  // Adds a row with the columns marked in `set`; the new row's id.
  virtual int64_t insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) = 0;
  // Writes the columns marked in `set` into row `id`; false when it is gone.
  virtual bool update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set) = 0;
  // Deletes row `id`; false when it was gone already.
  virtual bool delete_row(const TableDef& table, int64_t id) = 0;
  // Adds n to `column` of the table's first row, adding a row with n when the
  // table is empty; in one unit, never read-modify-written.
  virtual void add_to_first_row(const TableDef& table, int column, int64_t n) = 0;

  // A unit of work (see above): begun on construction, ended by commit(),
  // rolled back when destroyed uncommitted. Units nest: only the outermost
  // one begins and ends the engine's transaction. commit() throws StoreError
  // when the engine cannot commit; the unit's changes are then gone.
  class Unit {
   public:
    explicit Unit(Connection& connection);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    void commit();

   private:
    Connection& connection_;
    bool outermost_;
    bool done_ = false;
  };

  // Cursors open on this connection; an engine keeps a connection open while
  // one is.
  int cursors() const { return cursors_; }
  void cursor_opened() { ++cursors_; }
  void cursor_closed() { --cursors_; }

 protected:
  Connection() = default;
  virtual void begin_unit() = 0;
  virtual void commit_unit() = 0;
  virtual void rollback_unit() noexcept = 0;

 private:
  int unit_depth_ = 0;  // nesting of open Units
  int cursors_ = 0;
};

}  // namespace ziriz::store
