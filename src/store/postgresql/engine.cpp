// The PostgreSQL engine: one office database for every web host, reached
// through one libpq session per process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "base/sjis.h"
#include "store/engines.h"
#include "store/maintenance.h"
#include "store/postgresql/module.h"
#include "store/postgresql/readable.h"
#include "store/postgresql/schema.h"
#include "store/postgresql/session.h"
#include "store/predicate.h"
#include "store/store_error.h"

namespace ziriz::store::postgresql {
namespace {

// Classes of the advisory locks (the first of their two keys).
constexpr int kSharedDatabaseLock = 1;  // the SharedDatabase (key 0)
constexpr int kPersonalDatabaseLock = 2;  // a PersonalDatabase, by its key
constexpr int kRegistryLock = 3;        // the owner registry and provisioning
constexpr int kFunctionLock = 5;        // making the engine's server functions

std::string lock_statement(int lock_class, int key, bool shared) {
  return std::string(shared ? "SELECT pg_advisory_xact_lock_shared(" : "SELECT pg_advisory_xact_lock(") +
         std::to_string(lock_class) + ", " + std::to_string(key) + ")";
}

// Runs `f` as a step of the session's open transaction (Session::begin_step):
// its failure is told by false and the transaction goes on.
template <typename F>
bool as_step(Session& session, F&& f) {
  int mark = 0;
  try {
    mark = session.begin_step();
    f();
    session.end_step(mark, true);
    return true;
  } catch (const StoreError&) {
    session.end_step(mark, false);
    return false;
  }
}

std::string folded(std::string_view s) {
  std::string out;
  fold_text(s, out);
  return out;
}

bool is_board(std::string_view owner) {
  constexpr std::string_view kBoard = "\\board\\";
  if (owner.size() < kBoard.size()) return false;
  for (std::size_t i = 0; i < kBoard.size(); ++i) {
    char c = owner[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBoard[i]) return false;
  }
  return true;
}

const ColumnDef& column_of(const TableDef& table, int column) {
  return table.columns.at(static_cast<std::size_t>(column));
}

// The expression a column compares and sorts by: a text's folded key.
std::string compared(const TableDef& table, int column) {
  const ColumnDef& c = column_of(table, column);
  return is_text(c.kind) ? quoted(fold_column(c)) : quoted(c.name);
}

// PostgreSQL SQL of a predicate, with its values as parameters.
void render(const TableDef& table, const Expr& p, std::string& sql, Params& params) {
  switch (p.kind) {
    case Expr::Kind::kCompare: {
      const ColumnDef& c = column_of(table, p.column);
      sql += '(';
      if (is_text(c.kind)) {
        sql += quoted(fold_column(c));
        sql += sql_operator(p.op);
        const auto* text = std::get_if<std::string>(&p.value);
        sql += text != nullptr ? params.add_bytes(folded(*text)) : params.add(p.value, ColumnKind::kText);
      } else {
        sql += quoted(c.name);
        sql += sql_operator(p.op);
        sql += params.add(p.value, c.kind);
      }
      sql += ')';
      return;
    }
    case Expr::Kind::kCompareColumns:
      sql += '(' + compared(table, p.column) + sql_operator(p.op) + compared(table, p.other_column) + ')';
      return;
    case Expr::Kind::kIsNull:
    case Expr::Kind::kIsNotNull:
      sql += '(' + quoted(column_of(table, p.column).name) +
             (p.kind == Expr::Kind::kIsNull ? " IS NULL)" : " IS NOT NULL)");
      return;
    case Expr::Kind::kAnd:
    case Expr::Kind::kOr:
      sql += '(';
      render(table, *p.left, sql, params);
      sql += p.kind == Expr::Kind::kAnd ? " AND " : " OR ";
      render(table, *p.right, sql, params);
      sql += ')';
      return;
    case Expr::Kind::kNot:
      sql += "(NOT ";
      render(table, *p.left, sql, params);
      sql += ')';
      return;
    case Expr::Kind::kConstant:
      sql += std::get<int64_t>(p.value) != 0 ? "(TRUE)" : "(FALSE)";
      return;
    case Expr::Kind::kHoldsLine: {
      // A column without value holds nothing.
      const auto* line = std::get_if<std::string>(&p.value);
      sql += "(COALESCE(ziriz.holds_line(" + quoted(column_of(table, p.column).name) + ", " +
             params.add_bytes(line != nullptr ? *line : std::string()) + "), FALSE))";
      return;
    }
  }
}

class PgEngine;

class PgConnection final : public Connection {
 public:
  // `key`: the database key of a PersonalDatabase (unused for the shared one).
  PgConnection(Session& session, DatabaseKind kind, int key) : session_(session), kind_(kind), key_(key) {}
  // A connection with a session of its own (another process's stand-in).
  PgConnection(std::unique_ptr<Session> own, DatabaseKind kind, int key)
      : own_(std::move(own)), session_(*own_), kind_(kind), key_(key) {}

  class PgKeyset;

  std::unique_ptr<Keyset> open_keyset(const Query& query) override;

  bool fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) override {
    // The row this unit added last, while nothing changed since: as stored.
    if (written_.table == &table && written_.id == id && state_token().same_as(written_.token)) {
      values = written_.values;
      return true;
    }
    Params params;
    std::string sql = "SELECT " + column_list(table) + " FROM " + table_name(table) + " WHERE " + scope(table, params) +
                      row_column(table) + " = " + params.add_int8(id);
    Result r = session_.run(sql, params);
    if (PQntuples(r.get()) == 0) return false;
    read_row(r.get(), 0, 0, table, values);
    return true;
  }

  void fetch_rows(const TableDef& table, const std::vector<int64_t>& ids, std::vector<std::vector<Value>>& rows,
                  std::vector<bool>& found) override {
    rows.resize(ids.size());
    found.assign(ids.size(), false);
    if (ids.empty()) return;
    Params params;
    std::string sql = "SELECT " + row_column(table) + ", " + column_list(table) + " FROM " + table_name(table) +
                      " WHERE " + scope(table, params) + row_column(table) + " IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) sql += (i > 0 ? ", " : "") + params.add_int8(ids[i]);
    sql += ")";
    Result r = session_.run(sql, params);
    std::unordered_map<int64_t, int> at;
    for (int i = 0; i < PQntuples(r.get()); ++i) at[read_integer(r.get(), i, 0)] = i;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto it = at.find(ids[i]);
      if (it == at.end()) continue;
      read_row(r.get(), it->second, 1, table, rows[i]);
      found[i] = true;
    }
  }

