#include "store/connection.h"

namespace ziriz::store {

void Connection::fetch_rows(const TableDef& table, const std::vector<int64_t>& ids,
                            std::vector<std::vector<Value>>& rows, std::vector<bool>& found) {
  rows.resize(ids.size());
  found.assign(ids.size(), false);
  for (std::size_t i = 0; i < ids.size(); ++i) found[i] = fetch_row(table, ids[i], rows[i]);
}

bool Connection::fetch_columns(const TableDef& table, int64_t id, const std::vector<int>& columns,
                               std::vector<Value>& values) {
  std::vector<Value> row;
  if (!fetch_row(table, id, row)) return false;
  values.clear();
  for (int c : columns) values.push_back(std::move(row.at(static_cast<std::size_t>(c))));
  return true;
}

std::vector<int64_t> Connection::select_ids(const Query& query, std::vector<Value>* first_row) {
  std::vector<int64_t> ids;
  std::unique_ptr<Keyset> keyset = open_keyset(query);
  while (keyset->next(4096, ids)) {
  }
  if (first_row != nullptr && !ids.empty()) fetch_row(*query.table, ids.front(), *first_row);
  return ids;
}

void Connection::keep_spare_rows(std::vector<std::vector<Value>>&& rows) {
  if (rows.size() <= spare_rows_.size()) return;
  if (rows.size() > kSpareRows) rows.resize(kSpareRows);
  // Capacity counts, not length: a short text in a buffer grown past kSpareText loses its room
  // too.
  for (std::vector<Value>& row : rows)
    for (Value& v : row)
      if (auto* s = std::get_if<std::string>(&v); s != nullptr && s->capacity() > kSpareText) v = Value{};
  spare_rows_ = std::move(rows);
}

Connection::Unit::Unit(Connection& connection) : connection_(connection), outermost_(connection.unit_depth_ == 0) {
  // Begin comes before the count: if it throws, no destructor runs to lower unit_depth_ again.
  if (outermost_) connection_.begin_unit();
  ++connection_.unit_depth_;
}

Connection::Unit::~Unit() {
  --connection_.unit_depth_;
  if (outermost_ && !done_) connection_.rollback_unit();
}

void Connection::Unit::commit() {
  // An inner commit reaches no engine call; its changes stand or fall with the outermost unit.
  if (outermost_ && !done_) {
    done_ = true;  // a failed commit leaves nothing to roll back here
    try {
      connection_.commit_unit();
    } catch (...) {
      connection_.rollback_unit();
      throw;
    }
  }
  done_ = true;
}

void Connection::insert_rows_with_ids(const TableDef& table, const std::vector<int64_t>& ids,
                                      const std::vector<std::vector<Value>>& rows) {
  const std::vector<bool> set(table.columns.size(), true);
  for (std::size_t i = 0; i < ids.size(); ++i) insert_row_with_id(table, ids[i], rows[i], set);
}

}  // namespace ziriz::store
