// The common shape of the table classes: a dynaset over one table of the
// catalogue, opened on the class's default database and statement, with its
// columns bound in the table's order and the logging wrappers every class uses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/cursor.h"
#include "store/engine.h"
#include "store/date_time.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "frame/table_spec.h"

namespace ziriz {

// Whether a wrapper keeps the store's "no current record" (3021) out of the log.
enum class Quiet3021 { kNo, kYes };

class RecordSet {
 public:
  virtual ~RecordSet();
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  // --- The record store's operations; each throws store::StoreError. ---

  // Opens a dynaset on the database GetDefaultDBName() names, with GetDefaultSQL().
  void Open();
  virtual void Close();
  bool IsOpen() const { return cursor_ != nullptr; }
  bool IsBOF() const;
  bool IsEOF() const;
  void MoveFirst();
  void MoveNext();
  void MovePrev();
  void MoveLast();
  // Moves to the first/next row satisfying `p` in cursor order; false (the
  // cursor where it stood) when none does.
  bool FindFirst(const store::Predicate& p);
  bool FindNext(const store::Predicate& p);
  void AddNew();
  virtual void Edit();
  virtual void Update();
  virtual void Delete();
  void CancelUpdate();
  // True when the engine stores a row being added together with a
  // reservation in one statement now (store/reserved_add.h).
  bool AddsReserved() const;
  // Stores the row being added with the reservation `add` describes (its
  // table, values and set are this object's): the link the row took. The
  // cursor then stands on the new row, as MoveLast after Update leaves it.
  // Only where AddsReserved(); throws StoreError, and then nothing is stored.
  int64_t UpdateReserved(store::ReservedAdd add);
  int64_t GetBookmark() const;
  void SetBookmark(int64_t bookmark);
  int64_t GetLastModifiedBookmark() const;
  // True when some row of the table, in this cursor or not (another process
  // may have added it since the open), satisfies `p`.
  bool ExistsInTable(const store::Predicate& p);
  // The ids of every row of the table, in this cursor or not, that satisfies
  // `p`, in no particular order; no row is read where an index answers.
  std::vector<int64_t> IdsInTable(const store::Predicate& p);
  // Adds n to a column of the table's first row (a row with n when there is
  // none) as one unit across processes, without read-modify-write.
  void IncrementFirstRow(int column, int64_t n);
  // Runs `work` as one unit across processes on this object's database file.
  template <class F>
  auto AsUnit(F&& work);

  // --- Bound column values of the current row (or of the row being edited). ---

  std::string text(int column) const;  // empty for no value
  // The same without a copy: valid until the cursor moves or the column is set.
  std::string_view text_view(int column) const;
  int32_t number(int column) const;    // 0 for no value
  bool yes_no(int column) const;
  std::optional<store::DateTime> date(int column) const;
  void set_text(int column, std::string_view value);  // empty stores no value
  void set_number(int column, int32_t value);
  void set_yes_no(int column, bool value);
  void set_date(int column, const std::optional<store::DateTime>& value);

  // While one lives, the value reads of `rs` look the current row up once
  // instead of at every column (a fill copying a whole row). Nothing may move
  // the cursor or change a column meanwhile.
  class RowReading {
   public:
    explicit RowReading(const RecordSet& rs) : rs_(rs) { ++rs_.reading_depth_; }
    ~RowReading() {
      if (--rs_.reading_depth_ == 0) rs_.reading_ = nullptr;
    }
    RowReading(const RowReading&) = delete;
    RowReading& operator=(const RowReading&) = delete;

   private:
    const RecordSet& rs_;
  };

  const store::TableDef& table() const { return table_; }
  const char* log_name() const { return log_name_; }
  const LogContexts& contexts() const { return spec_.contexts; }

  // --- Logging wrappers (the class's log name). ---