  std::vector<int64_t> matching_ids(const TableDef& table, const Expr& p) override {
    Params params;
    std::string sql = "SELECT " + row_column(table) + " FROM " + table_name(table) + " WHERE " + scope(table, params);
    render(table, p, sql, params);
    Result r = session_.run(sql, params);
    std::vector<int64_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i) ids.push_back(read_integer(r.get(), i, 0));
    return ids;
  }

  // One statement each: outside a transaction it is one of its own, begun,
  // locked and committed in one round trip.
  int64_t insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) override {
    return insert(table, nullptr, values, set);
  }

  void insert_row_with_id(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set) override {
    if (id <= 0) fail(kStoreFailure, "a row id must be positive");
    // Refused after the write ends, which then changed nothing.
    if (insert(table, &id, values, set) == 0) fail(kDuplicateKey);
  }

  // Many rows in one statement each, as many as its parameters allow.
  void insert_rows_with_ids(const TableDef& table, const std::vector<int64_t>& ids,
                            const std::vector<std::vector<Value>>& rows) override {
    if (ids.empty()) return;
    std::string names;
    if (table.database == DatabaseKind::kPersonal) names = quoted(kDatabaseKey) + ", ";
    names += row_column(table);
    std::size_t per_row = 2;
    for (const ColumnDef& c : table.columns) {
      if (c.kind == ColumnKind::kAutoId) continue;
      names += ", " + quoted(c.name);
      ++per_row;
      if (is_text(c.kind)) {
        names += ", " + quoted(fold_column(c));
        ++per_row;
      }
    }
    const std::size_t batch = std::max<std::size_t>(1, 30000 / per_row);
    write([&] {
      for (std::size_t at = 0; at < ids.size(); at += batch) {
        Params params;
        std::string list;
        int64_t highest = 0;
        for (std::size_t i = at; i < std::min(ids.size(), at + batch); ++i) {
          if (ids[i] <= 0) fail(kStoreFailure, "a row id must be positive");
          highest = std::max(highest, ids[i]);
          std::string marks;
          if (table.database == DatabaseKind::kPersonal) marks = params.add_int4(key_) + ", ";
          marks += params.add_int8(ids[i]);
          for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const ColumnDef& column = table.columns[c];
            if (column.kind == ColumnKind::kAutoId) continue;
            marks += ", " + params.add(rows[i][c], column.kind);
            if (is_text(column.kind)) marks += ", " + params.add(fold_value(rows[i][c]), column.kind);
          }
          list += (list.empty() ? "(" : ", (") + marks + ")";
        }
        session_.run("INSERT INTO " + table_name(table) + " (" + names + ") VALUES " + list, params);
        raise_counter(table, highest);
      }
      return 0;
    });
  }

  // The table's counter of this database, or its highest row where the
  // counter is behind (rows copied in by SQL).
  int64_t last_given_id(const TableDef& table) override {
    Params params;
    const std::string db = params.add_int4(kind_ == DatabaseKind::kPersonal ? key_ : 0);
    const std::string tbl = params.add_bytes(counter_name(table));
    std::string sql = "SELECT GREATEST(COALESCE((SELECT last FROM ziriz.counter WHERE db = " + db +
                      " AND tbl = convert_from(" + tbl + ", 'UTF8')), 0), COALESCE((SELECT max(" + row_column(table) +
                      ") FROM " + table_name(table);
    if (table.database == DatabaseKind::kPersonal) sql += " WHERE " + quoted(kDatabaseKey) + " = " + db;
    sql += "), 0))::bigint";
    Result r = session_.run(sql, params);
    return read_integer(r.get(), 0, 0);
  }
  void keep_ids_above(const TableDef& table, int64_t id) override {
    if (id <= 0) return;
    write([&] {
      raise_counter(table, id);
      return 0;
    });
  }
  UpdateResult update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set, const std::vector<Value>* read) override {
    return write([&] {
      Params params;
      std::string assignments, conditions;
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (!set[i]) continue;
        const ColumnDef& c = table.columns[i];
        if (!assignments.empty()) assignments += ", ";
        assignments += quoted(c.name) + " = " + params.add(values[i], c.kind);
        if (is_text(c.kind)) assignments += ", " + quoted(fold_column(c)) + " = " + params.add(fold_value(values[i]), c.kind);
        // A written column must still hold what the writer read, byte for byte.
        if (read != nullptr) conditions += " AND " + quoted(c.name) + " IS NOT DISTINCT FROM " + params.add(read->at(i), c.kind);
      }
      std::vector<Value> unused;
      if (assignments.empty()) return fetch_row(table, id, unused) ? UpdateResult::kUpdated : UpdateResult::kGone;
      std::string sql = "UPDATE " + table_name(table) + " SET " + assignments + " WHERE " + scope(table, params) +
                        row_column(table) + " = " + params.add_int8(id) + conditions;
      Result r = session_.run(sql, params);
      if (std::strcmp(PQcmdTuples(r.get()), "0") != 0) {
        // A row given another ID: rows added later are numbered above it.
        for (std::size_t i = 0; i < table.columns.size(); ++i)
          if (set[i] && table.columns[i].kind == ColumnKind::kAutoId && std::holds_alternative<int64_t>(values[i]))
            raise_counter(table, std::get<int64_t>(values[i]));
        return UpdateResult::kUpdated;
      }
      if (read != nullptr && fetch_row(table, id, unused)) return UpdateResult::kChanged;
      return UpdateResult::kGone;
    });
  }

  bool delete_row(const TableDef& table, int64_t id) override {
    Params params;
    std::string sql = "DELETE FROM " + table_name(table) + " WHERE " + scope(table, params) + row_column(table) +
                      " = " + params.add_int8(id);
    Result r = session_.run_committed(lock(true), sql, params);
    return std::strcmp(PQcmdTuples(r.get()), "0") != 0;
  }

  void add_to_first_row(const TableDef& table, int column, int64_t n) override {
    Unit unit(*this);
    const ColumnDef& c = column_of(table, column);
    Params params;
    const std::string t = table_name(table), id = row_column(table);
    std::string where = scope(table, params);
    std::string sql = "UPDATE " + t + " SET " + quoted(c.name) + " = COALESCE(" + quoted(c.name) + ", 0) + " +
                      params.add(Value{n}, c.kind) + " WHERE " + where + id + " = (SELECT min(" + id + ") FROM " + t +
                      " WHERE " + where + "TRUE)";
    Result r = session_.run(sql, params);
    if (std::strcmp(PQcmdTuples(r.get()), "0") == 0) {
      std::vector<Value> row(table.columns.size());
      std::vector<bool> set(table.columns.size(), false);
      row[static_cast<std::size_t>(column)] = Value{n};
      set[static_cast<std::size_t>(column)] = true;
      insert(table, nullptr, row, set);
    }
    unit.commit();
  }

  // Only the SharedDatabase holds the tables a reservation is added to with
  // its row; a unit open already keeps its own statements.
  bool adds_reserved() const override { return kind_ == DatabaseKind::kShared && !session_.in_transaction(); }

  // One statement under the database's unit lock, begun, locked and
  // committed in one round trip: the facility's listing and the clash test
  // as the server reads them under the lock, the reservation added when
  // it is listed and free, and the row with the link (and, where listed,
  // the end) they give.
  std::optional<ReservedAddResult> add_reserved(const ReservedAdd& a) override {
    if (!adds_reserved()) return std::nullopt;
    const TableDef& t = *a.table;
    const TableDef& list = *a.list;
    const TableDef& res = *a.reservations;
    Params params;
    const ColumnDef& name = column_of(list, a.list_name);
    const std::string listed = "EXISTS (SELECT 1 FROM " + table_name(list) + " WHERE " + scope(list, params) +
                               quoted(fold_column(name)) + " = " + params.add_bytes(folded(a.facility)) + " AND " +
                               quoted(name.name) + " = " + params.add_bytes(a.facility) + ")";
    // The minutes a row holds: from its start's minute on, as many as it
    // lasts (none without a start or a minute).
    const ColumnDef& start = column_of(res, a.start);
    const std::string s = "date_trunc('minute', " + quoted(start.name) + ")";
    const std::string m = quoted(column_of(res, a.minutes).name);
    const std::string held = "CASE WHEN " + m + " >= 1 THEN " + s + " <= " + params.add(date_value(a.last), start.kind) +
                             " AND " + s + " + make_interval(mins => " + m + " - 1) >= " +
                             params.add(date_value(a.first), start.kind) + " ELSE FALSE END";
    // Each candidate as the first row of its order, not EXISTS: a server that
    // guesses many matching rows would otherwise scan the table for one.
    std::string taken;
    for (const Query& candidate : a.candidates) {
      taken += (taken.empty() ? "" : " OR ") + std::string("(SELECT 1 FROM ") + table_name(res) + " WHERE " +
               scope(res, params);
      render(res, *candidate.filter, taken, params);
      taken += " AND " + held + " ORDER BY ";
      for (std::size_t k = 0; k < candidate.order.size(); ++k)
        taken += (k > 0 ? ", " : "") + compared(res, candidate.order[k].column) + " ASC NULLS FIRST";
      taken += " LIMIT 1) IS NOT NULL";
    }
    if (taken.empty()) taken = "FALSE";
    const std::string reservation_id = row_column(res);
    std::string reservation_names = reservation_id, reservation_marks = "rn.last";
    row_columns(res, a.reservation, a.reservation_set, -1, -1, params, reservation_names, reservation_marks);
    std::string names = row_column(t), marks = "sn.last";
    row_columns(t, a.values, a.set, a.link, a.end, params, names, marks);
    names += ", " + quoted(column_of(t, a.link).name) + ", " + quoted(column_of(t, a.end).name);
    marks += ", CASE WHEN NOT c.listed THEN 0 WHEN c.taken THEN -1 ELSE (SELECT " + reservation_id +
             " FROM r) END, CASE WHEN c.listed THEN " + params.add(a.listed_end, column_of(t, a.end).kind) +
             " ELSE " + params.add(a.values.at(static_cast<std::size_t>(a.end)), column_of(t, a.end).kind) + " END";
    auto counter = [&](const TableDef& table, const std::string& from) {
      return "INSERT INTO ziriz.counter AS k (db, tbl, last) SELECT 0, convert_from(" +
             params.add_bytes(counter_name(table)) + ", 'UTF8'), 1 " + from +
             " ON CONFLICT (db, tbl) DO UPDATE SET last = k.last + 1 RETURNING last";
    };
    std::string sql = "WITH f AS (SELECT " + listed + " AS listed), c AS (SELECT f.listed, f.listed AND (" + taken +
                      ") AS taken FROM f), rn AS (" + counter(res, "FROM c WHERE c.listed AND NOT c.taken") +
                      "), r AS (INSERT INTO " + table_name(res) + " (" + reservation_names + ") SELECT " +
                      reservation_marks + " FROM rn RETURNING " + reservation_id + "), sn AS (" + counter(t, "") +
                      "), s AS (INSERT INTO " + table_name(t) + " (" + names + ") SELECT " + marks +
                      " FROM sn, c RETURNING " + row_column(t) + ", " + column_list(t) + ") SELECT * FROM s";
    Result r = run_as_function(sql, params, t);
    if (PQntuples(r.get()) != 1) fail(kStoreFailure, "the row was not stored");
    ReservedAddResult result;
    result.id = read_integer(r.get(), 0, 0);
    read_row(r.get(), 0, 1, t, result.row);
    const Value& link = result.row.at(static_cast<std::size_t>(a.link));
    result.link = std::holds_alternative<int64_t>(link) ? std::get<int64_t>(link) : 0;
    return result;
  }

  // Runs a statement of add_reserved under the unit lock in a transaction of
  // its own. The server plans an unnamed statement at every run, which
  // costs more than running it, so the statement is the body of a function
  // of the office database, whose plans each server session keeps: the
  // function is named by a digest of the statement's text and parameter
  // types (so that another statement never runs under its name) and made at
  // its first call. Where it cannot be made, the statement runs as it is.
  Result run_as_function(const std::string& sql, Params& params, const TableDef& returned) {
    if (functions_refused().count(sql) != 0) return session_.run_committed(lock(false), sql, params);
    std::string signature;
    for (int i = 0; i < params.count(); ++i) signature += (i > 0 ? ", " : "") + type_name(params.types()[i]);
    const std::string name = "ziriz." + quoted("reserved_add_" + digest(sql + "\n" + signature));
    std::string call = "SELECT * FROM " + name + "(";
    for (int i = 1; i <= params.count(); ++i) call += (i > 1 ? ", $" : "$") + std::to_string(i);
    call += ")";
    try {
      return session_.run_committed(lock(false), call, params);
    } catch (const StoreError&) {
      if (session_.last_error_state() != "42883") throw;  // undefined_function: not made yet
    }
    std::string columns = quoted("~0") + " int8";
    for (std::size_t i = 0; i < returned.columns.size(); ++i)
      columns += ", " + quoted("~" + std::to_string(i + 1)) + " " + column_type(returned.columns[i].kind);
    try {
      // As every writing transaction: after a maintenance of another process.
      const std::string maintenance =
          maintenance_held_here()
              ? std::string()
              : "SELECT pg_advisory_xact_lock_shared(" + std::to_string(kMaintenanceLock) + ", 0); ";
      session_.run_script("BEGIN; SET LOCAL lock_timeout = " + std::to_string(lock_timeout_ms()) +
                          "; SET LOCAL statement_timeout = " + std::to_string(kStatementTimeoutMs) + "; " +
                          maintenance + "SELECT pg_advisory_xact_lock(" + std::to_string(kFunctionLock) +
                          ", 0); CREATE OR REPLACE FUNCTION " + name + "(" + signature + ") RETURNS TABLE (" +
                          columns + ") LANGUAGE plpgsql VOLATILE AS $ziriz$ BEGIN RETURN QUERY " + sql +
                          "; END $ziriz$; COMMIT");
    } catch (const StoreError& error) {
      // Refused (the role may not make functions): the transaction the
      // script began ends, and the statement runs as it is from now on (a
      // lock that did not come in time is asked again at the next call).
      try {
        session_.run_script("ROLLBACK");
      } catch (const StoreError&) {
      }
      if (error.number() != kLocked) functions_refused().insert(sql);
      return session_.run_committed(lock(false), sql, params);
    }
    return session_.run_committed(lock(false), call, params);
  }

  // The statements whose functions this process could not make.
  static std::set<std::string>& functions_refused() {
    static std::set<std::string> refused;
    return refused;
  }

  static std::string type_name(Oid type) {
    switch (type) {
      case kBoolOid: return "boolean";
      case kByteaOid: return "bytea";
      case kInt8Oid: return "int8";
      case kInt2Oid: return "int2";
      case kInt4Oid: return "int4";
      case kTextOid: return "text";
      case kTimestampOid: return "timestamp";
      default: return "bytea";
    }
  }

  // 64-bit FNV-1a of a text, as 16 hexadecimal digits.
  static std::string digest(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
  }

  // Inside a unit of this database its rows change only by this session's
  // own statements: every other writer waits for the unit's lock. The
  // token is then the transaction and this session's change count.
  StateToken state_token() override {
    StateToken token;
    if (!session_.holds(lock(false))) return token;
    token.words[0] = session_.transactions();
    token.words[1] = session_.changes();
    token.words[2] = kind_ == DatabaseKind::kShared ? 0 : 1;
    token.words[3] = static_cast<uint64_t>(key_);
    token.known = true;
    return token;
  }

  Session& session() { return session_; }
  int key() const { return key_; }

  // "db = $n AND " for a personal table.
  std::string scope(const TableDef& table, Params& params) const {
    if (table.database != DatabaseKind::kPersonal) return {};
    return quoted(kDatabaseKey) + " = " + params.add_int4(key_) + " AND ";
  }

  // Reads the table's columns from field `first` of row `row`.
  static void read_row(const PGresult* r, int row, int first, const TableDef& table, std::vector<Value>& values) {
    values.resize(table.columns.size());
    for (std::size_t i = 0; i < table.columns.size(); ++i) values[i] = read_value(r, row, first + static_cast<int>(i));
  }

 protected:
  void begin_unit() override { session_.begin(lock(false)); }
  void commit_unit() override { session_.commit(); }
  void rollback_unit() noexcept override { session_.rollback(); }
  int begin_step() override { return session_.begin_step(); }
  void end_step(int mark, bool kept) noexcept override { session_.end_step(mark, kept); }

 private:
  std::string lock(bool shared) const {
    return kind_ == DatabaseKind::kShared ? lock_statement(kSharedDatabaseLock, 0, shared)
                                          : lock_statement(kPersonalDatabaseLock, key_, shared);
  }

  static Value fold_value(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return Value{folded(*s)};
    return v;
  }

  // A write outside a unit takes the database's key shared, so that it never
  // slips between a unit's test and its change; inside a transaction it
  // joins it.
  template <typename F>
  auto write(F&& f) -> decltype(f()) {
    session_.begin(lock(true), true);
    try {
      auto result = f();
      session_.commit();
      return result;
    } catch (...) {
      session_.rollback();
      throw;
    }
  }

  void raise_counter(const TableDef& table, int64_t id) {
    Params params;
    const std::string db = params.add_int4(kind_ == DatabaseKind::kPersonal ? key_ : 0);
    const std::string tbl = params.add_bytes(counter_name(table));
    const std::string n = params.add_int8(id);
    session_.run("INSERT INTO ziriz.counter AS c (db, tbl, last) VALUES (" + db + ", convert_from(" + tbl + ", 'UTF8'), " +
                     n + ") ON CONFLICT (db, tbl) DO UPDATE SET last = GREATEST(c.last, " + n + ")",
                 params);
  }

  // The columns of `values` marked in `set` (but the auto-numbered one and
  // the columns `skip1` and `skip2`), each text with its folded key, as
  // names and parameter marks appended to the lists given.
  static void row_columns(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set,
                          int skip1, int skip2, Params& params, std::string& names, std::string& marks) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ColumnDef& c = table.columns[i];
      const int column = static_cast<int>(i);
      if (!set[i] || c.kind == ColumnKind::kAutoId || column == skip1 || column == skip2) continue;
      names += ", " + quoted(c.name);
      marks += ", " + params.add(values[i], c.kind);
      if (is_text(c.kind)) {
        names += ", " + quoted(fold_column(c));
        marks += ", " + params.add(fold_value(values[i]), c.kind);
      }
    }
  }

  // Adds a row numbered from the table's counter of this database (taken in
  // this transaction, so IDs commit in their order), or under `given`; its
  // id, 0 when a row has the id given.
  int64_t insert(const TableDef& table, const int64_t* given, const std::vector<Value>& values,
                 const std::vector<bool>& set) {
    Params params;
    const std::string db = params.add_int4(kind_ == DatabaseKind::kPersonal ? key_ : 0);
    const std::string tbl = params.add_bytes(counter_name(table));
    std::string names, marks;
    if (table.database == DatabaseKind::kPersonal) {
      names = quoted(kDatabaseKey);
      marks = db;
    }
    names += (names.empty() ? "" : ", ") + row_column(table);
    marks += marks.empty() ? "n.last" : ", n.last";
    row_columns(table, values, set, -1, -1, params, names, marks);
    std::string counter;
    if (given != nullptr) {
      const std::string id = params.add_int8(*given);
      counter = "INSERT INTO ziriz.counter AS c (db, tbl, last) VALUES (" + db + ", convert_from(" + tbl +
                ", 'UTF8'), " + id + ") ON CONFLICT (db, tbl) DO UPDATE SET last = GREATEST(c.last, " + id +
                ") RETURNING " + id + "::bigint AS last";
    } else {
      counter = "INSERT INTO ziriz.counter AS c (db, tbl, last) VALUES (" + db + ", convert_from(" + tbl +
                ", 'UTF8'), 1) ON CONFLICT (db, tbl) DO UPDATE SET last = c.last + 1 RETURNING last";
    }
    // A taken id is refused without a failing statement, which would end
    // the transaction the row was to join (SQLite's goes on). The counter
    // is at or above every id of the table already. In a unit the row comes
    // back as stored, for the move to it.
    const bool in_unit = session_.holds(lock(false));
    std::string sql = "WITH n AS (" + counter + ") INSERT INTO " + table_name(table) + " (" + names + ") SELECT " +
                      marks + " FROM n" + (given != nullptr ? " ON CONFLICT DO NOTHING" : "") + " RETURNING " +
                      row_column(table) + (in_unit ? ", " + column_list(table) : "");
    Result r = session_.run_committed(lock(true), sql, params);
    if (PQntuples(r.get()) == 0) return 0;
    const int64_t id = read_integer(r.get(), 0, 0);
    if (in_unit) {
      written_.table = &table;
      written_.id = id;
      read_row(r.get(), 0, 1, table, written_.values);
      written_.token = state_token();
    }
    return id;
  }

  std::unique_ptr<Session> own_;
  Session& session_;
  DatabaseKind kind_;
  int key_;
  // The row last added in a unit, as the server stored it, and the state
  // just after: a move to it in the same unit reads no more.
  struct Written {
    const TableDef* table = nullptr;
    int64_t id = 0;
    std::vector<Value> values;
    StateToken token;
  } written_;
};

