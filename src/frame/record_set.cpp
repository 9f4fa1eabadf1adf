#include "frame/record_set.h"

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/store_engine.h"
#include "store/store_error.h"

namespace ziriz {

using store::StoreError;

// Keeps references to the spec and its table, so both must outlive the object.
RecordSet::RecordSet(const TableSpec& spec) : spec_(spec), table_(spec.def()), log_name_(spec.log_name) {}

RecordSet::~RecordSet() = default;

store::Query RecordSet::GetDefaultSQL() { return store::Query{&table_, nullptr, {}}; }

void RecordSet::OnConnected(store::Connection&) {}

void RecordSet::Open() {
  if (cursor_) store::fail(store::kObjectClosed);
  store::Connection& db = store_engine().connect(GetDefaultDBName());
  OnConnected(db);
  store::Query query = GetDefaultSQL();
  // If this throws, cursor_ stays null and database_ is not yet set, so a failed open leaves the
  // object closed.
  cursor_ = std::make_unique<store::Cursor>(db, std::move(query));
  database_ = &db;
}

void RecordSet::Close() {
  cursor_.reset();
  database_ = nullptr;
}

// Runs inside AsUnit's catch block before the rethrow, so it must not throw: an escaping exception
// would end the process and hide the original error.
void RecordSet::RefreshAfterRollback() noexcept {
  if (!cursor_ || database_ == nullptr) return;
  // 0 stands for "no row to return to": it remains when the cursor is before the first row or past
  // the last, or when reading the bookmark fails.
  int64_t current = 0;
  try {
    if (!cursor_->bof() && !cursor_->eof()) current = cursor_->bookmark();
  } catch (const std::exception&) {
  }
  try {
    cursor_.reset();
    // The statement is asked for again through the virtual call, but OnConnected is not run, since
    // the connection is the same one.
    cursor_ = std::make_unique<store::Cursor>(*database_, GetDefaultSQL());
  } catch (const std::exception&) {
    cursor_.reset();
    database_ = nullptr;
    return;
  }
  // The row may have gone with the rollback; the new cursor is then still usable, so the failure
  // is dropped.
  try {
    if (current != 0) cursor_->go_to(current);
  } catch (const std::exception&) {
  }
}

bool RecordSet::IsBOF() const { return cursor().bof(); }
bool RecordSet::IsEOF() const { return cursor().eof(); }
void RecordSet::MoveFirst() { cursor().move_first(); }
void RecordSet::MoveNext() { cursor().move_next(); }
void RecordSet::MovePrev() { cursor().move_prev(); }
void RecordSet::MoveLast() { cursor().move_last(); }
bool RecordSet::FindFirst(const store::Predicate& p) { return cursor().find_first(*p); }
bool RecordSet::FindNext(const store::Predicate& p) { return cursor().find_next(*p); }
void RecordSet::AddNew() { cursor().add_new(); }
void RecordSet::Edit() { cursor().edit(); }
void RecordSet::Update() { cursor().update(); }
void RecordSet::Delete() { cursor().remove(); }
void RecordSet::CancelUpdate() { cursor().cancel_update(); }

bool RecordSet::AddsReserved() const { return cursor_ && database_ != nullptr && database_->adds_reserved(); }

int64_t RecordSet::UpdateReserved(store::ReservedAdd add) {
  int64_t link = 0;
  add.table = &table_;
  // A failure leaves the cursor as a unit's rollback does (see AsUnit).
  try {
    cursor().update_with([&](const std::vector<store::Value>& values, const std::vector<bool>& set,
                           std::vector<store::Value>& stored) {
    add.values = values;
    add.set = set;
    std::optional<store::ReservedAddResult> result = database_->add_reserved(add);
    if (!result) store::fail(store::kStoreFailure, "the engine stores no reservation with its row");
    link = result->link;
    stored = std::move(result->row);
    return result->id;
    });
  } catch (...) {
    RefreshAfterRollback();
    throw;
  }
  return link;
}
int64_t RecordSet::GetBookmark() const { return cursor().bookmark(); }
void RecordSet::SetBookmark(int64_t bookmark) { cursor().go_to(bookmark); }
int64_t RecordSet::GetLastModifiedBookmark() const { return cursor().last_modified(); }

bool RecordSet::ExistsInTable(const store::Predicate& p) {
  // Called only for its check: it throws on a closed object before the null database_ could be
  // dereferenced. IdsInTable and IncrementFirstRow rely on the same step.
  cursor();
  return !database_->matching_ids(table_, *p).empty();
}

std::vector<int64_t> RecordSet::IdsInTable(const store::Predicate& p) {
  cursor();
  return database_->matching_ids(table_, *p);
}

void RecordSet::IncrementFirstRow(int column, int64_t n) {
  cursor();
  database_->add_to_first_row(table_, column, n);
}

std::string RecordSet::text(int column) const {
  const store::Value& v = value(column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  return {};
}

// Only a stored text is parsed; a number or a missing value gives nullopt.
std::optional<store::DateTime> RecordSet::date(int column) const {
  const store::Value& v = value(column);
  if (const auto* s = std::get_if<std::string>(&v)) return store::DateTime::from_text(*s);
  return std::nullopt;
}

void RecordSet::set_text(int column, std::string_view value) { cursor().set(column, store::text_value(value)); }
void RecordSet::set_number(int column, int32_t value) { cursor().set(column, store::long_value(value)); }
void RecordSet::set_yes_no(int column, bool value) { cursor().set(column, store::yes_no_value(value)); }
void RecordSet::set_date(int column, const std::optional<store::DateTime>& value) {
  cursor().set(column, value ? store::date_value(*value) : store::Value{});
}

bool RecordSet::OpenLogged(const char* context) {
  if (IsOpen()) {
    if (log_name_ != nullptr) write_error_log(log_name_, "Re Open", "");
    Close();
  }
  Logged(context, [&] { Open(); });
  // Logged has already absorbed any exception, so the cursor's presence tells the outcome.
  return IsOpen();
}

void RecordSet::CloseLogged() {
  if (!IsOpen()) {
    if (log_name_ != nullptr) write_error_log(log_name_, "Non Close (Not Open)", "");
    return;
  }
  Logged("Close Error:", [&] { Close(); });
}

// Quiet affects the log alone: Logged still returns false for a dropped 3021.
void RecordSet::LogFailure(const char* log_name, const char* context, const std::exception& error, Quiet3021 quiet) {
  if (log_name == nullptr) return;
  if (const auto* store_error = dynamic_cast<const StoreError*>(&error)) {
    if (quiet == Quiet3021::kYes && store_error->number() == store::kNoCurrentRecord) return;
    log_store_error(log_name, context, *store_error);
    return;
  }
  // Anything but a store failure (memory exhausted, ...) under our own number.
  log_store_error(log_name, context, StoreError(store::kStoreFailure, store::error_description(store::kStoreFailure, error.what())));
}

SharedRecordSet::SharedRecordSet(const TableSpec& spec) : RecordSet(spec) {}

store::DatabaseName SharedRecordSet::GetDefaultDBName() { return store::DatabaseName::shared(); }

PersonalRecordSet::PersonalRecordSet(const TableSpec& spec) : RecordSet(spec) {}

store::DatabaseName PersonalRecordSet::GetDefaultDBName() {
  // Checked before provisioning, so a refused name never gets a database made for it. The owner
  // must therefore be set before Open.
  if (!is_valid_owner_name(owner_)) store::fail(store::kInvalidPath, owner_);
  // A failed provisioning is not reported here: the open that follows fails.
  ensure_personal_database(owner_);
  return store::DatabaseName::personal(owner_);
}

}  // namespace ziriz
