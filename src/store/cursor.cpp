#include "store/cursor.h"

#include <algorithm>
#include <unordered_set>

#include "store/store_error.h"

namespace ziriz::store {

Cursor::Cursor(Connection& connection, Query query) : db_(connection), query_(std::move(query)) {
  std::vector<Value> first;
  ids_ = db_.select_ids(query_, &first);
  removed_.assign(ids_.size(), false);
  live_ = ids_.size();
  if (!ids_.empty()) {
    position_ = 1;
    row_deleted_ = first.empty();
    row_ = std::move(first);
  }
  db_.cursor_opened();  // last: a constructor that throws never counts
}

Cursor::~Cursor() { db_.cursor_closed(); }

bool Cursor::bof() const { return position_ == 0 || live_ == 0; }

bool Cursor::eof() const { return position_ > ids_.size() || live_ == 0; }

void Cursor::load(std::size_t position) {
  position_ = position;
  row_deleted_ = false;
  if (position == 0 || position > ids_.size()) return;
  if (!db_.fetch_row(table(), ids_[position - 1], row_)) {
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
}

void Cursor::move_first() {
  mode_ = EditMode::kNone;
  std::size_t p = 1;
  while (p <= ids_.size() && removed_[p - 1]) ++p;
  if (p > ids_.size()) {
    position_ = ids_.size() + 1;
    fail(kNoCurrentRecord);
  }
  load(p);
}

void Cursor::move_last() {
  mode_ = EditMode::kNone;
  std::size_t p = ids_.size();
  while (p >= 1 && removed_[p - 1]) --p;
  if (p == 0) {
    position_ = 0;
    fail(kNoCurrentRecord);
  }
  load(p);
}

void Cursor::move_next() {
  if (eof()) fail(kNoCurrentRecord);
  mode_ = EditMode::kNone;
  std::size_t p = position_ + 1;
  while (p <= ids_.size() && removed_[p - 1]) ++p;
  load(p);
}

void Cursor::move_prev() {
  if (bof()) fail(kNoCurrentRecord);
  mode_ = EditMode::kNone;
  std::size_t p = position_ - 1;
  while (p >= 1 && removed_[p - 1]) --p;
  load(p);
}

bool Cursor::find_from(std::size_t start, const Expr& p) {
  if (start >= ids_.size()) return false;
  std::vector<int64_t> hits = db_.matching_ids(table(), p);
  if (hits.empty()) return false;
  std::unordered_set<int64_t> matching(hits.begin(), hits.end());
  for (std::size_t i = start; i < ids_.size(); ++i) {
    if (!removed_[i] && matching.count(ids_[i]) != 0) {
      mode_ = EditMode::kNone;
      load(i + 1);
      return true;
    }
  }
  return false;
}

bool Cursor::find_first(const Expr& p) { return find_from(0, p); }

bool Cursor::find_next(const Expr& p) { return find_from(position_, p); }

void Cursor::require_current() const {
  if (position_ == 0 || position_ > ids_.size()) fail(kNoCurrentRecord);
  if (removed_[position_ - 1] || row_deleted_) fail(kRecordDeleted);
}

const Value& Cursor::value(int column) const {
  if (mode_ != EditMode::kNone) return buffer_.at(static_cast<std::size_t>(column));
  require_current();
  return row_.at(static_cast<std::size_t>(column));
}

void Cursor::add_new() {
  buffer_.assign(table().columns.size(), Value{});
  set_.assign(table().columns.size(), false);
  mode_ = EditMode::kAdd;
}

void Cursor::edit() {
  mode_ = EditMode::kNone;
  require_current();
  buffer_ = row_;
  set_.assign(table().columns.size(), false);
  mode_ = EditMode::kEdit;
}

void Cursor::set(int column, Value value) {
  if (mode_ == EditMode::kNone) fail(kUpdateWithoutEdit);
  if (const auto* s = std::get_if<std::string>(&value); s != nullptr && s->empty()) value = Value{};
  auto i = static_cast<std::size_t>(column);
  buffer_.at(i) = std::move(value);
  set_[i] = true;
}

void Cursor::update() {
  if (mode_ == EditMode::kNone) fail(kUpdateWithoutEdit);
  for (std::size_t i = 0; i < set_.size(); ++i) {
    if (!set_[i]) continue;
    const ColumnDef& c = table().columns[i];
    const auto* s = std::get_if<std::string>(&buffer_[i]);
    if (c.kind == ColumnKind::kText && s != nullptr && s->size() > kTextWidth) fail(kFieldTooSmall);
    bool numeric = c.kind == ColumnKind::kLong || c.kind == ColumnKind::kAutoId || c.kind == ColumnKind::kYesNo;
    if (numeric && s != nullptr) fail(kTypeMismatch);
    if (!numeric && std::holds_alternative<int64_t>(buffer_[i])) fail(kTypeMismatch);
  }
  if (mode_ == EditMode::kAdd) {
    bool at_end = position_ > ids_.size();
    int64_t id = db_.insert_row(table(), buffer_, set_);
    ids_.push_back(id);
    removed_.push_back(false);
    ++live_;
    if (at_end) position_ = ids_.size() + 1;
    last_modified_ = id;
    mode_ = EditMode::kNone;
    return;
  }
  int64_t id = ids_[position_ - 1];
  if (!db_.update_row(table(), id, buffer_, set_)) {
    mode_ = EditMode::kNone;
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
  last_modified_ = id;
  mode_ = EditMode::kNone;
  // The change is stored (outside a unit, committed): a re-read that fails
  // must not make it look failed, so the cursor keeps the values it stored.
  try {
    if (!db_.fetch_row(table(), id, row_)) row_deleted_ = true;
  } catch (const StoreError&) {
    row_ = buffer_;
  }
}

void Cursor::cancel_update() { mode_ = EditMode::kNone; }

void Cursor::remove() {
  mode_ = EditMode::kNone;
  require_current();
  if (!db_.delete_row(table(), ids_[position_ - 1])) {
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
  removed_[position_ - 1] = true;
  --live_;
}

int64_t Cursor::bookmark() const {
  require_current();
  return ids_[position_ - 1];
}

void Cursor::go_to(int64_t bookmark) {
  auto it = std::find(ids_.begin(), ids_.end(), bookmark);
  if (it == ids_.end() || removed_[static_cast<std::size_t>(it - ids_.begin())]) fail(kNoCurrentRecord);
  mode_ = EditMode::kNone;
  load(static_cast<std::size_t>(it - ids_.begin()) + 1);
}

}  // namespace ziriz::store