// The keyset of a query, read a page at a time: the rows after the last one
// handed out in the query's order, among those numbered at or below the
// table's counter at the open (rows added later never join it).
class PgConnection::PgKeyset final : public Connection::Keyset {
 public:
  PgKeyset(PgConnection& db, const Query& query) : db_(db), query_(query) {}

  bool next(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) override {
    if (done_) return false;
    // A listing that selects nothing (one opened to add rows) asks nothing.
    if (query_.filter && query_.filter->kind == Expr::Kind::kConstant && std::get<int64_t>(query_.filter->value) == 0) {
      done_ = true;
      return false;
    }
    const TableDef& t = *query_.table;
    const std::size_t page = std::max<std::size_t>(n, 16);
    Params params;
    const std::string id = row_column(t);
    std::string keys;
    for (const SortKey& k : query_.order) keys += ", " + compared(t, k.column);
    std::string where = db_.scope(t, params);
    std::string high;
    if (first_) {
      Params& p = params;
      high = "(SELECT COALESCE(max(last), 0) FROM ziriz.counter WHERE db = " +
             p.add_int4(t.database == DatabaseKind::kPersonal ? db_.key() : 0) + " AND tbl = convert_from(" +
             p.add_bytes(counter_name(t)) + ", 'UTF8'))";
    } else {
      high = params.add_int8(high_);
    }
    std::string sql = "SELECT " + high + ", " + id + keys + ", " + column_list(t) + " FROM " + table_name(t) +
                      " WHERE " + where + id + " <= " + high;
    if (query_.filter) {
      sql += " AND ";
      render(t, *query_.filter, sql, params);
    }
    if (!first_) sql += " AND " + after(t, params);
    sql += " ORDER BY ";
    for (const SortKey& k : query_.order) sql += compared(t, k.column) + direction(t, k) + ", ";
    sql += id + " LIMIT " + std::to_string(page);
    Result r = db_.session().run(sql, params);
    const int count = PQntuples(r.get());
    const int key_count = static_cast<int>(query_.order.size());
    for (int i = 0; i < count; ++i) {
      if (first_ && i == 0) high_ = read_integer(r.get(), 0, 0);
      ids.push_back(read_integer(r.get(), i, 1));
      if (rows != nullptr) {
        rows->emplace_back();
        PgConnection::read_row(r.get(), i, 2 + key_count, t, rows->back());
      }
    }
    first_ = false;
    if (count > 0) {
      last_id_ = read_integer(r.get(), count - 1, 1);
      last_keys_.clear();
      for (int k = 0; k < key_count; ++k) last_keys_.push_back(read_value(r.get(), count - 1, 2 + k));
    }
    if (static_cast<std::size_t>(count) < page) done_ = true;
    return count > 0 || !done_;
  }

