#include "store/cursor.h"

#include <algorithm>
#include <unordered_set>

#include "store/store_error.h"

namespace ziriz::store {
namespace {

// Ids asked for at the first gathering, and the most at one: an open reads
// what its first rows need, a long listing few statements.
constexpr std::size_t kFirstBatch = 1;
constexpr std::size_t kLargestBatch = 1024;
// Rows read ahead by forward moves: few at first (a request that reads a
// row or two reads no more), more as a listing goes on.
constexpr std::size_t kFirstAhead = 8;
constexpr std::size_t kLargestAhead = 128;

}  // namespace

Cursor::Cursor(Connection& connection, Query query) : db_(connection), query_(std::move(query)) {
  ahead_rows_ = db_.take_spare_rows();
  keyset_ = db_.open_keyset(query_);
  batch_ = kFirstBatch;
  // The first rows come with the first ids where the engine reads both at once.
  gather_more(true);
  take_ahead(1);
  for (std::size_t p = 1; position_ == 0 && reach(p); ++p) {
    if (land(p)) break;
  }
  db_.cursor_opened();  // last: a constructor that throws never counts
}

Cursor::~Cursor() {
  db_.cursor_closed();
  ahead_rows_.insert(ahead_rows_.begin(), std::move(row_));
  db_.keep_spare_rows(std::move(ahead_rows_));
}

bool Cursor::gather_more(bool with_rows) const {
  if (!keyset_) return false;
  std::size_t before = ids_.size();
  // Rows read with their ids serve the moves to them while the store is
  // unchanged; the token is taken before the reading. The rows read ahead
  // before are given up, their room reused.
  Connection::StateToken token;
  std::vector<std::vector<Value>> rows;
  if (with_rows) {
    ahead_state_.clear();
    rows.swap(ahead_rows_);
    token = db_.state_token();
    batch_ = std::min(batch_, kLargestAhead);
  }
  bool more = keyset_->next(batch_, ids_, with_rows ? &rows : nullptr);
  // Growing by halves of what was read so far: a listing that stops at some
  // page size reads at most about half a page beyond it.
  batch_ = batch_ < kFirstAhead ? kFirstAhead : std::min(batch_ * 2, kLargestBatch);
  std::size_t added = ids_.size() - before;
  removed_.resize(ids_.size(), false);
  live_ += added;
  if (!more) {
    keyset_.reset();
    join_added();
  }
  if (with_rows) {
    ahead_rows_.swap(rows);
    // The rows of the first ids (an engine may read fewer rows than ids).
    if (added > 0 && !ahead_rows_.empty() && ahead_rows_.size() <= added) {
      ahead_token_ = token;
      ahead_first_ = before + 1;
      ahead_state_.assign(ahead_rows_.size(), Ahead::kRead);
      first_read_ = before == 0;
    }
  }
  return added > 0;
}

void Cursor::join_added() const {
  if (added_.empty()) return;
  // A keyset never hands out a row that entered the store after its open;
  // should an engine hand out one added here, it is kept in its place at the
  // end only.
  std::unordered_set<int64_t> mine(added_.begin(), added_.end());
  for (std::size_t i = gathered_at_add_; i < ids_.size(); ++i) {
    if (!removed_[i] && mine.count(ids_[i]) != 0) {
      removed_[i] = true;
      --live_;
    }
  }
  const std::size_t base = ids_.size();
  ids_.insert(ids_.end(), added_.begin(), added_.end());
  removed_.insert(removed_.end(), added_removed_.begin(), added_removed_.end());
  if (in_added(position_)) position_ = base + (position_ - kAdded);
  added_.clear();
  added_removed_.clear();
}

std::size_t Cursor::place_of(int64_t id) const {
  // Few ids are searched; many get a map, filled once as far as they go.
  constexpr std::size_t kSearched = 64;
  if (ids_.size() <= kSearched && places_.empty()) {
    for (std::size_t i = ids_.size(); i > 0; --i)
      if (ids_[i - 1] == id) return i;
    return 0;
  }
  // A later place of the same id wins: see join_added.
  for (; placed_ < ids_.size(); ++placed_) places_[ids_[placed_]] = placed_ + 1;
  auto it = places_.find(id);
  return it == places_.end() ? 0 : it->second;
}

bool Cursor::reach(std::size_t p) const {
  while (ids_.size() < p && keyset_) gather_more();
  return p <= ids_.size();
}

void Cursor::gather_all() const {
  while (keyset_) {
    batch_ = kLargestBatch;
    gather_more();
  }
}

bool Cursor::empty() const {
  while (live_ == 0 && keyset_) gather_more();
  return live_ == 0;
}

bool Cursor::bof() const { return position_ == 0 || empty(); }

bool Cursor::eof() const {
  if (ended_ || empty()) return true;
  if (in_added(position_)) return position_ - kAdded > added_.size();
  return position_ > ids_.size() && !reach(position_);
}

void Cursor::forget(std::size_t p) {
  if (removed_at(p)) return;
  if (in_added(p)) {
    added_removed_[p - kAdded - 1] = true;
  } else {
    removed_[p - 1] = true;
  }
  --live_;
}

bool Cursor::land(std::size_t p) {
  if (removed_at(p)) return false;
  bool found = false;
  try {
    found = db_.fetch_row(table(), id_at(p), row_);
  } catch (const StoreError&) {
    // The current row stays, to be read again: row_ may hold part of p's.
    row_unread_ = position_ != 0 && !ended_;
    throw;
  }
  if (!found) {
    forget(p);  // deleted meanwhile: moves step over it
    return false;
  }
  position_ = p;
  ended_ = false;
  row_deleted_ = false;
  row_unread_ = false;
  return true;
}

void Cursor::load(std::size_t position) {
  position_ = position;
  ended_ = false;
  row_deleted_ = false;
  row_unread_ = false;
  if (!holds(position)) return;
  // Until the fetch succeeds the row is not what row_ holds: a failed one
  // leaves it to be read at its first value.
  row_unread_ = true;
  if (!db_.fetch_row(table(), id_at(position), row_)) {
    row_unread_ = false;
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
  row_unread_ = false;
}

template <class F>
void Cursor::move_forward(F&& move) {
  try {
    move();
  } catch (const StoreError& error) {
    if (error.number() == kNoCurrentRecord) throw;  // at the end already
    ended_ = true;
    mode_ = EditMode::kNone;
    row_deleted_ = false;
    row_unread_ = false;
    throw;
  }
}

void Cursor::move_first() {
  mode_ = EditMode::kNone;
  ended_ = false;
  for (std::size_t p = 1; reach(p); ++p)
    if (land(p)) return;
  position_ = ids_.size() + 1;
  row_deleted_ = false;
  row_unread_ = false;
  fail(kNoCurrentRecord);
}

void Cursor::move_last() {
  mode_ = EditMode::kNone;
  ended_ = false;
  // Rows added while the keyset is still to gather are its last ones.
  for (std::size_t p = kAdded + added_.size(); p > kAdded; --p)
    if (land(p)) return;
  gather_all();
  for (std::size_t p = ids_.size(); p >= 1; --p)
    if (land(p)) return;
  position_ = 0;
  row_deleted_ = false;
  row_unread_ = false;
  fail(kNoCurrentRecord);
}

void Cursor::read_ahead(std::size_t p, bool backward, const std::function<bool(int64_t)>* wanted) {
  ahead_state_.clear();  // ahead_rows_ keep their room for the reading
  first_read_ = false;
  ahead_token_ = db_.state_token();  // before the reading: a commit after it is seen as one
  if (!ahead_token_.known) return;
  ahead_size_ = ahead_size_ == 0 ? kFirstAhead : std::min(ahead_size_ * 2, kLargestAhead);
  std::size_t first = backward ? (p > ahead_size_ ? p - ahead_size_ + 1 : 1) : p;
  ahead_ids_.clear();
  if (wanted == nullptr) {
    for (std::size_t q = first; q < first + ahead_size_ && q <= ids_.size(); ++q) ahead_ids_.push_back(ids_[q - 1]);
    db_.fetch_rows(table(), ahead_ids_, ahead_rows_, ahead_found_);
    ahead_first_ = first;
    ahead_state_.resize(ahead_ids_.size());
    for (std::size_t i = 0; i < ahead_ids_.size(); ++i) ahead_state_[i] = ahead_found_[i] ? Ahead::kRead : Ahead::kGone;
    return;
  }
  // The next ahead_size_ wanted rows from p on (forward only), within a span
  // of at most kLargestBatch positions; the ids gathered as far as needed.
  std::vector<std::size_t> slots;
  std::size_t last = first;
  for (std::size_t q = first; slots.size() < ahead_size_ && q < first + kLargestBatch; ++q) {
    if (!reach(q)) break;
    last = q;
    if (removed_[q - 1] || !(*wanted)(ids_[q - 1])) continue;
    slots.push_back(q - first);
    ahead_ids_.push_back(ids_[q - 1]);
  }
  std::vector<std::vector<Value>>& rows = ahead_wanted_rows_;  // its room kept from the last reading
  db_.fetch_rows(table(), ahead_ids_, rows, ahead_found_);
  ahead_first_ = first;
  ahead_state_.assign(last - first + 1, Ahead::kUnread);
  if (ahead_rows_.size() < ahead_state_.size()) ahead_rows_.resize(ahead_state_.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    ahead_state_[slots[i]] = ahead_found_[i] ? Ahead::kRead : Ahead::kGone;
    if (ahead_found_[i]) ahead_rows_[slots[i]].swap(rows[i]);
  }
}

int Cursor::take_ahead(std::size_t p) {
  if (p < ahead_first_ || p >= ahead_first_ + ahead_state_.size()) return -1;
  Ahead& state = ahead_state_[p - ahead_first_];
  if (state == Ahead::kUsed || state == Ahead::kUnread) return -1;
  bool opening = first_read_ && p == 1 && position_ == 0;  // the open's own read
  if (!opening && !db_.state_token().same_as(ahead_token_)) return -1;
  if (state == Ahead::kGone) {
    forget(p);
    return 0;
  }
  row_.swap(ahead_rows_[p - ahead_first_]);
  state = Ahead::kUsed;
  position_ = p;
  row_deleted_ = false;
  row_unread_ = false;
  return 1;
}

void Cursor::move_next() {
  move_forward([&] {
    if (eof()) fail(kNoCurrentRecord);
    mode_ = EditMode::kNone;
    if (in_added(position_)) {
      // Among the rows added before the keyset was complete: they are its end.
      for (std::size_t p = position_ + 1; p - kAdded <= added_.size(); ++p)
        if (land(p)) return;
      position_ = kAdded + added_.size() + 1;
      row_deleted_ = false;
      row_unread_ = false;
      return;
    }
    for (std::size_t p = position_ + 1;; ++p) {
      while (p > ids_.size() && keyset_) gather_more(true);
      if (p > ids_.size()) break;
      if (removed_[p - 1]) continue;
      int taken = take_ahead(p);
      if (taken < 0 && unread_ahead(p)) {
        // A row that a reading of wanted rows stepped over: fetched alone, so
        // that the wanted rows read after it stay for the moves to them.
        if (land(p)) return;
        continue;
      }
      if (taken < 0) {
        read_ahead(p);
        taken = take_ahead(p);
      }
      if (taken == 1 || (taken < 0 && land(p))) return;
    }
    position_ = ids_.size() + 1;
    row_deleted_ = false;
    row_unread_ = false;
  });
}

void Cursor::step_next() {
  move_forward([&] {
    if (eof()) fail(kNoCurrentRecord);
    mode_ = EditMode::kNone;
    if (in_added(position_)) {
      for (std::size_t p = position_ + 1; p - kAdded <= added_.size(); ++p) {
        if (removed_at(p)) continue;
        position_ = p;
        row_deleted_ = false;
        row_unread_ = true;
        return;
      }
      position_ = kAdded + added_.size() + 1;
      row_deleted_ = false;
      row_unread_ = false;
      return;
    }
    for (std::size_t p = position_ + 1;; ++p) {
      while (p > ids_.size() && keyset_) gather_more();  // ids only
      if (p > ids_.size()) break;
      if (removed_[p - 1]) continue;
      position_ = p;
      row_deleted_ = false;
      row_unread_ = true;
      return;
    }
    position_ = ids_.size() + 1;
    row_deleted_ = false;
    row_unread_ = false;
  });
}

void Cursor::read_unread_row() {
  row_unread_ = false;
  const std::size_t p = position_;
  const int taken = take_ahead(p);
  if (taken == 1) return;
  if (taken == 0 || !db_.fetch_row(table(), id_at(p), row_)) {
    row_deleted_ = true;
    forget(p);
  }
}

bool Cursor::read_current() {
  require_current();
  if (row_unread_) read_unread_row();
  return !row_deleted_ && !removed_at(position_);
}

bool Cursor::unread_ahead(std::size_t p) const {
  return p >= ahead_first_ && p < ahead_first_ + ahead_state_.size() && ahead_state_[p - ahead_first_] == Ahead::kUnread;
}

void Cursor::move_next_wanted(const std::function<bool(int64_t)>& wanted) {
  move_forward([&] {
    if (eof()) fail(kNoCurrentRecord);
    mode_ = EditMode::kNone;
    if (in_added(position_)) {
      for (std::size_t p = position_ + 1; p - kAdded <= added_.size(); ++p)
        if (!removed_at(p) && wanted(id_at(p)) && land(p)) return;
      position_ = kAdded + added_.size() + 1;
      row_deleted_ = false;
      row_unread_ = false;
      return;
    }
    for (std::size_t p = position_ + 1;; ++p) {
      while (p > ids_.size() && keyset_) gather_more();  // ids only: no row is read with them
      if (p > ids_.size()) break;
      if (removed_[p - 1] || !wanted(ids_[p - 1])) continue;
      int taken = take_ahead(p);
      if (taken < 0) {
        read_ahead(p, false, &wanted);
        taken = take_ahead(p);
      }
      if (taken == 1 || (taken < 0 && land(p))) return;
    }
    position_ = ids_.size() + 1;
    row_deleted_ = false;
    row_unread_ = false;
  });
}

void Cursor::move_prev() {
  if (ended_) {
    move_last();  // back from the end a failed move left
    return;
  }
  if (bof()) fail(kNoCurrentRecord);
  mode_ = EditMode::kNone;
  if (in_added(position_)) {
    for (std::size_t p = std::min(position_, kAdded + added_.size() + 1) - 1; p > kAdded; --p)
      if (land(p)) return;
    // Before the added rows come the rest of the keyset's: gathered now.
    position_ = kAdded + 1;
    gather_all();
  }
  for (std::size_t p = std::min(position_, ids_.size() + 1) - 1; p >= 1; --p) {
    if (removed_[p - 1]) continue;
    int taken = take_ahead(p);
    if (taken < 0) {
      read_ahead(p, true);
      taken = take_ahead(p);
    }
    if (taken == 1 || (taken < 0 && land(p))) return;
  }
  position_ = 0;
  row_deleted_ = false;
  row_unread_ = false;
}

bool Cursor::find_from(bool next, const Expr& p) {
  gather_all();  // before the current position is read: gathering may renumber it
  const std::size_t start = next ? position_ : 0;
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

bool Cursor::find_first(const Expr& p) { return find_from(false, p); }

bool Cursor::find_next(const Expr& p) { return find_from(true, p); }

void Cursor::require_current() const {
  bool row = in_added(position_) ? position_ - kAdded <= added_.size() : position_ != 0 && position_ <= ids_.size();
  if (!row || ended_) fail(kNoCurrentRecord);
  if (removed_at(position_) || row_deleted_) fail(kRecordDeleted);
}

const Value& Cursor::checked_value(int column) const {
  if (mode_ != EditMode::kNone) return buffer_.at(static_cast<std::size_t>(column));
  require_current();
  // A row a step passed to unread is read at its first value; the cursor's
  // state changes, what it shows does not.
  if (row_unread_) const_cast<Cursor*>(this)->read_unread_row();
  require_current();
  return row_.at(static_cast<std::size_t>(column));
}

const std::vector<Value>& Cursor::values() const {
  if (mode_ != EditMode::kNone) return buffer_;
  require_current();
  if (row_unread_) const_cast<Cursor*>(this)->read_unread_row();
  require_current();
  return row_;
}

void Cursor::add_new() {
  buffer_.assign(table().columns.size(), Value{});
  set_.assign(table().columns.size(), false);
  mode_ = EditMode::kAdd;
}

void Cursor::edit() {
  mode_ = EditMode::kNone;
  require_current();
  if (row_unread_) read_unread_row();  // the row as the move would have read it, for the update's check
  require_current();
  // The row as it is now; row_ keeps what the move read, against which the
  // update checks the columns it writes.
  if (!db_.fetch_row(table(), id_at(position_), buffer_)) {
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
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

void Cursor::check_buffer() const {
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
}

// The new row joins after every row of the keyset: at once where every id
// is gathered, else after those still to come (see kAdded).
void Cursor::join_added_row(int64_t id) {
  if (!keyset_) {
    bool at_end = position_ > ids_.size();
    ids_.push_back(id);
    removed_.push_back(false);
    if (at_end) position_ = ids_.size() + 1;
  } else {
    bool at_end = in_added(position_) && position_ - kAdded > added_.size();
    if (added_.empty()) {
      gathered_at_add_ = ids_.size();
      added_ascending_ = true;
    }
    added_ascending_ = added_ascending_ && (added_.empty() || added_.back() < id);
    added_.push_back(id);
    added_removed_.push_back(false);
    if (at_end) position_ = kAdded + added_.size() + 1;
  }
  ++live_;
  last_modified_ = id;
  mode_ = EditMode::kNone;
}

void Cursor::update_with(const AddedRowStore& store) {
  check_buffer();
  if (mode_ != EditMode::kAdd) fail(kUpdateWithoutEdit);
  std::vector<Value> stored;
  const int64_t id = store(buffer_, set_, stored);
  join_added_row(id);
  // On the new row, which is the cursor's last, as the move to it in the
  // unit that stored it reads it.
  position_ = keyset_ ? kAdded + added_.size() : ids_.size();
  row_ = std::move(stored);
  ended_ = false;
  row_deleted_ = false;
  row_unread_ = false;
}

void Cursor::update() {
  check_buffer();
  if (mode_ == EditMode::kAdd) {
    join_added_row(db_.insert_row(table(), buffer_, set_));
    return;
  }
  int64_t id = id_at(position_);
  switch (db_.update_row(table(), id, buffer_, set_, &row_)) {
    case Connection::UpdateResult::kUpdated:
      break;
    case Connection::UpdateResult::kGone:
      mode_ = EditMode::kNone;
      row_deleted_ = true;
      fail(kRecordDeleted);
    case Connection::UpdateResult::kChanged:
      mode_ = EditMode::kNone;
      fail(kDataChanged);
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
  if (!db_.delete_row(table(), id_at(position_))) {
    row_deleted_ = true;
    fail(kRecordDeleted);
  }
  forget(position_);
}

int64_t Cursor::bookmark() const {
  require_current();
  return id_at(position_);
}

void Cursor::go_to(int64_t bookmark) {
  std::size_t p = 0;
  if (position_ != 0 && holds(position_) && id_at(position_) == bookmark) {
    p = position_;  // the current row (as to read it again)
  } else {
    // A row added here (its ids ascend as the store numbers them), else
    // among the ids gathered, else among those still to come.
    auto at = added_ascending_ ? std::lower_bound(added_.begin(), added_.end(), bookmark)
                               : std::find(added_.begin(), added_.end(), bookmark);
    if (at != added_.end() && *at == bookmark) p = kAdded + 1 + static_cast<std::size_t>(at - added_.begin());
    if (p == 0) p = place_of(bookmark);
    while (p == 0 && keyset_) {
      batch_ = kLargestBatch;
      gather_more();
      p = place_of(bookmark);
    }
  }
  if (p == 0 || removed_at(p)) fail(kNoCurrentRecord);
  mode_ = EditMode::kNone;
  load(p);
}

}  // namespace ziriz::store
