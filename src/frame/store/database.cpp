// The record store on SQLite: connections, statements and the error numbers.
#include "frame/store/database.h"

#include <sqlite3.h>

#include <map>
#include <unordered_map>

#include "frame/platform/files.h"
#include "frame/store/collation.h"
#include "frame/store/store_error.h"

namespace ziriz::store {

namespace {

// How long SQLite retries on a lock held by another connection before it reports SQLITE_BUSY: 10
// seconds.
constexpr int kBusyTimeoutMs = 10000;
constexpr std::size_t kMaxCachedStatements = 256;  // per connection

// SQLite passes each text as a pointer and a byte count, with no promise of a terminating zero, so
// the lengths must go along.
int collate_text(void*, int alen, const void* a, int blen, const void* b) {
  return compare_text(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(alen)),
                      std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(blen)));
}

// The store's error for an SQLite result code.
[[noreturn]] void raise(sqlite3* db, int rc, const std::string& path) {
  // Extended codes keep the primary code in their low byte, so one case covers a whole family:
  // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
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
      // The connection's message says more than the general text for the code, but it needs a
      // handle.
      fail(kStoreFailure, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
}

// The double quotes make SQLite read the name as an identifier, so keywords and names with spaces
// work.
std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

// Keeps the order of table.columns; fetch_row relies on it to put result column i into values[i].
std::string column_list(const TableDef& table) {
  std::string list;
  for (const ColumnDef& c : table.columns) {
    if (!list.empty()) list += ", ";
    list += quoted(c.name);
  }
  return list;
}

bool is_text_kind(ColumnKind kind) { return kind == ColumnKind::kText || kind == ColumnKind::kLongText; }

// Never destroyed: a program that ends without dbClose still has cursors
// in its family cursors, and their destructors run after this would have been.
std::map<std::string, std::unique_ptr<Database>>& connections() {
  static auto* open = new std::map<std::string, std::unique_ptr<Database>>;
  return *open;
}

}  // namespace

struct Database::Impl {
  sqlite3* db = nullptr;
  std::string path;
  // Keyed by the SQL text, so only an identical text finds its statement again.
  std::unordered_map<std::string, sqlite3_stmt*> statements;  // prepared once per connection
  // The cache may be emptied only while this is 0, because a live Statement holds a raw pointer to
  // a cached entry.
  int statements_in_use = 0;                                  // Statement objects alive
  int unit_depth = 0;                                         // nesting of open Units