 private:
  // The rows after the last one handed out: in the order of the sort keys
  // (ascending with no value first, descending with no value last), then
  // of the id.
  std::string after(const TableDef& t, Params& params) {
    std::string any, same;
    // A bound the server can seek to in an index led by the first key
    // (implied by the test below): ascending keys put no value first, so
    // every row after a value has at least that value.
    std::string bound;
    if (!query_.order.empty() && !query_.order[0].descending && !is_null(last_keys_[0]))
      bound = compared(t, query_.order[0].column) + " >= " +
              params.add(last_keys_[0], column_of(t, query_.order[0].column).kind) + " AND ";
    for (std::size_t k = 0; k <= query_.order.size(); ++k) {
      std::string step;
      if (k == query_.order.size()) {
        step = row_column(t) + " > " + params.add_int8(last_id_);
      } else {
        const SortKey& key = query_.order[k];
        const std::string e = compared(t, key.column);
        const Value& v = last_keys_[k];
        const ColumnKind kind = column_of(t, key.column).kind;
        if (is_null(v))
          step = key.descending ? "" : e + " IS NOT NULL";
        else
          step = key.descending ? "(" + e + " < " + params.add(v, kind) + " OR " + e + " IS NULL)"
                                : e + " > " + params.add(v, kind);
      }
      if (!step.empty()) any += (any.empty() ? "(" : " OR (") + same + (same.empty() ? "" : " AND ") + step + ")";
      if (k < query_.order.size()) {
        const SortKey& key = query_.order[k];
        const std::string e = compared(t, key.column);
        const Value& v = last_keys_[k];
        same += (same.empty() ? "" : " AND ") +
                (is_null(v) ? e + " IS NULL" : e + " = " + params.add(v, column_of(t, key.column).kind));
      }
    }
    return "(" + bound + (any.empty() ? std::string("FALSE") : any) + ")";
  }

  // SQLite's order of a sort key: ascending with no value first, descending
  // with no value last. A column that always has a value is ordered plainly,
  // as its indexes (and the primary key) are built, so that they serve it.
  static std::string direction(const TableDef& t, const SortKey& k) {
    if (column_of(t, k.column).kind == ColumnKind::kAutoId) return k.descending ? " DESC" : " ASC";
    return k.descending ? " DESC NULLS LAST" : " ASC NULLS FIRST";
  }

  PgConnection& db_;
  Query query_;
  bool first_ = true;
  bool done_ = false;
  int64_t high_ = 0;
  int64_t last_id_ = 0;
  std::vector<Value> last_keys_;
};

std::unique_ptr<Connection::Keyset> PgConnection::open_keyset(const Query& query) {
  return std::make_unique<PgKeyset>(*this, query);
}

// What the office keeps of its owners beside their databases, as rows of the
// office database, so that every web host sees the same: the settings texts,
// the rename record, and the site's locks as leases (a session-level lock
// would not survive a pooler in transaction mode).
// The office's maintenance lock, held by a session of its own in a
// transaction kept open (and kept from idling out) by a thread, beside a
// flag row of the site's locks that says who holds it. The lock goes with
// the session however the process ends; a flag row left by a process that
// ended says nothing: only the lock tells that a maintenance runs.
class MaintenanceHold final : public SiteLock {
 public:
  MaintenanceHold(const std::string& connection, Session& flags, const std::string& holder)
      : session_(connection), flags_(flags), holder_(holder) {
    set_maintenance_held_here(true);
    try {
      session_.begin("SELECT pg_advisory_xact_lock(" + std::to_string(kMaintenanceLock) + ", 0)");
      Params p;
      flags_.run("INSERT INTO ziriz.site_lock (name, holder, until) VALUES ('maintenance', convert_from(" +
                     p.add_bytes(holder_) + ", 'UTF8'), 'infinity') ON CONFLICT (name) DO UPDATE SET "
                     "holder = EXCLUDED.holder, until = EXCLUDED.until",
                 p);
      held_ = true;
    } catch (const StoreError&) {
      session_.rollback();
      set_maintenance_held_here(false);
      return;
    }
    keeping_ = pthread_create(&keeper_, nullptr, &MaintenanceHold::keep, this) == 0;
  }
  ~MaintenanceHold() override {
    if (!held_) return;
    stop_ = true;
    if (keeping_) pthread_join(keeper_, nullptr);
    try {
      Params p;
      session_.run("DELETE FROM ziriz.site_lock WHERE name = 'maintenance' AND holder = convert_from(" +
                       p.add_bytes(holder_) + ", 'UTF8')",
                   p);
      session_.commit();
    } catch (const StoreError&) {
      session_.rollback();  // the flag row stays, saying nothing without the lock
    }
    set_maintenance_held_here(false);
  }
  // False once the session holding the lock was lost.
  bool held() const override { return held_ && !lost_; }

