// The record store on SQLite: connections, statements and the error numbers.
#include "store/sqlite/connection.h"

#include <sqlite3.h>

#include <atomic>
#include <unordered_map>

#include "platform/files.h"
#include "store/collation.h"
#include "store/sqlite/sql_render.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {

namespace {

constexpr std::size_t kMaxCachedStatements = 256;  // per connection

std::atomic<int> g_busy_timeout_ms{kBusyTimeoutMs};

int collate_text(void*, int alen, const void* a, int blen, const void* b) {
  return compare_text(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(alen)),
                      std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(blen)));
}

// The store's error for an SQLite result code.
[[noreturn]] void raise(sqlite3* db, int rc, const std::string& path) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      fail(kLocked);
    case SQLITE_CONSTRAINT:
      fail(kDuplicateKey);
    case SQLITE_FULL:
      fail(kDiskFull);
    case SQLITE_CORRUPT:
      fail(kCorrupt, path);
    case SQLITE_NOTADB:
      fail(kUnrecognizedFormat, path);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      fail(kCannotOpen, path);
    case SQLITE_TOOBIG:
      fail(kFieldTooSmall);
    default:
      fail(kStoreFailure, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
}

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

std::string column_list(const TableDef& table) {
  std::string list;
  for (const ColumnDef& c : table.columns) {
    if (!list.empty()) list += ", ";
    list += quoted(c.name);
  }
  return list;
}

bool is_text_kind(ColumnKind kind) { return kind == ColumnKind::kText || kind == ColumnKind::kLongText; }

}  // namespace

int busy_timeout_ms() { return g_busy_timeout_ms.load(std::memory_order_relaxed); }
void set_busy_timeout_for_testing(int ms) { g_busy_timeout_ms = ms; }

struct SqliteConnection::Impl {
  sqlite3* db = nullptr;
  std::string path;
  std::unordered_map<std::string, sqlite3_stmt*> statements;  // prepared once per connection
  int statements_in_use = 0;                                  // Statement objects alive

  ~Impl() {
    forget_statements();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  void forget_statements() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
  }

  [[noreturn]] void raise_last(int rc) { raise(db, rc, path); }

  // A statement that is reset (and its bindings cleared) when it goes out of
  // scope, so that no read transaction outlives the call that made it.
  class Statement {
   public:
    Statement(Impl& impl, const std::string& sql) : impl_(impl) {
      // Callers' conditions make statements of many shapes: a process that
      // lives long starts its cache afresh rather than letting it grow.
      if (impl.statements_in_use == 0 && impl.statements.size() >= kMaxCachedStatements) impl.forget_statements();
      ++impl.statements_in_use;
      auto it = impl.statements.find(sql);
      if (it != impl.statements.end()) {
        stmt_ = it->second;
        return;
      }
      int rc = sqlite3_prepare_v3(impl.db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &stmt_, nullptr);
      if (rc != SQLITE_OK) {
        --impl.statements_in_use;
        impl.raise_last(rc);
      }
      impl.statements.emplace(sql, stmt_);
    }
    ~Statement() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      --impl_.statements_in_use;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Value& v) {
      int rc;
      if (const auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt_, index, *n);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        // The Shift-JIS bytes are stored as they are: SQLite never converts
        // text between connections of the same encoding.
        rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(stmt_, index);
      }
      if (rc != SQLITE_OK) impl_.raise_last(rc);
    }
    void bind_all(const std::vector<Value>& values, int first = 1) {
      for (std::size_t i = 0; i < values.size(); ++i) bind(first + static_cast<int>(i), values[i]);
    }
    // True while a row is available.
    bool step() {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      impl_.raise_last(rc);
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    Value value(int column) {
      switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL:
          return Value{};
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          return Value{static_cast<int64_t>(sqlite3_column_int64(stmt_, column))};
        default: {
          const char* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
          int n = sqlite3_column_bytes(stmt_, column);
          return Value{std::string(p != nullptr ? p : "", static_cast<std::size_t>(n))};
        }
      }
    }

   private:
    Impl& impl_;
    sqlite3_stmt* stmt_ = nullptr;
  };

  void run(const std::string& sql) {
    Statement s(*this, sql);
    while (s.step()) {
    }
  }
};

