// The mechanics every exported family shares, written once: the entry-point
// preamble, opening a FamilyCursor, the field map between a caller record and
// its columns, storing a row, finds by a column, get-and-advance, and
// borrowing the family's cursor or a temporary object. A family is its table
// description, its field map and one-line entry points over these.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "frame/broken_time.h"
#include "frame/data_location.h"
#include "frame/export.h"
#include "frame/family_cursor.h"
#include "frame/owner_data.h"
#include "frame/record_fields.h"
#include "frame/record_set.h"
#include "store/predicate.h"
#include "store/store_error.h"

namespace ziriz {

// ---- Entry points ----------------------------------------------------------

// The preamble of an entry point on an open cursor: runs body(object) when the
// family's object is open and no pointer in `required` is null, else 0.
// Nothing thrown inside crosses the interface.
template <class T, class Body, class... Pointers>
int on_open_cursor(FamilyCursor<T>& family, Body&& body, const Pointers*... required) {
  return guarded(0, [&]() -> int {
    T* rs = family.open_object();
    if (rs == nullptr || ((required == nullptr) || ...)) return 0;
    return body(*rs);
  });
}

// How an open reports a failure of the store.
enum class OpenLog {
  kLogged,  // the class's open wrapper: "Re Open" and the open context
  kSilent,  // a class without an open wrapper: the object stays closed, no line
};

// Disposes of the family's earlier object, makes a new one, lets `configure`
// give it its selection (owner, filters) and opens it. 1 when it is open.
template <class T, class Configure>
int open_family(FamilyCursor<T>& family, Configure&& configure, OpenLog log = OpenLog::kLogged) {
  if (!ensure_data_location(nullptr)) return 0;
  T& rs = family.renew();
  configure(rs);
  if (log == OpenLog::kLogged) return rs.OpenLogged(rs.contexts().open) ? 1 : 0;
  try {
    rs.Open();
  } catch (const store::StoreError&) {
  }
  return rs.IsOpen() ? 1 : 0;
}

template <class T>
int open_family(FamilyCursor<T>& family, OpenLog log = OpenLog::kLogged) {
  return open_family(family, [](T&) {}, log);
}

// The open of a personal family whose owner must be a user or board of the
// User table: 0 without disposing of the earlier object, and without creating
// anything, when the data location cannot be established or the owner is
// refused or unknown; otherwise open_family with the owner set before
// `configure` runs.
template <class T, class Configure>
int open_owner_family(FamilyCursor<T>& family, const char* owner, Configure&& configure) {
  if (!ensure_data_location(nullptr) || owner == nullptr || !owner_exists(owner)) return 0;
  return open_family(family, [&](T& rs) {
    rs.set_owner(owner);
    configure(rs);
  });
}

// The Open entry point of a family without a selection.
template <class T>
int open_entry(FamilyCursor<T>& family, OpenLog log = OpenLog::kLogged) {
  return guarded(0, [&] { return open_family(family, log); });
}

// The Close entry point: closes and releases the family's object.
template <class T>
void close_family(FamilyCursor<T>& family) {
  guarded_void([&] { family.dispose(); });
}

// ---- The field map -----------------------------------------------------------

// Which way a field is copied.
enum class Copy { kBoth, kFillOnly, kStoreOnly };

// One field of a caller record and how it meets its column. `fill` copies the
// current row into the record; `store` sets the row being changed from the
// record and may refuse (false: nothing is stored).
template <class Rec>
struct Field {
  std::function<bool(const RecordSet&, Rec&)> fill;
  std::function<bool(RecordSet&, const Rec&)> store;
};

// The fields of one caller record in the order they are copied.
template <class Rec>
class FieldMap {
 public:
  FieldMap(std::initializer_list<Field<Rec>> fields) : fields_(fields) {}

  // Copies the current row into `rec`; false when a field's hook refuses (the
  // record may then be partly filled).
  bool fill(const RecordSet& rs, Rec& rec) const {
    RecordSet::RowReading reading(rs);
    for (const Field<Rec>& f : fields_)
      if (f.fill && !f.fill(rs, rec)) return false;
    return true;
  }
  // Sets the row being added or changed from `rec`; false when a field's hook
  // refuses.
  bool store(RecordSet& rs, const Rec& rec) const {
    for (const Field<Rec>& f : fields_)
      if (f.store && !f.store(rs, rec)) return false;
    return true;
  }