  // The thread that keeps the transaction from idling out: a statement
  // every few seconds, until the hold ends or the session is lost.
  static void* keep(void* self) {
    auto* hold = static_cast<MaintenanceHold*>(self);
    for (int tick = 1; !hold->stop_; ++tick) {
      ::usleep(100 * 1000);
      if (tick % 50 != 0) continue;
      try {
        hold->session_.run("SELECT 1");
      } catch (const StoreError&) {
        hold->lost_ = true;  // the session and its lock are gone
        break;
      }
    }
    return nullptr;
  }

 private:
  Session session_;
  Session& flags_;
  std::string holder_;
  bool held_ = false;
  std::atomic<bool> lost_{false};
  std::atomic<bool> stop_{false};
  pthread_t keeper_{};
  bool keeping_ = false;
};

class ServerOwnerData final : public OwnerStore {
 public:
  ServerOwnerData(Session& session, std::string connection, std::function<std::string(const DatabaseName&)> folder_of)
      : session_(session), connection_(std::move(connection)), folder_of_(std::move(folder_of)) {}

  std::unique_ptr<SiteLock> lock_maintenance(int patience_ms) override {
    (void)patience_ms;  // the engine's lock wait bounds the wait for writes in progress
    settle_holder();
    try {
      ensure_tables();
    } catch (const StoreError&) {
      return std::make_unique<Lease>(*this, std::string(), false);
    }
    return std::make_unique<MaintenanceHold>(connection_, session_, holder_);
  }

  bool maintenance_elsewhere() override {
    if (maintenance_held_here()) return false;
    try {
      Result r = session_.run("SELECT NOT pg_try_advisory_xact_lock_shared(" + std::to_string(kMaintenanceLock) +
                              ", 0)");
      return PQgetisnull(r.get(), 0, 0) == 0 && PQgetvalue(r.get(), 0, 0)[0] != 0;
    } catch (const StoreError&) {
      return false;  // an office that cannot be reached fails its opens by itself
    }
  }

  // A server site keeps no files: nothing more than the failure itself to say.
  std::string failure() const override { return {}; }

  // True for an owner name the site refuses (one that would name no folder
  // of a site that keeps files): such an owner has no data on any engine.
  bool refused(std::string_view owner) const {
    return owner.empty() || (folder_of_ && folder_of_(DatabaseName::personal(owner)).empty());
  }

  std::optional<std::string> read_settings(std::string_view owner, bool* unreadable) override {
    if (unreadable != nullptr) *unreadable = false;
    if (refused(owner)) return std::nullopt;
    std::optional<std::string> text;
    const bool read = as_step(session_, [&] {
      if (!has_tables()) return;
      Params p;
      Result r = session_.run("SELECT text FROM ziriz.settings WHERE folded = " + p.add_bytes(folded(owner)), p);
      if (PQntuples(r.get()) > 0) text = std::get<std::string>(read_value(r.get(), 0, 0));
    });
    if (!read && unreadable != nullptr) *unreadable = true;
    return read ? text : std::nullopt;
  }
  void prepare_settings(std::string_view) override {}
  bool write_settings(std::string_view owner, const std::string& text) override {
    if (refused(owner)) return false;
    return attempt([&] {
      Params p;
      session_.run("INSERT INTO ziriz.settings (folded, owner, text) VALUES (" + p.add_bytes(folded(owner)) + ", " +
                       p.add_bytes(std::string(owner)) + ", " + p.add_bytes(text) +
                       ") ON CONFLICT (folded) DO UPDATE SET text = EXCLUDED.text",
                   p);
    });
  }
  bool has_settings(std::string_view owner) override { return read_settings(owner, nullptr).has_value(); }
  bool copy_settings(std::string_view from, std::string_view to) override {
    if (refused(to)) return false;
    return attempt([&] {
      Params p;
      session_.run("INSERT INTO ziriz.settings (folded, owner, text) SELECT " + p.add_bytes(folded(to)) + ", " +
                       p.add_bytes(std::string(to)) + ", text FROM ziriz.settings WHERE folded = " +
                       p.add_bytes(folded(from)) + " ON CONFLICT (folded) DO UPDATE SET text = EXCLUDED.text",
                   p);
    });
  }
  bool remove_settings(std::string_view owner) override {
    return attempt([&] {
      Params p;
      session_.run("DELETE FROM ziriz.settings WHERE folded = " + p.add_bytes(folded(owner)), p);
    });
  }
  bool prepare_owner(std::string_view owner) override { return !refused(owner); }

  // In the open transaction: the settings of `from`, when it has any, become
  // those of `to` (replacing theirs). Throws StoreError.
  void rename_settings(std::string_view from, std::string_view to) {
    if (!has_tables()) return;
    Params p;
    const std::string old_key = p.add_bytes(folded(from));
    Result r = session_.run("SELECT 1 FROM ziriz.settings WHERE folded = " + old_key, p);
    if (PQntuples(r.get()) == 0) return;
    if (folded(from) != folded(to)) {
      Params gone;
      session_.run("DELETE FROM ziriz.settings WHERE folded = " + gone.add_bytes(folded(to)), gone);
    }
    Params q;
    session_.run("UPDATE ziriz.settings SET folded = " + q.add_bytes(folded(to)) + ", owner = " +
                     q.add_bytes(std::string(to)) + " WHERE folded = " + q.add_bytes(folded(from)),
                 q);
  }

  // An owner's folder of the site, when one was made for it, goes once
  // nothing is left in it: its data is in the office database.
  void tidy_owner(std::string_view owner) override {
    if (refused(owner) || !folder_of_) return;
    std::string folder = folder_of_(DatabaseName::personal(owner));
    if (!folder.empty()) ::rmdir(folder.c_str());
  }

  bool has_rename_record() override { return read_rename_record().has_value(); }
  std::optional<std::string> read_rename_record() override {
    std::optional<std::string> text;
    const bool read = as_step(session_, [&] {
      if (!has_tables()) return;
      Result r = session_.run("SELECT text FROM ziriz.rename_record");
      if (PQntuples(r.get()) > 0) text = std::get<std::string>(read_value(r.get(), 0, 0));
    });
    return read ? text : std::nullopt;
  }
  bool write_rename_record(const std::string& text) override {
    return attempt([&] {
      Params p;
      session_.run("INSERT INTO ziriz.rename_record (one, text) VALUES (1, " + p.add_bytes(text) +
                       ") ON CONFLICT (one) DO UPDATE SET text = EXCLUDED.text",
                   p);
    });
  }
  bool remove_rename_record() override {
    return attempt([&] { session_.run("DELETE FROM ziriz.rename_record"); });
  }

  // A hold of one of the site's locks. Holds of one lock within this
  // process nest: the row is taken by the first and let go by the last.
  class Lease final : public SiteLock {
   public:
    Lease(ServerOwnerData& owner, std::string name, bool held) : owner_(owner), name_(std::move(name)), held_(held) {}
    ~Lease() override {
      if (held_) owner_.let_go(name_);
    }
    bool held() const override { return held_; }

   private:
    ServerOwnerData& owner_;
    std::string name_;
    bool held_;
  };

  // The tables were seen outside a transaction (by the office's probe).
  void saw_tables() { tables_pid_ = getpid(); }

  std::unique_ptr<SiteLock> lock_settings(int patience_ms) override { return lease("settings", patience_ms); }
  std::unique_ptr<SiteLock> lock_renames(int patience_ms) override { return lease("renames", patience_ms); }

 private:
  // How long a hold lasts: longer than any operation under these locks.
  static constexpr int kLeaseSeconds = 60;

  // The owner data's tables, made once per process before its first
  // write where the office has none yet.
  void ensure_tables() {
    if (tables_pid_ == getpid()) return;
    session_.begin(lock_statement(kRegistryLock, 0, false));
    try {
      Result r = session_.run("SELECT to_regclass('ziriz.site_lock') IS NOT NULL");
      if (read_integer(r.get(), 0, 0) == 0) session_.run_script(owner_data_schema());
      session_.commit();
    } catch (...) {
      session_.rollback();
      throw;
    }
    tables_pid_ = getpid();
  }