  // Statements go before the connection: sqlite3_close_v2 would otherwise keep the connection open
  // until the last of them was finalized.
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
    // Takes the prepared statement for `sql` from the cache, or compiles and stores it. Two live
    // Statements with the same text would share one sqlite3_stmt, its bindings and its position,
    // so only one may be in use at a time.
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
        // The destructor does not run for a constructor that throws, so the count is taken back
        // here.
        --impl.statements_in_use;
        impl.raise_last(rc);
      }
      impl.statements.emplace(sql, stmt_);
    }
    ~Statement() {
      // The result is ignored: sqlite3_reset only repeats the error of the last step, which step()
      // has already thrown.
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      --impl_.statements_in_use;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the text, so `v` need not
    // outlive the call; a value with neither an integer nor a string is bound as NULL.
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
      // A statement that returns no rows, such as a plain INSERT, runs to its end in one step and
      // gives false.
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      impl_.raise_last(rc);
    }
    // Result columns are numbered from 0, unlike the parameters of bind().
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    Value value(int column) {
      switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL:
          return Value{};
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          // SQLite cuts a stored fraction off towards zero: 2.7 is read as 2.
          return Value{static_cast<int64_t>(sqlite3_column_int64(stmt_, column))};
        default: {
          // The pointer is fetched before the length, since fetching it may convert the value. It
          // can be null for a value of no bytes, which std::string must not be given.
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

  // Goes through the statement cache, so a repeated BEGIN IMMEDIATE or COMMIT is normally not
  // compiled again. Rows are discarded.
  void run(const std::string& sql) {
    Statement s(*this, sql);
    while (s.step()) {
    }
  }
};

Database::Database(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  // Set before the open, so that an error raised there can name the file.
  impl_->path = path_;
  // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database. NOMUTEX
  // means that two threads must not use this connection at the same time.
  int rc = sqlite3_open_v2(path_.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually sets the handle even when opening fails; impl_ is already built, so its
  // destructor closes it after the throw.
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  sqlite3_extended_result_codes(impl_->db, 1);
  sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
  // A collation belongs to the connection and not to the file, so it must be registered before a
  // statement that names it is prepared.
  rc = sqlite3_create_collation_v2(impl_->db, kTextCollation, SQLITE_UTF8, nullptr, collate_text, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  // A stored row survives a power loss (the journal mode, WAL, is a property
  // of the file, set when it was made).
  rc = sqlite3_exec(impl_->db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
}

// Defined after Impl, because unique_ptr needs the complete type to delete it.
Database::~Database() = default;

// The key is the path exactly as written, so two spellings of one file would get two connections.
// A failed open throws before the map is touched, and the next call tries again.
Database& Database::at(const std::string& path) {
  auto& open = connections();
  auto it = open.find(path);
  if (it != open.end()) return *it->second;
  if (path.empty() || !platform::is_file(path)) fail(kFileNotFound, path);
  // The constructor is private, which puts it out of reach of std::make_unique.
  std::unique_ptr<Database> db(new Database(path));
  return *open.emplace(path, std::move(db)).first->second;
}

// References obtained from Database::at must not be used after this.
void close_all_databases() { connections().clear(); }

// Builds a query such as SELECT rowid FROM "t" WHERE ... ORDER BY "a" DESC, rowid. Only the ids
// are read for the whole result; full values are fetched for the first row alone, and `first_row`
// is left as it was when there are no ids.
std::vector<int64_t> Database::select_ids(const Query& query, std::vector<Value>* first_row) {
  const TableDef& table = *query.table;
  std::string sql = "SELECT rowid FROM " + quoted(table.name);
  std::vector<Value> binds;
  if (query.filter) {
    sql += " WHERE ";
    render_predicate(table, *query.filter, sql, binds);
  }
  sql += " ORDER BY ";
  for (const SortKey& key : query.order) {
    // A bad index ends in std::out_of_range from at(); a negative one becomes a huge size_t and is
    // caught as well.
    const ColumnDef& c = table.columns.at(static_cast<std::size_t>(key.column));
    sql += quoted(c.name);
    if (is_text_kind(c.kind)) sql += std::string(" COLLATE ") + kTextCollation;
    sql += key.descending ? " DESC, " : ", ";
  }
  // Completes the list after the last comma, keeps the clause valid when there are no keys, and
  // gives rows with equal keys a fixed order.
  sql += "rowid";
  std::vector<int64_t> ids;
  {
    // The block ends this statement, and with it its read, before fetch_row starts its own.
    Impl::Statement s(*impl_, sql);
    s.bind_all(binds);
    while (s.step()) ids.push_back(s.integer(0));
  }
  if (first_row != nullptr && !ids.empty()) fetch_row(table, ids.front(), *first_row);
  return ids;
}

// `values` is resized and filled only once the row is found; on false it keeps its contents.
bool Database::fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) {
  Impl::Statement s(*impl_, "SELECT " + column_list(table) + " FROM " + quoted(table.name) + " WHERE rowid = ?");
  s.bind(1, Value{id});
  if (!s.step()) return false;
  values.resize(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) values[i] = s.value(static_cast<int>(i));
  return true;
}

std::vector<int64_t> Database::matching_ids(const TableDef& table, const Expr& p) {
  std::string sql = "SELECT rowid FROM " + quoted(table.name) + " WHERE ";
  std::vector<Value> binds;
  render_predicate(table, p, sql, binds);
  Impl::Statement s(*impl_, sql);
  s.bind_all(binds);
  std::vector<int64_t> ids;
  while (s.step()) ids.push_back(s.integer(0));
  return ids;
}

// `values` and `set` need an entry for each column of the table. With columns a, b, c and only a
// and c marked, the text is ("a", "c") VALUES (?, ?), bound to values[0] and values[2]; b gets its
// default.
int64_t Database::insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) {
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
  // SQL has no empty column list, so a row with nothing marked needs the DEFAULT VALUES form.
  std::string sql = names.empty() ? "INSERT INTO " + quoted(table.name) + " DEFAULT VALUES"
                                  : "INSERT INTO " + quoted(table.name) + " (" + names + ") VALUES (" + marks + ")";
  Impl::Statement s(*impl_, sql);
  s.bind_all(binds);
  s.step();
  // Must be read before another insert on this connection replaces it.
  return sqlite3_last_insert_rowid(impl_->db);
}

bool Database::update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set) {
  std::string assignments;
  std::vector<Value> binds;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i]) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += quoted(table.columns[i].name) + " = ?";
    binds.push_back(values[i]);
  }
  // An UPDATE needs at least one assignment, so with nothing marked a plain read answers whether
  // the row exists.
  if (assignments.empty()) {
    std::vector<Value> unused;
    return fetch_row(table, id, unused);
  }
  // The id belongs to the last placeholder: after two assigned columns it is parameter 3.
  binds.emplace_back(id);
  Impl::Statement s(*impl_, "UPDATE " + quoted(table.name) + " SET " + assignments + " WHERE rowid = ?");
  s.bind_all(binds);
  s.step();
  // SQLite counts a matched row even if its values stay the same, so 0 means that the row is gone.
  return sqlite3_changes(impl_->db) > 0;
}

