// The dynaset: an updatable keyset cursor over the rows a query selected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "store/connection.h"
#include "store/predicate.h"

namespace ziriz::store {

// Opening fixes the keyset: the rows that match and exist at the open, in the
// query's order. Their ids are gathered as the cursor advances (or all at
// once when a move needs them: last, a bookmark, a find), so an open costs
// what its first rows cost; rows that enter the store after the open never
// join. Moving fetches the row by id, so other processes' changes are seen;
// a move steps over rows deleted meanwhile. A row added through the cursor
// joins it at its end (one added before every id is gathered waits after the
// ids still to come, so an add and a move to the added row cost the same
// whatever the keyset holds); a row changed through it stays, matching the
// filter or not. Bookmarks are found without a search through the ids. Finds
// evaluate a predicate over the kept rows in cursor order.
//
// Edit starts from the row as the store holds it now; update then writes the
// columns that were set only where each still holds the value this cursor
// read when it moved to the row, and fails with 3197 otherwise, so a stale
// write-back never undoes another writer's change.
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
  // Forward moves that fail (the store cannot be read) leave the cursor
  // after its end, so that a listing stops there instead of showing the
  // row it stood on again; moving to the first or last row, back, or to a
  // bookmark starts it again.
  void move_next();   // 3021 at the end
  void move_prev();   // 3021 before the start
  // Moves forward to the next row whose id `wanted` accepts (after the last:
  // at the end), stepping over the others without reading them. 3021 at the
  // end.
  void move_next_wanted(const std::function<bool(int64_t)>& wanted);
  // Moves to the next row as move_next does, but reads it only when one of
  // its values is asked for (a row deleted meanwhile then reads as deleted,
  // 3167). 3021 at the end.
  void step_next();
  // Reads the current row if a step left it unread: false when it is gone.
  // 3021 without a current row.
  bool read_current();
  // Moves to the first/next row in cursor order satisfying `p`; false, with the
  // cursor where it stood, when there is none.
  bool find_first(const Expr& p);
  bool find_next(const Expr& p);

  // The current row's value of a column: the edit buffer while editing or
  // adding. 3021 without a current row, 3167 when it was deleted.
  const Value& value(int column) const {
    // The common case, a row read at the move and neither gone nor edited,
    // without a call.
    auto c = static_cast<std::size_t>(column);
    if (mode_ == EditMode::kNone && !row_deleted_ && !row_unread_ && !ended_ && position_ != 0 && position_ <= ids_.size() &&
        !removed_[position_ - 1] && c < row_.size())
      return row_[c];
    return checked_value(column);
  }
  // Every column's value as value() gives it, in binding order: valid until
  // the cursor moves, edits, adds or sets a column.
  const std::vector<Value>& values() const;

  void add_new();  // starts a new row, every column without value
  void edit();     // starts changing the current row, re-read (3167 when it is gone)
  // Sets a column of the row being added or changed (3020 when neither).
  void set(int column, Value value);
  // Stores the row being added or changed: only the columns that were set.
  // An added row joins the cursor at its end and the cursor is back on the row
  // that was current before; 3163 for a text longer than its column; 3197
  // when another writer changed a column that is set here since this cursor
  // read the row (nothing is written).
  void update();
  // Stores the row being added as update() does, through `store` in place
  // of the connection's insert: it adds the row (with whatever else belongs
  // to the same change), gives its id and the row as stored. The cursor then
  // stands on the new row with those values, as a move to it inside the unit
  // that stored it would read them.
  using AddedRowStore =
      std::function<int64_t(const std::vector<Value>& values, const std::vector<bool>& set, std::vector<Value>& stored)>;
  void update_with(const AddedRowStore& store);
  void cancel_update();
  void remove();  // deletes the current row (3021 without one)

  int64_t bookmark() const;  // id of the current row (3021 without one)
  void go_to(int64_t bookmark);
  int64_t last_modified() const { return last_modified_; }  // 0 when none

 private:
  enum class EditMode { kNone, kEdit, kAdd };
  const Value& checked_value(int column) const;  // value() with its errors
  void check_buffer() const;  // the row being added or changed may be stored (else throws)
  void join_added_row(int64_t id);  // the row just added joins the keyset
  void load(std::size_t position);   // makes `position` current, fetching its row
  void require_current() const;
  // From the first row (or after the current one, `next`) on.
  bool find_from(bool next, const Expr& p);
  // Gathers ids until position `p` exists; false when the keyset is shorter.
  bool reach(std::size_t p) const;
  void gather_all() const;
  // Gathers the next batch: true when it added ids; `with_rows`: the rows
  // come too where the engine reads them with the ids (kept as read ahead).
  bool gather_more(bool with_rows = false) const;
  // True when no row of the keyset is left (gathering as far as that needs).
  bool empty() const;
  // Tries to make `p` current: false (the row is marked gone) when another
  // process deleted it.
  bool land(std::size_t p);
  void forget(std::size_t p);  // marks position p as no longer in the keyset