  // True when the owner data's tables are there (nothing is kept before).
  bool has_tables() {
    if (tables_pid_ == getpid()) return true;
    Result r = session_.run("SELECT to_regclass('ziriz.site_lock') IS NOT NULL");
    if (read_integer(r.get(), 0, 0) == 0) return false;
    tables_pid_ = getpid();
    return true;
  }

  template <typename F>
  bool attempt(F&& f) {
    return as_step(session_, [&] {
      ensure_tables();
      f();
    });
  }

  // Who holds a lock: this process on this host (a child of a holder holds
  // nothing of its parent's).
  void settle_holder() {
    if (pid_ == getpid()) return;
    pid_ = getpid();
    holds_.clear();
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    holder_ = std::string(host) + ":" + std::to_string(pid_) + ":" + std::to_string(reinterpret_cast<uintptr_t>(this));
  }

  void let_go(const std::string& name) {
    settle_holder();
    if (holds_[name] == 0 || --holds_[name] > 0) return;
    // Should this fail, the lease lapses by itself.
    as_step(session_, [&] {
      Params p;
      session_.run("DELETE FROM ziriz.site_lock WHERE name = convert_from(" + p.add_bytes(name) +
                       ", 'UTF8') AND holder = convert_from(" + p.add_bytes(holder_) + ", 'UTF8')",
                   p);
    });
  }

  std::unique_ptr<SiteLock> lease(const std::string& name, int patience_ms) {
    settle_holder();
    if (holds_[name] > 0) {
      ++holds_[name];
      return std::make_unique<Lease>(*this, name, true);
    }
    constexpr int kStepMs = 20;
    for (int waited = 0;; waited += kStepMs) {
      bool held = false;
      as_step(session_, [&] {
        ensure_tables();
        Params p;
        const std::string n = p.add_bytes(name), h = p.add_bytes(holder_);
        Result r = session_.run("INSERT INTO ziriz.site_lock AS l (name, holder, until) VALUES (convert_from(" + n +
                                    ", 'UTF8'), convert_from(" + h + ", 'UTF8'), now() + interval '" +
                                    std::to_string(kLeaseSeconds) + " seconds') ON CONFLICT (name) DO UPDATE SET "
                                    "holder = EXCLUDED.holder, until = EXCLUDED.until WHERE l.until < now() RETURNING 1",
                                p);
        held = PQntuples(r.get()) > 0;
      });
      if (!held) as_step(session_, [&] { held = take_from_the_gone(name); });
      if (held) ++holds_[name];
      if (held || waited >= patience_ms) return std::make_unique<Lease>(*this, name, held);
      ::usleep(kStepMs * 1000);
    }
  }

  // Takes the lock `name` over from a holder that was a process of this host
  // and is gone (killed in the middle): its lease would keep every other
  // process waiting until it lapsed. A holder on another host keeps it
  // until then.
  // Run as a step: a failure leaves the lock to its lease.
  bool take_from_the_gone(const std::string& name) {
    Params p;
    const std::string n = p.add_bytes(name);
    Result r = session_.run("SELECT convert_to(holder, 'UTF8') FROM ziriz.site_lock WHERE name = convert_from(" + n +
                                ", 'UTF8')",
                            p);
    if (PQntuples(r.get()) == 0) return false;
    const std::string holder = std::get<std::string>(read_value(r.get(), 0, 0));
    const std::string host = holder_.substr(0, holder_.find(':') + 1);
    if (holder.compare(0, host.size(), host) != 0) return false;
    const long pid = std::strtol(holder.c_str() + host.size(), nullptr, 10);
    if (pid <= 0 || pid == pid_ || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
    Params q;
    const std::string n2 = q.add_bytes(name), old = q.add_bytes(holder), mine = q.add_bytes(holder_);
    Result taken = session_.run("UPDATE ziriz.site_lock SET holder = convert_from(" + mine + ", 'UTF8'), until = now() + "
                                "interval '" + std::to_string(kLeaseSeconds) + " seconds' WHERE name = convert_from(" +
                                    n2 + ", 'UTF8') AND holder = convert_from(" + old + ", 'UTF8') RETURNING 1",
                                q);
    return PQntuples(taken.get()) > 0;
  }

  Session& session_;
  std::string connection_;
  std::function<std::string(const DatabaseName&)> folder_of_;
  int tables_pid_ = 0;  // the process that saw the owner data's tables
  int pid_ = 0;
  std::string holder_;
  std::map<std::string, int> holds_;  // holds of each lock in this process
};

class PgEngine final : public Engine {
 public:
  explicit PgEngine(const EngineSettings& settings)
      : connection_(settings.connection),
        session_(settings.connection),
        owner_data_(session_, settings.connection, settings.folder_of) {}

  std::unique_ptr<Connection> connect_apart(const DatabaseName& name) override {
    refuse_during_maintenance();
    std::optional<int> key = key_of(name);
    if (!key) fail(kFileNotFound, name.role == DatabaseName::Role::kPersonal ? name.owner : "the office database");
    return std::make_unique<PgConnection>(std::make_unique<Session>(connection_), name.kind(), *key);
  }

  std::string where(const DatabaseName& name) override {
    switch (name.role) {
      case DatabaseName::Role::kShared: return session_.where() + " (shared)";
      case DatabaseName::Role::kTemplate: return session_.where() + " (template)";
      case DatabaseName::Role::kPersonal: return session_.where() + " (owner " + name.owner + ")";
    }
    return session_.where();
  }

  Connection& connect(const DatabaseName& name) override {
    auto it = connections_.find(handle(name));
    if (it != connections_.end()) return *it->second;
    refuse_during_maintenance();
    std::optional<int> key = key_of(name);
    if (!key) fail(kFileNotFound, name.role == DatabaseName::Role::kPersonal ? name.owner : "the office database");
    auto made = std::make_unique<PgConnection>(session_, name.kind(), *key);
    return *connections_.emplace(handle(name), std::move(made)).first->second;
  }

  bool exists(const DatabaseName& name) override { return key_of(name).has_value(); }

  void create(const DatabaseName& name, const std::function<void(Connection&)>& seed) override {
    keys_.clear();
    session_.begin(lock_statement(kRegistryLock, 0, false));
    try {
      if (name.role == DatabaseName::Role::kShared) {
        if (office_exists()) {
          Result r = session_.run("SELECT schema_version FROM ziriz.office");
          int64_t version = PQntuples(r.get()) > 0 ? read_integer(r.get(), 0, 0) : 0;
          if (version > kSchemaVersion)
            fail(kStoreFailure, "the office database has a newer schema (version " + std::to_string(version) +
                                    ") than this library (" + std::to_string(kSchemaVersion) + ")");
          session_.commit();
          return;
        }
        session_.run_script(office_schema());
        add_version_row(DatabaseKind::kShared, 0);
      } else {
        if (!office_exists()) fail(kFileNotFound, "the office database");
        std::optional<int> key = key_of(name);
        if (key) {
          session_.commit();
          return;
        }
        int made = name.role == DatabaseName::Role::kTemplate ? kTemplateKey : new_owner(name.owner);
        if (made == kTemplateKey) {
          Params p;
          session_.run("INSERT INTO ziriz.owner (id, kind, name, folded) VALUES (0, 0, ''::bytea, ''::bytea)", p);
        }
        add_version_row(DatabaseKind::kPersonal, made);
      }
      if (seed) seed(connect(name));
      session_.commit();
    } catch (...) {
      session_.rollback();
      connections_.erase(handle(name));
      throw;
    }
  }

  bool ensure_personal(std::string_view owner) override {
    if (owner_data_.refused(owner)) return false;
    return as_step(session_, [&] {
      if (key_of(DatabaseName::personal(owner))) return;
      session_.begin(lock_statement(kRegistryLock, 0, false));
      try {
        if (!key_of(DatabaseName::personal(owner))) {
          int key = new_owner(owner);
          copy_rows(kTemplateKey, key);
        }
        session_.commit();
      } catch (...) {
        session_.rollback();
        throw;
      }
    });
  }

  void copy_personal(std::string_view old_owner, std::string_view new_owner_name) override {
    keys_.clear();
    session_.begin(lock_statement(kRegistryLock, 0, false));
    try {
      std::optional<int> from = key_of(DatabaseName::personal(old_owner));
      if (!from) fail(kFileNotFound, std::string(old_owner));
      std::optional<int> to = key_of(DatabaseName::personal(new_owner_name));
      if (!to) to = new_owner(new_owner_name);
      session_.lock(lock_statement(kPersonalDatabaseLock, *to, false));
      remove_rows(*to);
      copy_rows(*from, *to);
      session_.commit();
    } catch (...) {
      session_.rollback();
      throw;
    }
  }