bool Database::delete_row(const TableDef& table, int64_t id) {
  Impl::Statement s(*impl_, "DELETE FROM " + quoted(table.name) + " WHERE rowid = ?");
  s.bind(1, Value{id});
  s.step();
  return sqlite3_changes(impl_->db) > 0;
}

void Database::add_to_first_row(const TableDef& table, int column, int64_t n) {
  const std::string name = quoted(table.columns.at(static_cast<std::size_t>(column)).name);
  const std::string t = quoted(table.name);
  // Takes the write lock first, so no other process can add the first row between the UPDATE that
  // finds none and the INSERT.
  Unit unit(*this);
  bool changed;
  {
    // A NULL counts as 0: with n = 3, NULL becomes 3 and 5 becomes 8. In an empty table min(rowid)
    // is NULL, which matches nothing, so no change is counted.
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

// Unlike run(), this accepts several statements in one text and bypasses the cache. The message is
// freed unread, because raise_last asks the connection for its text.
void Database::execute(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(impl_->db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
}

void copy_database(const std::string& from, const std::string& to) {
  if (!platform::is_file(from)) fail(kFileNotFound, from);
  std::string building = to + ".new";
  // Clears what an interrupted copy may have left, since VACUUM INTO refuses a target that already
  // has content.
  remove_database(building);
  // A connection of its own: VACUUM INTO reads a consistent snapshot that
  // includes what the write-ahead log holds.
  sqlite3* source = nullptr;
  int rc = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(source, kBusyTimeoutMs);
    rc = sqlite3_prepare_v2(source, "VACUUM INTO ?", -1, &st, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, building.c_str(), static_cast<int>(building.size()), SQLITE_TRANSIENT);
    // The code is taken before the statement and connection are closed. From here on `rc` carries
    // the first failure: later steps are skipped, while the closing calls still run and accept
    // null.
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(source);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(source);
  // The copy keeps the write-ahead journal of every database of the site.
  sqlite3* copy = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_open_v2(building.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // Closed before the move: the last connection to close normally folds the write-ahead log into
  // the main file and deletes the side files, which would not move along.
  sqlite3_close_v2(copy);
  if (rc != SQLITE_OK || !platform::move_file(building, to)) {
    remove_database(building);
    fail(kCannotOpen, to);
  }
}

// Does nothing for a path that is not open or while a cursor still counts on the connection.
void close_database(const std::string& path) {
  if (auto it = connections().find(path); it != connections().end() && it->second->cursors_ == 0)
    connections().erase(it);
}

void remove_database(const std::string& path) {
  close_database(path);  // the connection would go on writing into the removed file
  // The empty suffix is the database file itself. A log left behind could be mistaken for that of
  // a new database with the same name.
  for (const char* suffix : {"", "-wal", "-shm"}) platform::remove_file(path + suffix);
}

Database::Unit::Unit(Database& db) : db_(db), outermost_(db.impl_->unit_depth == 0) {
  // IMMEDIATE takes the write lock now, waiting up to the busy timeout, and not at the first
  // write. If it throws, the depth has not been raised yet and stays correct.
  if (outermost_) db_.impl_->run("BEGIN IMMEDIATE");
  ++db_.impl_->unit_depth;
}

Database::Unit::~Unit() {
  --db_.impl_->unit_depth;
  // Uses sqlite3_exec and ignores the result, because run() throws and a destructor must not. A
  // nested unit leaves the transaction to the outermost one.
  if (outermost_ && !done_) sqlite3_exec(db_.impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Unit::commit() {
  // If COMMIT throws, done_ stays false and the destructor rolls back. A second commit() does
  // nothing.
  if (outermost_ && !done_) db_.impl_->run("COMMIT");
  done_ = true;
}

}  // namespace ziriz::store