  // Open wrapper: "Re Open" and a close when open already; an open failure is
  // logged with `context`. True when open afterwards.
  bool OpenLogged(const char* context);
  // Close wrapper: "Non Close (Not Open)" when not open; a failure is logged
  // as "Close Error:".
  void CloseLogged();
  // Runs one record-store operation; a failure is logged with `context` (3021
  // silently when quiet) and gives false. Inside a unit the operation is a
  // step of it, which the unit survives.
  template <class F>
  bool Logged(const char* context, F&& operation, Quiet3021 quiet = Quiet3021::kNo);
  // The move wrappers with the class's contexts.
  bool First() {
    return Logged(contexts().first, [&] { MoveFirst(); }, contexts().first_quiet ? Quiet3021::kYes : Quiet3021::kNo);
  }
  bool Next() { return Logged(contexts().next, [&] { MoveNext(); }); }

 protected:
  explicit RecordSet(const TableSpec& spec);
  virtual store::DatabaseName GetDefaultDBName() = 0;
  virtual store::Query GetDefaultSQL();  // the whole table in stored order
  // Runs at each Open between the connect to the database and the open of
  // the cursor on it (nothing by default).
  virtual void OnConnected(store::Connection& db);

  store::Cursor& cursor() const;
  // Opens the cursor again on the same statement, on the row that was
  // current when it still exists (else on the first): a unit that rolled back
  // leaves no row in the cursor that the store does not hold. A failed open
  // leaves the object closed.
  void RefreshAfterRollback() noexcept;
  static void LogFailure(const char* log_name, const char* context, const std::exception& error, Quiet3021 quiet);

 private:
  const TableSpec& spec_;
  const store::TableDef& table_;             // the catalogue's table of spec_
  const char* log_name_;                     // null for a class that logs nothing
  store::Connection* database_ = nullptr;    // the open database's connection
  std::unique_ptr<store::Cursor> cursor_;    // null while closed
  mutable std::string number_text_;          // text_view of a number
  // The current row while a RowReading lives (looked up at the first read).
  mutable const std::vector<store::Value>* reading_ = nullptr;
  mutable int reading_depth_ = 0;

  const store::Value& value(int column) const;
};

// A table class of the SharedDatabase.
class SharedRecordSet : public RecordSet {
 protected:
  explicit SharedRecordSet(const TableSpec& spec);
  store::DatabaseName GetDefaultDBName() override;
};

// A table class of an owner's PersonalDatabase.
class PersonalRecordSet : public RecordSet {
 public:
  const std::string& owner() const { return owner_; }
  void set_owner(std::string_view owner) { owner_ = owner; }

 protected:
  explicit PersonalRecordSet(const TableSpec& spec);
  // The owner's PersonalDatabase, made from the template when missing; a
  // refused owner name fails with 3044.
  store::DatabaseName GetDefaultDBName() override;

 private:
  std::string owner_;
};

inline store::Cursor& RecordSet::cursor() const {
  if (!cursor_) store::fail(store::kObjectClosed);
  return *cursor_;
}

inline const store::Value& RecordSet::value(int column) const {
  if (reading_depth_ == 0) return cursor().value(column);
  if (reading_ == nullptr) reading_ = &cursor().values();
  return reading_->at(static_cast<std::size_t>(column));
}

inline std::string_view RecordSet::text_view(int column) const {
  const store::Value& v = value(column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) {
    number_text_ = std::to_string(*n);
    return number_text_;
  }
  return std::string_view("", 0);  // never a null pointer: callers copy from it
}

inline int32_t RecordSet::number(int column) const {
  const store::Value& v = value(column);
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*n);
  return 0;
}

inline bool RecordSet::yes_no(int column) const { return number(column) != 0; }

template <class F>
bool RecordSet::Logged(const char* context, F&& operation, Quiet3021 quiet) {
  try {
    // The caller goes on from a failure: inside a unit, as a step of it.
    std::optional<store::Connection::Step> step;
    if (database_ != nullptr) step.emplace(*database_);
    operation();
    if (step) step->done();
    return true;
  } catch (const std::exception& error) {
    LogFailure(log_name_, context, error, quiet);
    return false;
  }
}

template <class F>
auto RecordSet::AsUnit(F&& work) {
  store::Connection& database = *database_;
  try {
    store::Connection::Unit unit(database);
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      unit.commit();
    } else {
      auto result = work();
      unit.commit();
      return result;
    }
  } catch (...) {
    // Rolled back: rows the unit added or changed through the cursor are not
    // what the store holds.
    RefreshAfterRollback();
    throw;
  }
}

}  // namespace ziriz