  void remove(const DatabaseName& name) override {
    keys_.clear();
    connections_.erase(handle(name));
    session_.begin(lock_statement(kRegistryLock, 0, false));
    try {
      if (name.role == DatabaseName::Role::kShared) {
        if (office_exists()) session_.run_script("DROP SCHEMA personal, shared, ziriz CASCADE");
        connections_.clear();
        office_seen_ = false;
      } else if (std::optional<int> key = key_of(name)) {
        session_.lock(lock_statement(kPersonalDatabaseLock, *key, false));
        remove_rows(*key);
        Params p;
        session_.run("DELETE FROM ziriz.owner WHERE id = " + p.add_int4(*key), p);
      }
      session_.commit();
    } catch (...) {
      session_.rollback();
      throw;
    }
  }

  std::vector<std::string> personal_owners() override {
    std::vector<std::string> owners;
    if (!office_exists()) return owners;
    Result r = session_.run("SELECT name FROM ziriz.owner WHERE kind <> 0 ORDER BY id");
    for (int i = 0; i < PQntuples(r.get()); ++i) owners.push_back(std::get<std::string>(read_value(r.get(), i, 0)));
    return owners;
  }

  // What is wrong with the database (Maintenance::check): the office's
  // tables, their columns and indexes against the catalogue, and the
  // database's Version row. Never throws.
  std::vector<std::string> check(const DatabaseName& name) {
    std::vector<std::string> findings;
    try {
      if (!key_of(name)) return {"the database does not exist in the office database (" + session_.where() + ")"};
      const DatabaseKind kind = name.kind();
      const char* schema = kind == DatabaseKind::kShared ? "shared" : "personal";
      std::map<std::string, std::vector<std::pair<std::string, std::string>>> columns;
      {
        Params p;
        Result r = session_.run(
            "SELECT convert_to(table_name::text, 'UTF8'), convert_to(column_name::text, 'UTF8'), "
            "convert_to(udt_name::text, 'UTF8') FROM information_schema.columns WHERE table_schema = convert_from(" +
                p.add_bytes(schema) + ", 'UTF8') ORDER BY table_name, ordinal_position",
            p);
        for (int i = 0; i < PQntuples(r.get()); ++i)
          columns[std::get<std::string>(read_value(r.get(), i, 0))].emplace_back(
              std::get<std::string>(read_value(r.get(), i, 1)), std::get<std::string>(read_value(r.get(), i, 2)));
      }
      std::map<std::string, std::vector<std::string>> indexes;
      {
        Params p;
        Result r = session_.run("SELECT convert_to(tablename::text, 'UTF8'), convert_to(indexname::text, 'UTF8') "
                                "FROM pg_indexes WHERE schemaname = convert_from(" + p.add_bytes(schema) + ", 'UTF8')",
                                p);
        for (int i = 0; i < PQntuples(r.get()); ++i)
          indexes[std::get<std::string>(read_value(r.get(), i, 0))].push_back(
              std::get<std::string>(read_value(r.get(), i, 1)));
      }
      for (const TableDef& t : catalogue()) {
        if (t.database != kind) continue;
        auto found = columns.find(t.name);
        if (found == columns.end()) {
          findings.push_back(std::string("table ") + t.name + " is missing");
          continue;
        }
        if (found->second != stored_column_types(t))
          findings.push_back(std::string("table ") + t.name + " has other columns than the catalogue's");
        const std::vector<std::string>& have = indexes[t.name];
        for (const std::string& x : index_names(t))
          if (std::find(have.begin(), have.end(), x) == have.end())
            findings.push_back("index " + x + " of table " + t.name + " is missing");
        columns.erase(found);
      }
      for (const auto& extra : columns) findings.push_back("table " + extra.first + " is not in the catalogue");
      const TableDef& version = table_def("Version", kind);
      Params p;
      std::string sql = "SELECT count(*) FROM " + table_name(version);
      if (kind == DatabaseKind::kPersonal) sql += " WHERE " + quoted(kDatabaseKey) + " = " + p.add_int4(*key_of(name));
      Result r = session_.run(sql, p);
      if (read_integer(r.get(), 0, 0) == 0) findings.push_back("the Version row is missing");
    } catch (const StoreError& error) {
      findings.push_back(std::string("the office database cannot be read: ") + error.description());
    }
    return findings;
  }

  // The administrators' views (readable.h), made anew in one transaction.
  std::string make_readable_views() {
    if (!office_exists()) fail(kFileNotFound, "the office database");
    try {
      session_.run_script("BEGIN; " + readable_views() + " COMMIT;");
    } catch (const StoreError&) {
      session_.run_script("ROLLBACK");
      throw;
    }
    return std::string("schemas ") + kReadableSchema + " (the SharedDatabase's tables) and " + kReadableOwnersSchema +
           " (the owners' tables, with the column \"~owner\") of " + session_.where();
  }

  uint64_t size() {
    Result r = session_.run("SELECT pg_database_size(current_database())");
    return static_cast<uint64_t>(read_integer(r.get(), 0, 0));
  }

  // One transaction: the User row, the registry row (the owner's key, and so
  // every row of its database, stays) and the settings row change together,
  // or nothing does; nothing is copied and no record is kept.
  bool rename_owner(const RenameOfRow& row, RenameHost& host) override {
    // A rename that a library renaming in steps left is ended first.
    if (Engine::finish_interrupted_rename(host, host.patience_ms()) == RenameRecovery::kFailed) return false;
    // Held across the transaction: a settings write of another request
    // (read, changed, written back) never straddles the rename.
    std::unique_ptr<SiteLock> settings = owner_data_.lock_settings(host.patience_ms());
    if (!settings->held()) {
      host.report(RenameReport::kRename, "the settings are held by another request: nothing was renamed");
      return false;
    }
    keys_.clear();
    std::string old_owner, new_owner;
    bool renamed = false;
    try {
      // The User table's writers, then provisioning, kept out.
      session_.begin(lock_statement(kSharedDatabaseLock, 0, false));
      try {
        session_.lock(lock_statement(kRegistryLock, 0, false));
        renamed = rename_in_transaction(row, host, old_owner, new_owner);
        if (renamed) {
          session_.commit();
        } else {
          session_.rollback();
        }
      } catch (...) {
        session_.rollback();
        throw;
      }
    } catch (const StoreError& error) {
      host.report(RenameReport::kRename,
                  "(" + std::to_string(static_cast<int>(error.number())) + ") " + error.description());
      renamed = false;
    }
    settings.reset();
    if (renamed && !old_owner.empty()) {
      forget_renamed(old_owner, new_owner);
      owner_data_.tidy_owner(old_owner);
    }
    return renamed;
  }

  void clean_personal(std::string_view) override {}
  OwnerStore& owners() override { return owner_data_; }

  void close(const DatabaseName& name) override {
    auto it = connections_.find(handle(name));
    if (it != connections_.end() && it->second->cursors() == 0) connections_.erase(it);
  }

  // The session stays: a long-lived process keeps it across dbClose.
  void close_all() override {
    keys_.clear();
    maintenance_checked_ = false;
    for (auto it = connections_.begin(); it != connections_.end();)
      it = it->second->cursors() == 0 ? connections_.erase(it) : std::next(it);
  }

 private:
  static std::string handle(const DatabaseName& name) {
    switch (name.role) {
      case DatabaseName::Role::kShared: return "s";
      case DatabaseName::Role::kTemplate: return "t";
      case DatabaseName::Role::kPersonal: return "p" + folded(name.owner);
    }
    return "s";
  }

  // Opens are refused while another process maintains the office (asked
  // once until dbClose).
  void refuse_during_maintenance() {
    if (maintenance_checked_) return;
    if (owner_data_.maintenance_elsewhere())
      fail(kLocked, "the office database is under maintenance (" + session_.where() + ")");
    maintenance_checked_ = true;
  }

  // Once seen, an office stays (only remove(shared) of this engine takes
  // it away): asked of the server until then.
  // The same statement tells the owner data whether its tables are there
  // (a process's first open asks both).
  bool office_exists() {
    if (office_seen_) return true;
    Result r = session_.run("SELECT to_regclass('ziriz.office') IS NOT NULL, to_regclass('ziriz.site_lock') IS NOT NULL");
    const bool office = read_integer(r.get(), 0, 0) != 0;
    if (!session_.in_transaction()) {
      office_seen_ = office;
      if (read_integer(r.get(), 0, 1) != 0) owner_data_.saw_tables();
    }
    return office;
  }