SqliteConnection::SqliteConnection(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  impl_->path = path_;
  int rc = sqlite3_open_v2(path_.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  sqlite3_extended_result_codes(impl_->db, 1);
  sqlite3_busy_timeout(impl_->db, busy_timeout_ms());
  rc = sqlite3_create_collation_v2(impl_->db, kTextCollation, SQLITE_UTF8, nullptr, collate_text, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  // A stored row survives a power loss (the journal mode, WAL, is a property
  // of the file, set when it was made).
  rc = sqlite3_exec(impl_->db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
}

SqliteConnection::~SqliteConnection() = default;

std::vector<int64_t> SqliteConnection::select_ids(const Query& query, std::vector<Value>* first_row) {
  const TableDef& table = *query.table;
  std::string sql = "SELECT rowid FROM " + quoted(table.name);
  std::vector<Value> binds;
  if (query.filter) {
    sql += " WHERE ";
    render_predicate(table, *query.filter, sql, binds);
  }
  sql += " ORDER BY ";
  for (const SortKey& key : query.order) {
    const ColumnDef& c = table.columns.at(static_cast<std::size_t>(key.column));
    sql += quoted(c.name);
    if (is_text_kind(c.kind)) sql += std::string(" COLLATE ") + kTextCollation;
    sql += key.descending ? " DESC, " : ", ";
  }
  sql += "rowid";
  std::vector<int64_t> ids;
  {
    Impl::Statement s(*impl_, sql);
    s.bind_all(binds);
    while (s.step()) ids.push_back(s.integer(0));
  }
  if (first_row != nullptr && !ids.empty()) fetch_row(table, ids.front(), *first_row);
  return ids;
}

bool SqliteConnection::fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) {
  Impl::Statement s(*impl_, "SELECT " + column_list(table) + " FROM " + quoted(table.name) + " WHERE rowid = ?");
  s.bind(1, Value{id});
  if (!s.step()) return false;
  values.resize(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) values[i] = s.value(static_cast<int>(i));
  return true;
}

std::vector<int64_t> SqliteConnection::matching_ids(const TableDef& table, const Expr& p) {
  std::string sql = "SELECT rowid FROM " + quoted(table.name) + " WHERE ";
  std::vector<Value> binds;
  render_predicate(table, p, sql, binds);
  Impl::Statement s(*impl_, sql);
  s.bind_all(binds);
  std::vector<int64_t> ids;
  while (s.step()) ids.push_back(s.integer(0));
  return ids;
}

int64_t SqliteConnection::insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) {
  std::string names, marks;
  std::vector<Value> binds;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i]) continue;
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoted(table.columns[i].name);
    marks += '?';
    binds.push_back(values[i]);
  }
  std::string sql = names.empty() ? "INSERT INTO " + quoted(table.name) + " DEFAULT VALUES"
                                  : "INSERT INTO " + quoted(table.name) + " (" + names + ") VALUES (" + marks + ")";
  Impl::Statement s(*impl_, sql);
  s.bind_all(binds);
  s.step();
  return sqlite3_last_insert_rowid(impl_->db);
}

bool SqliteConnection::update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set) {
  std::string assignments;
  std::vector<Value> binds;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i]) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += quoted(table.columns[i].name) + " = ?";
    binds.push_back(values[i]);
  }
  if (assignments.empty()) {
    std::vector<Value> unused;
    return fetch_row(table, id, unused);
  }
  binds.emplace_back(id);
  Impl::Statement s(*impl_, "UPDATE " + quoted(table.name) + " SET " + assignments + " WHERE rowid = ?");
  s.bind_all(binds);
  s.step();
  return sqlite3_changes(impl_->db) > 0;
}

bool SqliteConnection::delete_row(const TableDef& table, int64_t id) {
  Impl::Statement s(*impl_, "DELETE FROM " + quoted(table.name) + " WHERE rowid = ?");
  s.bind(1, Value{id});
  s.step();
  return sqlite3_changes(impl_->db) > 0;
}

void SqliteConnection::add_to_first_row(const TableDef& table, int column, int64_t n) {
  const std::string name = quoted(table.columns.at(static_cast<std::size_t>(column)).name);
  const std::string t = quoted(table.name);
  Unit unit(*this);
  bool changed;
  {
    Impl::Statement s(*impl_, "UPDATE " + t + " SET " + name + " = COALESCE(" + name + ", 0) + ? WHERE rowid = "
                                  "(SELECT min(rowid) FROM " + t + ")");
    s.bind(1, Value{n});
    s.step();
    changed = sqlite3_changes(impl_->db) > 0;
  }
  if (!changed) {
    Impl::Statement s(*impl_, "INSERT INTO " + t + " (" + name + ") VALUES (?)");
    s.bind(1, Value{n});
    s.step();
  }
  unit.commit();
}

void SqliteConnection::execute(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(impl_->db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
}

void SqliteConnection::begin_unit() { impl_->run("BEGIN IMMEDIATE"); }

void SqliteConnection::commit_unit() { impl_->run("COMMIT"); }

void SqliteConnection::rollback_unit() noexcept {
  if (!sqlite3_get_autocommit(impl_->db)) sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace ziriz::store::sqlite