  // Rows added through the cursor while ids of the keyset are still to
  // gather wait in added_ and have positions from kAdded + 1 on (kAdded +
  // added_.size() + 1 is then after the end); once the last ids are gathered
  // they join ids_ and the positions are those of ids_.
  static constexpr std::size_t kAdded = ~std::size_t{0} / 4;
  static bool in_added(std::size_t p) { return p > kAdded; }
  int64_t id_at(std::size_t p) const { return in_added(p) ? added_[p - kAdded - 1] : ids_[p - 1]; }
  bool removed_at(std::size_t p) const { return in_added(p) ? added_removed_[p - kAdded - 1] : removed_[p - 1]; }
  // True when position p holds a row of the keyset (gathering up to it).
  bool holds(std::size_t p) const { return in_added(p) ? p - kAdded <= added_.size() : p != 0 && reach(p); }
  void join_added() const;  // the keyset is complete: added_ follows it in ids_
  // The position of the row with id `id` among the ids gathered, 0 if none.
  std::size_t place_of(int64_t id) const;
  // Moves read the rows ahead of them together; a row read ahead is
  // used only while the store is provably unchanged since (the connection's
  // state token), so it is exactly what fetching it at the move would give.
  enum class Ahead : unsigned char { kGone, kRead, kUsed, kUnread };
  // Reads the rows from position p on (`backward`: up to p) together;
  // with `wanted`, only the rows of the ids it accepts (the others are left
  // unread and fetched if a move lands on them).
  void read_ahead(std::size_t p, bool backward = false, const std::function<bool(int64_t)>* wanted = nullptr);
  // 1 when position p was read ahead and still holds (now current), 0 when it
  // was read ahead as gone (now forgotten), -1 when it must be fetched.
  int take_ahead(std::size_t p);
  // True when position p lies among rows read ahead but was left unread.
  bool unread_ahead(std::size_t p) const;

  Connection& db_;
  Query query_;
  mutable std::unique_ptr<Connection::Keyset> keyset_;  // null once every id is gathered
  mutable std::size_t batch_ = 0;  // ids asked for at the next gathering
  mutable std::vector<int64_t> ids_;   // the keyset gathered so far, in cursor order
  mutable std::vector<bool> removed_;  // rows deleted through this cursor or found gone
  mutable std::size_t live_ = 0;       // rows gathered or added and not removed
  mutable std::vector<int64_t> added_;  // rows added before the keyset was complete
  mutable std::vector<bool> added_removed_;
  bool added_ascending_ = true;  // added_ in ascending order (as stores number rows)
  mutable std::size_t gathered_at_add_ = 0;  // ids_.size() at the first of added_
  // Where each gathered id stands (position), for bookmarks: filled from
  // ids_[placed_] on when a bookmark is looked for in many ids.
  mutable std::unordered_map<int64_t, std::size_t> places_;
  mutable std::size_t placed_ = 0;
  // 0 = before start; i+1 = ids_[i]; size+1 = after end (or see kAdded).
  mutable std::size_t position_ = 0;
  std::vector<Value> row_;         // values of the current row as read at the move
  mutable std::size_t ahead_first_ = 0;  // position of ahead_rows_[0]
  mutable std::vector<std::vector<Value>> ahead_rows_;
  std::vector<std::vector<Value>> ahead_wanted_rows_;  // rows of a reading of wanted rows, before their places
  mutable std::vector<Ahead> ahead_state_;
  mutable bool first_read_ = false;  // ahead_ holds the open's first batch
  std::vector<int64_t> ahead_ids_;
  std::vector<bool> ahead_found_;
  mutable Connection::StateToken ahead_token_;
  std::size_t ahead_size_ = 0;     // rows read ahead at the next reading
  bool ended_ = false;             // a forward move failed: after the end
  // Runs a forward move: one that fails ends the listing.
  template <class F>
  void move_forward(F&& move);
  bool row_deleted_ = false;       // the current row is gone
  bool row_unread_ = false;        // a step moved to the current row without reading it
  void read_unread_row();          // reads the current row a step left unread
  EditMode mode_ = EditMode::kNone;
  std::vector<Value> buffer_;      // the row being added or changed
  std::vector<bool> set_;          // columns set since add_new/edit
  int64_t last_modified_ = 0;
};

}  // namespace ziriz::store