  // The rename's changes in the open transaction; false (nothing to commit)
  // when it cannot be made, told to `host` or by `row`.
  bool rename_in_transaction(const RenameOfRow& row, RenameHost& host, std::string& old_owner,
                             std::string& new_owner) {
    std::optional<OwnerRenaming> renaming = row.find();
    if (!renaming) return false;
    old_owner = host.owner_of(renaming->old_name, renaming->board);
    new_owner = host.owner_of(renaming->new_name, renaming->board);
    if (!old_owner.empty()) {
      if (new_owner.empty() || !owner_data_.prepare_owner(new_owner)) {
        host.report(RenameReport::kRename, "cannot create the folder of " + renaming->new_name);
        return false;
      }
      if (std::optional<int> from = key_of(DatabaseName::personal(old_owner))) {
        // The owner's writers end first.
        session_.lock(lock_statement(kPersonalDatabaseLock, *from, false));
        std::optional<int> to = key_of(DatabaseName::personal(new_owner));
        if (to && *to != *from) {
          // What was left under the new name is replaced.
          session_.lock(lock_statement(kPersonalDatabaseLock, *to, false));
          remove_rows(*to);
          Params p;
          session_.run("DELETE FROM ziriz.owner WHERE id = " + p.add_int4(*to), p);
        }
        Params p;
        session_.run("UPDATE ziriz.owner SET name = " + p.add_bytes(new_owner) + ", folded = " +
                         p.add_bytes(folded(new_owner)) + " WHERE id = " + p.add_int4(*from),
                     p);
      }
      owner_data_.rename_settings(old_owner, new_owner);
    }
    return row.name_row(renaming->new_name);
  }

  // After a rename: this process's connection to the old owner's database
  // is the new owner's; one to what was left under the new name goes (kept
  // aside while a cursor still uses it).
  void forget_renamed(const std::string& old_owner, const std::string& new_owner) {
    keys_.clear();  // both names' keys changed
    auto moved = connections_.extract(handle(DatabaseName::personal(old_owner)));
    auto stale = connections_.extract(handle(DatabaseName::personal(new_owner)));
    if (stale && stale.mapped()->cursors() > 0) orphans_.push_back(std::move(stale.mapped()));
    if (moved) {
      moved.key() = handle(DatabaseName::personal(new_owner));
      connections_.insert(std::move(moved));
    }
  }

  std::optional<int> key_of(const DatabaseName& name) {
    if (name.role == DatabaseName::Role::kShared) {
      if (!office_exists()) return std::nullopt;
      return 0;
    }
    if (!office_exists()) return std::nullopt;
    Params p;
    std::string folded_name = name.role == DatabaseName::Role::kTemplate ? std::string() : folded(name.owner);
    if (name.role == DatabaseName::Role::kPersonal && folded_name.empty()) return std::nullopt;
    if (auto known = keys_.find(folded_name); known != keys_.end()) return known->second;
    Result r = session_.run("SELECT id FROM ziriz.owner WHERE folded = " + p.add_bytes(folded_name), p);
    if (PQntuples(r.get()) == 0) return std::nullopt;
    const int key = static_cast<int>(read_integer(r.get(), 0, 0));
    // Kept until the databases are closed (a request's length), as the
    // connections made for them are; never a key read in a transaction that
    // may yet be rolled back.
    if (!session_.in_transaction()) keys_[folded_name] = key;
    return key;
  }

  int new_owner(std::string_view owner) {
    if (owner.empty()) fail(kInvalidPath, std::string(owner));
    Params p;
    std::string sql = "INSERT INTO ziriz.owner (id, kind, name, folded) VALUES (nextval('ziriz.owner_ids'), " +
                      std::string(is_board(owner) ? "2" : "1") + ", " + p.add_bytes(std::string(owner)) + ", " +
                      p.add_bytes(folded(owner)) + ") RETURNING id";
    Result r = session_.run(sql, p);
    return static_cast<int>(read_integer(r.get(), 0, 0));
  }

  void add_version_row(DatabaseKind kind, int key) {
    const TableDef& version = table_def("Version", kind);
    std::vector<Value> row(version.columns.size());
    std::vector<bool> set(version.columns.size(), true);
    row[0] = Value{int64_t{kSchemaVersion}};
    row[1] = Value{int64_t{0}};
    PgConnection db(session_, kind, key);
    db.insert_row(version, row, set);
  }

  // Every row and counter of the database `from` copied to `to`, IDs kept.
  void copy_rows(int from, int to) {
    std::string script;
    for (const TableDef& t : catalogue()) {
      if (t.database != DatabaseKind::kPersonal) continue;
      std::vector<std::string> columns = stored_columns(t);
      std::string list, rest;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        list += (i > 0 ? ", " : "") + columns[i];
        if (i > 0) rest += ", " + columns[i];
      }
      script += "INSERT INTO " + table_name(t) + " (" + list + ") SELECT " + std::to_string(to) + rest + " FROM " +
                table_name(t) + " WHERE " + quoted(kDatabaseKey) + " = " + std::to_string(from) + ";\n";
    }
    script += "INSERT INTO ziriz.counter (db, tbl, last) SELECT " + std::to_string(to) +
              ", tbl, last FROM ziriz.counter WHERE db = " + std::to_string(from) + ";\n";
    session_.run_script(script);
  }

  void remove_rows(int key) {
    std::string script;
    for (const TableDef& t : catalogue())
      if (t.database == DatabaseKind::kPersonal)
        script += "DELETE FROM " + table_name(t) + " WHERE " + quoted(kDatabaseKey) + " = " + std::to_string(key) + ";\n";
    script += "DELETE FROM ziriz.counter WHERE db = " + std::to_string(key) + ";\n";
    session_.run_script(script);
  }

  std::string connection_;
  Session session_;
  bool office_seen_ = false;
  std::map<std::string, int> keys_;  // database keys looked up, by folded owner name
  bool maintenance_checked_ = false;
  std::map<std::string, std::unique_ptr<PgConnection>> connections_;
  std::vector<std::unique_ptr<PgConnection>> orphans_;  // of renamed-over owners, in use by a cursor
  ServerOwnerData owner_data_;
};

// The maintenance of the office database: checks against the catalogue;
// copies between server sites are not made yet.
class PgMaintenance final : public Maintenance {
 public:
  explicit PgMaintenance(const EngineSettings& settings) : engine_(settings) {}
  std::vector<std::string> check(const DatabaseName& name) override { return engine_.check(name); }
  bool exists(const DatabaseName& name) override {
    try {
      return engine_.exists(name);
    } catch (const StoreError&) {
      return false;
    }
  }
  std::vector<std::string> personal_owners() override { return engine_.personal_owners(); }
  std::string where(const DatabaseName& name) override { return engine_.where(name); }
  std::uint64_t size(const DatabaseName&) override { return engine_.size(); }
  std::string make_readable_views() override { return engine_.make_readable_views(); }
  void copy(const DatabaseName&, Maintenance&, const CopyProgress&) override {
    fail(kStoreFailure, "copying a database of the PostgreSQL engine is not supported yet");
  }

 private:
  PgEngine engine_;
};

}  // namespace
}  // namespace ziriz::store::postgresql

extern "C" __attribute__((visibility("default"))) ziriz::store::Engine* ziriz_postgresql_engine(
    const ziriz::store::EngineSettings* settings, char* why, std::size_t why_size) {
  using namespace ziriz::store::postgresql;
  auto tell = [&](const std::string& text) {
    if (why != nullptr && why_size > 0) {
      std::size_t n = std::min(text.size(), why_size - 1);
      std::memcpy(why, text.data(), n);
      why[n] = '\0';
    }
  };
  try {
    std::string refused = Session::refusal(settings->connection);
    if (!refused.empty()) {
      tell(refused);
      return nullptr;
    }
    return new PgEngine(*settings);
  } catch (const std::exception& e) {
    tell(e.what());
    return nullptr;
  }
}

// Tests of a held lock wait less than a request does (found with dlsym).
extern "C" __attribute__((visibility("default"))) void ziriz_postgresql_set_lock_timeout_for_testing(int ms) {
  ziriz::store::postgresql::set_lock_timeout_ms(ms > 0 ? ms : ziriz::store::postgresql::kLockTimeoutMs);
}

extern "C" __attribute__((visibility("default"))) ziriz::store::Maintenance* ziriz_postgresql_maintenance(
    const ziriz::store::EngineSettings* settings, char* why, std::size_t why_size) {
  using namespace ziriz::store::postgresql;
  std::string refused = Session::refusal(settings->connection);
  if (!refused.empty()) {
    if (why != nullptr && why_size > 0) {
      std::size_t n = std::min(refused.size(), why_size - 1);
      std::memcpy(why, refused.data(), n);
      why[n] = '\0';
    }
    return nullptr;
  }
  return new PgMaintenance(*settings);
}
