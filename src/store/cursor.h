// The dynaset: an updatable keyset cursor over the rows a query selected.
#pragma once

#include <cstdint>
#include <vector>

#include "store/connection.h"
#include "store/predicate.h"

namespace ziriz::store {

// Opening runs the query once and keeps the row ids in order. Moving fetches
// the row by id, so other processes' changes are seen; a row they deleted
// fails with 3167. A row added through the cursor joins it at its end; a row
// changed through it stays, matching the filter or not. Finds evaluate a
// predicate over the kept rows in cursor order.
class Cursor {
 public:
  Cursor(Connection& connection, Query query);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  const TableDef& table() const { return *query_.table; }
  bool bof() const;  // before the first row (also when empty)
  bool eof() const;  // after the last row (also when empty)

  void move_first();  // 3021 when empty
  void move_last();   // 3021 when empty
  void move_next();   // 3021 at the end
  void move_prev();   // 3021 before the start
  // Moves to the first/next row in cursor order satisfying `p`; false, with the
  // cursor where it stood, when there is none.
  bool find_first(const Expr& p);
  bool find_next(const Expr& p);

  // The current row's value of a column: the edit buffer while editing or
  // adding. 3021 without a current row, 3167 when it was deleted.
  const Value& value(int column) const;

  void add_new();  // starts a new row, every column without value
  void edit();     // starts changing the current row
  // Sets a column of the row being added or changed (3020 when neither).
  void set(int column, Value value);
  // Stores the row being added or changed: only the columns that were set.
  // An added row joins the cursor at its end and the cursor is back on the row
  // that was current before; 3163 for a text longer than its column.
  void update();
  void cancel_update();
  void remove();  // deletes the current row (3021 without one)

  int64_t bookmark() const;  // id of the current row (3021 without one)
  void go_to(int64_t bookmark);
  int64_t last_modified() const { return last_modified_; }  // 0 when none

 private:
  enum class EditMode { kNone, kEdit, kAdd };
  void load(std::size_t position);   // makes `position` current, fetching its row
  void require_current() const;
  bool find_from(std::size_t start, const Expr& p);

  Connection& db_;
  Query query_;
  std::vector<int64_t> ids_;       // the keyset, in cursor order
  std::vector<bool> removed_;      // rows deleted through this cursor
  std::size_t live_ = 0;           // rows of the keyset not deleted through it
  std::size_t position_ = 0;       // 0 = before start; i+1 = ids_[i]; size+1 = after end
  std::vector<Value> row_;         // values of the current row
  bool row_deleted_ = false;       // the current row is gone
  EditMode mode_ = EditMode::kNone;
  std::vector<Value> buffer_;      // the row being added or changed
  std::vector<bool> set_;          // columns set since add_new/edit
  int64_t last_modified_ = 0;
};

}  // namespace ziriz::store
