// A connection to one database of the record store: the row operations the
// cursor needs and units of work. Every engine implements it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/predicate.h"
#include "store/reserved_add.h"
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

  // The keyset of a query, gathered in its order a batch at a time: the rows
  // that match and exist when it is opened (rows that enter the store later
  // never join it). A batch may read rows changed meanwhile by their new
  // values; a row appears at most once.
  class Keyset {
   public:
    virtual ~Keyset() = default;
    // Appends about `n` further ids (at least one unless the keyset is
    // complete; more where the engine read them anyway, as when it gathers
    // a whole keyset in one statement); false once every id has been handed
    // out. With `rows`, an
    // engine may also append the values of the rows of those ids (all
    // columns in binding order) as this call read them, one per id from the
    // first of them (all, some or none).
    virtual bool next(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows = nullptr) = 0;
  };
  virtual std::unique_ptr<Keyset> open_keyset(const Query& query) = 0;

  // Row ids of the rows of the query, in its order, all at once; `first_row`
  // receives the values of the first of them (all columns in binding order)
  // when there is one.
  std::vector<int64_t> select_ids(const Query& query, std::vector<Value>* first_row);
  // The values of row `id`; false when there is no such row.
  virtual bool fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) = 0;
  // The values of the columns `columns` (binding positions) of row `id`, in
  // that order: a reader that needs a few columns of a wide row reads only
  // those. False when there is no such row.
  virtual bool fetch_columns(const TableDef& table, int64_t id, const std::vector<int>& columns,
                             std::vector<Value>& values);

  // What the database holds, as a token: two known tokens that are equal
  // mean that nobody (this connection, another one, another process) changed
  // anything between them, so rows read at the first are still current at
  // the second. An engine that cannot tell gives unknown tokens.
  struct StateToken {
    std::array<uint64_t, 7> words{};
    bool known = false;
    bool same_as(const StateToken& other) const { return known && other.known && words == other.words; }
  };
  virtual StateToken state_token() { return {}; }
  // The rows `ids` read together (found[i] false for a row that is gone).
  virtual void fetch_rows(const TableDef& table, const std::vector<int64_t>& ids,
                          std::vector<std::vector<Value>>& rows, std::vector<bool>& found);
  // Row ids satisfying `p`, unordered.
  virtual std::vector<int64_t> matching_ids(const TableDef& table, const Expr& p) = 0;
  // Adds a row with the columns marked in `set`; the new row's id.
  virtual int64_t insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) = 0;
  // Adds a row under the id `id` (> 0), as a copy of a row between databases
  // keeps it, with the columns marked in `set` (an auto-numbered column
  // takes `id`, whatever `values` holds there). Rows added later are numbered
  // above it, as above every id given. Throws StoreError (3022 when a row has
  // that id).
  virtual void insert_row_with_id(const TableDef& table, int64_t id, const std::vector<Value>& values,
                                  const std::vector<bool>& set) = 0;
  // Adds the rows `rows` (every column, in binding order) under the ids
  // `ids`, as insert_row_with_id adds each, in few round trips where the
  // engine can (a copy of a whole table). Throws StoreError; inside a unit
  // the unit then holds none of them, outside one some may be added.
  virtual void insert_rows_with_ids(const TableDef& table, const std::vector<int64_t>& ids,
                                    const std::vector<std::vector<Value>>& rows);
  // The highest id the table of this database has given, to its rows and
  // to rows deleted since (0 when none): what a copy of the database keeps,
  // so that the copy never gives one of those ids again.
  virtual int64_t last_given_id(const TableDef& table) = 0;
  // Numbers the rows added later above `id` too (as insert_row_with_id
  // does for its id), without adding a row.
  virtual void keep_ids_above(const TableDef& table, int64_t id) = 0;
  // Writes the columns marked in `set` into row `id`, provided each of them
  // still holds its value in `read` (the row as the writer read it; null: no
  // condition).
  enum class UpdateResult { kUpdated, kGone, kChanged };
  virtual UpdateResult update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                                  const std::vector<bool>& set, const std::vector<Value>* read) = 0;
  // Deletes row `id`; false when it was gone already.
  virtual bool delete_row(const TableDef& table, int64_t id) = 0;
  // Adds n to `column` of the table's first row, adding a row with n when the
  // table is empty; in one unit, never read-modify-written.
  virtual void add_to_first_row(const TableDef& table, int column, int64_t n) = 0;

  // Adds `add`'s row with its reservation (store/reserved_add.h) as one
  // unit of this database, committed when this returns, where the engine
  // does that in one statement; nothing (and nothing done) where it does
  // not, or inside a unit. Throws StoreError; then nothing is stored.
  virtual std::optional<ReservedAddResult> add_reserved(const ReservedAdd& /*add*/) { return std::nullopt; }
  // True when add_reserved would take a description now.
  virtual bool adds_reserved() const { return false; }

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

  // A step of an open unit that the caller goes on from when it fails (it
  // tells of the failure, and the unit commits what else it did): begun on
  // construction, kept by done(), ended as failed when destroyed otherwise.
  // On every engine a failed step leaves the unit going, as SQLite leaves a
  // transaction after a failed statement; an engine whose transaction a
  // failed statement aborts keeps a savepoint for it. Outside a unit it
  // does nothing.
  class Step {
   public:
    explicit Step(Connection& connection) : connection_(connection), mark_(connection.begin_step()) {}
    ~Step() {
      if (mark_ != 0) connection_.end_step(mark_, kept_);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    void done() { kept_ = true; }

   private:
    Connection& connection_;
    int mark_;
    bool kept_ = false;
  };

  // Rows a closed cursor read, kept for the next cursor with the room of
  // their texts, so that an open reads into buffers a previous one grew
  // instead of allocating each text again.
  // At most kSpareRows rows are kept, and no text of more than kSpareText
  // bytes keeps its room.
  std::vector<std::vector<Value>> take_spare_rows() { return std::move(spare_rows_); }
  void keep_spare_rows(std::vector<std::vector<Value>>&& rows);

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
  // A Step's beginning and end: its mark (0 when the engine needs none, and
  // then it is not ended).
  virtual int begin_step() { return 0; }
  virtual void end_step(int /*mark*/, bool /*kept*/) noexcept {}

 private:
  static constexpr std::size_t kSpareRows = 64;
  static constexpr std::size_t kSpareText = 16384;
  int unit_depth_ = 0;  // nesting of open Units
  int cursors_ = 0;
  std::vector<std::vector<Value>> spare_rows_;
};

}  // namespace ziriz::store