 private:
  std::vector<Field<Rec>> fields_;
};

// A fixed-width text field: cut on the way out to at most the field's width
// minus one, between characters (copy_to_field), whatever length the store
// holds; read up to its terminator (never past its end) on the way in.
template <class Rec, std::size_t N>
Field<Rec> text_field(char (Rec::*member)[N], int column, Copy copy = Copy::kBoth) {
  Field<Rec> f;
  if (copy != Copy::kStoreOnly)
    f.fill = [=](const RecordSet& rs, Rec& rec) {
      copy_to_field(rec.*member, rs.text_view(column));
      return true;
    };
  if (copy != Copy::kFillOnly)
    f.store = [=](RecordSet& rs, const Rec& rec) {
      rs.set_text(column, field_text(rec.*member));
      return true;
    };
  return f;
}

// A fixed-width text field whose cut on the way out falls on a character
// boundary (at most the field's width minus one byte), so a filled field never
// ends in the first byte of a double-byte character; in as text_field.
template <class Rec, std::size_t N>
Field<Rec> whole_char_text_field(char (Rec::*member)[N], int column, Copy copy = Copy::kBoth) {
  Field<Rec> f = text_field(member, column, copy);
  if (copy != Copy::kStoreOnly)
    f.fill = [=](const RecordSet& rs, Rec& rec) {
      copy_to_field(rec.*member, cut_at_char(rs.text_view(column), N - 1));
      return true;
    };
  return f;
}

// A Long column in an int field.
template <class Rec>
Field<Rec> number_field(int32_t Rec::*member, int column, Copy copy = Copy::kBoth) {
  Field<Rec> f;
  if (copy != Copy::kStoreOnly)
    f.fill = [=](const RecordSet& rs, Rec& rec) {
      rec.*member = rs.number(column);
      return true;
    };
  if (copy != Copy::kFillOnly)
    f.store = [=](RecordSet& rs, const Rec& rec) {
      rs.set_number(column, rec.*member);
      return true;
    };
  return f;
}

// A Yes/No column in an int field: 1 or 0 out, any non-zero value in is Yes.
template <class Rec>
Field<Rec> yes_no_field(int32_t Rec::*member, int column, Copy copy = Copy::kBoth) {
  Field<Rec> f;
  if (copy != Copy::kStoreOnly)
    f.fill = [=](const RecordSet& rs, Rec& rec) {
      rec.*member = rs.yes_no(column) ? 1 : 0;
      return true;
    };
  if (copy != Copy::kFillOnly)
    f.store = [=](RecordSet& rs, const Rec& rec) {
      rs.set_yes_no(column, rec.*member != 0);
      return true;
    };
  return f;
}

// A Date/Time column in a broken-down time field (the one conversion of
// frame/broken_time.h: no value reads as the no-value pattern, an impossible
// time is written as no value).
template <class Rec>
Field<Rec> date_field(DB_TM Rec::*member, int column, Copy copy = Copy::kBoth) {
  Field<Rec> f;
  if (copy != Copy::kStoreOnly)
    f.fill = [=](const RecordSet& rs, Rec& rec) {
      read_broken_time(rs.date(column), rec.*member);
      return true;
    };
  if (copy != Copy::kFillOnly)
    f.store = [=](RecordSet& rs, const Rec& rec) {
      rs.set_date(column, write_broken_time(rec.*member));
      return true;
    };
  return f;
}

// The local date and time of the system clock as a store value.
store::DateTime local_date_time();

// A Date/Time column as date_field, except that a record whose tm_year is 0
// stores the current local date and time ("now").
template <class Rec>
Field<Rec> date_or_now_field(DB_TM Rec::*member, int column, Copy copy = Copy::kBoth) {
  Field<Rec> f = date_field(member, column, copy);
  if (copy != Copy::kFillOnly)
    f.store = [=](RecordSet& rs, const Rec& rec) {
      const DB_TM& t = rec.*member;
      rs.set_date(column, t.tm_year == 0 ? std::optional<store::DateTime>(local_date_time()) : write_broken_time(t));
      return true;
    };
  return f;
}

// A field with hooks of its own (scrambled passwords, group lines, ...).
template <class Rec>
Field<Rec> custom_field(std::function<bool(const RecordSet&, Rec&)> fill,
                        std::function<bool(RecordSet&, const Rec&)> store) {
  return Field<Rec>{std::move(fill), std::move(store)};
}

// ---- Rows ------------------------------------------------------------------

enum class RowChange { kEdit, kAdd };

// The contexts of one store: where a failure to begin (edit or add) and a
// failure to set or update are logged.
struct StoreContexts {
  const char* begin;
  const char* update;
};

// Stores one row: edit the current row (or add a new one), let `set` fill it
// (false abandons it), update. Any failure cancels the change and is logged;
// true only when the row is in the store.
template <class Set>
bool store_row(RecordSet& rs, RowChange change, StoreContexts where, Set&& set) {
  bool began = rs.Logged(where.begin, [&] {
    if (change == RowChange::kAdd)
      rs.AddNew();
    else
      rs.Edit();
  });
  if (!began) return false;
  bool ready = false;
  bool stored = rs.Logged(where.update, [&] {
    ready = set();
    if (ready) rs.Update();
  });
  if (!stored || !ready) {
    rs.Logged(where.update, [&] { rs.CancelUpdate(); });
    return false;
  }
  return true;
}

// store_row with the row set from `rec` through the field map.
template <class Rec>
bool store_record(RecordSet& rs, RowChange change, StoreContexts where, const FieldMap<Rec>& map, const Rec& rec) {
  return store_row(rs, change, where, [&] { return map.store(rs, rec); });
}

// Moves to the first row of the cursor whose `column` equals `text` (the
// store's comparison); false, logged under the find context when the store
// fails, when there is none.
bool find_by_text(RecordSet& rs, int column, std::string_view text);
// The same for a Long column.
bool find_by_number(RecordSet& rs, int column, int64_t number);
// The same for any condition over the table's columns.
bool find_matching(RecordSet& rs, const store::Predicate& condition);

// Moves to the first row whose `column` equals `text` and copies it into
// `rec` (logged under the get context). 1 when found and copied.
template <class Rec>
int find_and_fill(RecordSet& rs, int column, std::string_view text, Rec& rec, const FieldMap<Rec>& map) {
  if (!find_by_text(rs, column, text)) return 0;
  bool filled = false;
  return rs.Logged(rs.contexts().get, [&] { filled = map.fill(rs, rec); }) && filled ? 1 : 0;
}

// Adds a row unless a row of the table satisfies `same`, as one unit across
// processes: the test sees rows that other processes added after this
// cursor's open, and no other writer runs between the test and the add. An
// existing row becomes current. `set` fills the new row. 1 only when the row
// was added and its unit committed (failures logged under the add context).
int add_unique(RecordSet& rs, const store::Predicate& same, const std::function<void()>& set);

// Changes the table's first row, or adds it when the table has none, as one
// unit across processes: the test for a row sees rows other processes added
// after this cursor's open (the cursor is then opened again on them), so the
// row is added at most once. `set` fills the row (false abandons it). 1 only
// when the unit committed (failures logged under `where`).
int store_single_row(RecordSet& rs, StoreContexts where, const std::function<bool()>& set);

// The Get of a listing: copies the current row into `rec` through the map and,
// when `advance` is set, moves to the next row (a failed move is logged; the
// row was copied all the same). 0 at the end or when the copy fails.
template <class Rec>
int get_row(RecordSet& rs, Rec& rec, const FieldMap<Rec>& map, bool advance) {
  if (rs.IsEOF()) return 0;
  bool filled = false;
  if (!rs.Logged(rs.contexts().get, [&] { filled = map.fill(rs, rec); }) || !filled) return 0;
  if (advance) rs.Next();
  return 1;
}

// The Get entry point of a listing: get_row on the family's open object.
template <class T, class Rec>
int get_entry(FamilyCursor<T>& family, Rec* rec, const FieldMap<Rec>& map, bool advance) {
  return on_open_cursor(family, [&](T& rs) { return get_row(rs, *rec, map, advance); }, rec);
}

// Deletes the current row, then moves to the first row (a move that finds no
// row is logged and changes nothing: the delete stands). `after` runs only
// when the row was deleted (deletion counters). 1 when deleted.
int delete_current(RecordSet& rs, const std::function<void()>& after = nullptr);

// ---- Temporary objects -------------------------------------------------------

// What a BorrowedCursor gives when the FamilyCursor holds an object that did
// not open: a temporary object, or nothing (the call answers as without rows).
enum class UnopenedCursor { kTemporary, kNothing };

// The object an operation works on: the family's open object, or a temporary
// one that `open` opens for this call only (closed when this goes away, never
// a FamilyCursor).
template <class T>
class BorrowedCursor {
 public:
  template <class Open>
  BorrowedCursor(FamilyCursor<T>& family, Open&& open, UnopenedCursor unopened = UnopenedCursor::kTemporary) {
    rs_ = family.open_object();
    if (rs_ == nullptr && (family.get() == nullptr || unopened == UnopenedCursor::kTemporary)) {
      temporary_ = std::make_unique<T>();
      if (open(*temporary_)) rs_ = temporary_.get();
    }
  }
  ~BorrowedCursor() {
    if (temporary_ && temporary_->IsOpen()) temporary_->Close();
  }
  BorrowedCursor(const BorrowedCursor&) = delete;
  BorrowedCursor& operator=(const BorrowedCursor&) = delete;

  T* get() const { return rs_; }  // null when neither is open
  bool temporary() const { return temporary_ != nullptr; }

 private:
  std::unique_ptr<T> temporary_;
  T* rs_ = nullptr;
};

}  // namespace ziriz
