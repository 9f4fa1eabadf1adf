// The record store on SQLite: connections, statements and the error numbers.
#include "store/sqlite/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.h"
#include "store/collation.h"
#include "store/sqlite/folded_keys.h"
#include "store/sqlite/sql_render.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {

namespace {

constexpr std::size_t kMaxCachedStatements = 256;  // per connection
constexpr int kShmRegion = 32768;                  // the size of SQLite's wal-index regions

// SQLite gives each page cache (every connection's, every temporary table's)
// room for 20 pages at once and writes a header into each of them, so a
// process touches 80 KiB per cache before it has read a page. The store's
// caches take their pages one by one, as they are read. SQLite takes this
// setting only before it starts (at the first connection it opens): a
// process that started SQLite before the store's first connection keeps
// its setting.
void take_pages_one_by_one() {
  static const bool done = [] { return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK; }();
  (void)done;
}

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

}  // namespace

int busy_timeout_ms() { return g_busy_timeout_ms.load(std::memory_order_relaxed); }
void set_busy_timeout_for_testing(int ms) { g_busy_timeout_ms = ms; }

struct SqliteConnection::Impl {
  sqlite3* db = nullptr;
  std::string path;
  std::unordered_map<std::string, sqlite3_stmt*> statements;  // prepared once per connection
  uint64_t generation = 0;  // counts the times the cache started afresh
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    uint64_t generation = 0;
  };
  // The statement texts of a keyset per shape (table, order, filter text),
  // made once per connection.
  struct KeysetSql {
    std::string whole, first, whole_rows;
    Prepared whole_kept, first_kept, whole_rows_kept;
    // How the first batch of the shape is read: SQLite's plan for the
    // ordered statement is learnt at its first run. Where it sorts (the
    // filter's index serves no order, as in a lookup by name), a few rows
    // are read unsorted and sorted here, until a result is larger; then,
    // and from the start for a filter of several values, SQLite sorts the
    // ids alone (kSortIds, see SqliteKeyset::read_sorted_ids).
    enum class Plan : unsigned char { kUnknown, kOrdered, kSortHere, kSortIds };
    // The filter's text, the keyset's mode (see SqliteKeyset), its sort key
    // and whether that compares under the store's collation.
    std::string filter, key;
    int mode = 0;
    bool collated_key = false;
    Plan plan = Plan::kUnknown;
    std::string first_unsorted, first_ids;
    Prepared first_unsorted_kept, first_ids_kept;
    // The filter selects by several values of a column (IN, OR): SQLite
    // gathers such rows from an index by value and sorts them.
    bool several = false;
    // In id order by several values of a column that heads an index with
    // nothing but the id after it: the ids of each value are read apart, in
    // the index's order, and merged here (see SqliteKeyset::read_merged).
    bool merged = false;
    std::string merge_ids, merge_high;
    Prepared merge_ids_kept, merge_high_kept;
    std::string later[2][5];  // see SqliteKeyset::later
    Prepared later_kept[2][5];
  };
  std::unordered_map<std::string, std::shared_ptr<KeysetSql>> keyset_sql;
  std::string shape;  // room for the key of a keyset's shape
  int statements_in_use = 0;                                  // Statement objects alive
  bool in_unit = false;                                       // between begin_unit and its end

  // SQLite takes back the whole transaction by itself after some failures
  // (an I/O error, a full disk, no memory), even when the caller goes on:
  // a write made after that would be committed on its own, outside the
  // unit, and the unit's commit would then fail. Such a write is refused.
  void require_live_unit() {
    if (in_unit && sqlite3_get_autocommit(db) != 0) fail(kStoreFailure, "the unit was rolled back after a failure");
    require_settled();
  }

  // A failed commit must never come back. In WAL mode a commit appends the
  // transaction's frames to the log, syncs the log and only then records
  // the frames in the wal-index (SQLite's sqlite3WalFrames: when the sync
  // fails, the wal-index and its header are left as they were, so no other
  // connection, reader or checkpointer, ever sees those frames). But the
  // frames are complete in the file, the last with its commit mark: when
  // the wal-index is next rebuilt from the file (the first open after every
  // connection to the database has gone, as when the last process holding
  // it is killed), SQLite's recovery replays every frame whose checksums
  // chain, and the change the caller was told failed is there. Closing the
  // connection normally does not replay them (its checkpoint copies what
  // the wal-index holds), but a request may well be killed.
  //
  // So after such a failure the connection cuts the log back to the end of
  // the last commit the wal-index holds (settle_log), under the write lock
  // (BEGIN IMMEDIATE) and synced:
  // - no other writer runs meanwhile, and every later one appends after
  //   that end, as SQLite always does;
  // - every reader's snapshot (other connections, other processes) ends at
  //   a commit that the wal-index recorded, so none reads a byte cut;
  //   checkpoints copy only frames up to the wal-index's last one;
  // - a recovery rebuilds the wal-index with every lock taken, so none runs
  //   while the lock is held;
  // - the cut is synced before it counts: until then a power loss could
  //   bring back frames that reached the disk although their sync failed.
  // Where the cut or its sync fails (or the lock is not had in time), the
  // database stays unsettled: every later write of this connection settles
  // first and is refused while it cannot (a later commit of anyone also
  // overwrites the stale frames, and its checksums end their chain).
  //
  // A checkpoint (TRUNCATE) would empty the log too, but it waits for every
  // reader to leave the log, writes the database file and does not sync the
  // emptied log; the cut touches nothing any snapshot uses.
  bool unsettled = false;
  bool settling = false;

  // Called when a statement failed with `rc`: the log is settled, once the
  // connection is out of the transaction, when the statement may have left
  // the frames of a failed commit behind: an I/O error, a full disk or no
  // memory while a commit was made (COMMIT; outside a unit, a write or the
  // RELEASE that ends the savepoint the store began, which SQLite leaves
  // looking open after a failure, although it took the transaction back).
  void after_failed_step(sqlite3_stmt* stmt, int rc) noexcept {
    const int primary = rc & 0xff;
    if (settling || (primary != SQLITE_IOERR && primary != SQLITE_FULL && primary != SQLITE_NOMEM)) return;
    const char* sql = sqlite3_sql(stmt);
    auto begins = [sql](const char* word) {
      return sql != nullptr && sqlite3_strnicmp(sql, word, static_cast<int>(std::strlen(word))) == 0;
    };
    const bool commits = begins("COMMIT") || begins("END") ||
                         (!in_unit && (sqlite3_stmt_readonly(stmt) == 0 || begins("RELEASE")));
    if (!commits) return;
    settle_due = true;
    settle_when_out();
  }
  bool settle_due = false;
  // Settles the log when a failed commit is due and no transaction is open.
  void settle_when_out() noexcept {
    if (!settle_due || settling || sqlite3_get_autocommit(db) == 0) return;
    settle_due = false;
    settle_log();
  }

  // Takes the write lock and cuts the log (see above); unsettled when it
  // cannot.
  void settle_log() noexcept {
    settling = true;
    bool done = false;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      done = cut_log();
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    unsettled = !done;
    settling = false;
  }

  // With the write lock held: cuts the log after the last frame the
  // wal-index holds and syncs it. True when nothing is left to cut (also for
  // a database that is not in WAL mode: its rollback journal takes a failed
  // commit back by itself).
  bool cut_log() noexcept {
    try {
      if (shm == nullptr && !map_wal_index()) return !wal;
      // The writer's lock keeps the wal-index header still: its first copy,
      // word 4, is the number of the last valid frame (mxFrame).
      const uint32_t last_frame = shm[4];
      sqlite3_file* log = nullptr;
      if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
          log->pMethods == nullptr)
        return false;
      int64_t page_size = 0;
      {
        Statement s(*this, "PRAGMA page_size");
        if (s.step()) page_size = s.integer(0);
      }
      if (page_size <= 0) return false;
      // The log's header (32 bytes), then frames of a 24-byte header and a
      // page each. With no valid frame the whole log goes, as a checkpoint
      // that restarts it leaves it: the next writer writes a new header.
      const sqlite3_int64 end = last_frame == 0 ? 0 : 32 + sqlite3_int64{last_frame} * (24 + page_size);
      sqlite3_int64 size = 0;
      if (log->pMethods->xFileSize(log, &size) != SQLITE_OK) return false;
      bool cut = false;
      if (size > end) {
        if (log->pMethods->xTruncate(log, end) != SQLITE_OK) return false;
        cut = true;
      }
      if ((cut || unsettled) && log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) != SQLITE_OK) return false;
      return true;
    } catch (...) {
      return false;
    }
  }

  // A write on a database whose last failed commit could not be settled
  // settles first, or is refused.
  void require_settled() {
    if (!unsettled || in_unit) return;  // a unit settles as it begins
    settle_log();
    if (unsettled) fail(kStoreFailure, kUnsettledText);
  }
  static constexpr const char* kUnsettledText =
      "a commit failed earlier and its frames could not be cut from the write-ahead log";

  // What a connection keeps per table: the row-reading statement and the
  // texts of the key statements (the name tells a table that reuses the
  // address of a gone one).
  struct TableInfo {
    const char* name = nullptr;
    sqlite3_stmt* fetch = nullptr;
    std::vector<bool> keyed;  // per column: it has a folded key
    bool any_key = false;
    std::string probe;    // missing_key_probe
    std::string fill;     // fill_missing_keys, made when first run (fill_keys)
    std::string columns;  // the column list in binding order
    // The file's data version when no key was found missing.
    unsigned checked_version = 0;
    bool checked = false;
  };
  std::unordered_map<const TableDef*, TableInfo> tables;

  // The first region of the file's wal-index ("-shm") as SQLite maps it: its
  // header changes with every commit of any connection (see state_token).
  const volatile uint32_t* shm = nullptr;
  // Units begun on this connection, and whether one is open (its write
  // lock held): see state_token.
  uint64_t units = 0;
  bool wal_checked = false, wal = false;

  bool map_wal_index() {
    if (!wal_checked) {
      wal_checked = true;
      Statement s(*this, "PRAGMA journal_mode");
      wal = s.step() && std::holds_alternative<std::string>(s.value(0)) && std::get<std::string>(s.value(0)) == "wal";
    }
    if (!wal) return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
      return false;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kShmRegion, 0, &region) != SQLITE_OK || region == nullptr) return false;
    shm = static_cast<const volatile uint32_t*>(region);
    return true;
  }

  ~Impl() {
    forget_statements();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  void forget_statements() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    statements.clear();
    ++generation;
    for (auto& [table, info] : tables) {
      sqlite3_finalize(info.fetch);
      info.fetch = nullptr;
    }
  }

  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) raise_last(rc);
    return stmt;
  }

  [[noreturn]] void raise_last(int rc) { raise(db, rc, path); }

  // A statement that is reset (and its bindings cleared) when it goes out of
  // scope, so that no read transaction outlives the call that made it.
  class Statement {
   public:
    // A statement kept by its user across calls (`kept`), found again
    // without hashing its text while the cache was not started afresh.
    Statement(Impl& impl, Prepared& kept, const std::string& sql) : impl_(impl) {
      if (kept.stmt != nullptr && kept.generation == impl.generation &&
          !(impl.statements_in_use == 0 && impl.statements.size() >= kMaxCachedStatements)) {
        ++impl.statements_in_use;
        stmt_ = kept.stmt;
        return;
      }
      find(sql);
      kept = Prepared{stmt_, impl.generation};
    }
    Statement(Impl& impl, const std::string& sql) : impl_(impl) { find(sql); }
    void find(const std::string& sql) {
      Impl& impl = impl_;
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
   public:
    ~Statement() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      --impl_.statements_in_use;
    }
    // A statement prepared by the caller and kept by the connection.
    Statement(Impl& impl, sqlite3_stmt* stmt) : impl_(impl), stmt_(stmt) { ++impl.statements_in_use; }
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
      try {
        impl_.raise_last(rc);  // the error as SQLite gave it, before the settling runs statements
      } catch (...) {
        impl_.after_failed_step(stmt_, rc);
        throw;
      }
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    int type(int column) { return sqlite3_column_type(stmt_, column); }
    double real(int column) { return sqlite3_column_double(stmt_, column); }
    std::string_view bytes(int column) {
      const char* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
      return std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    // True when a run of the statement made SQLite sort rows itself.
    bool sorted() { return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_SORT, 0) > 0; }
    // The value of a column into `v`, reusing the room a text there has.
    // The column's value object is read directly: one call into the
    // statement per column instead of one per property (the connection is
    // never used by two threads at once, so the value needs no mutex).
    void read_into(int column, Value& v) {
      sqlite3_value* value = sqlite3_column_value(stmt_, column);
      switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
          v = Value{};
          return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          v = Value{static_cast<int64_t>(sqlite3_value_int64(value))};
          return;
        default: {
          const char* p = static_cast<const char*>(sqlite3_value_blob(value));
          auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
          if (auto* s = std::get_if<std::string>(&v)) {
            s->assign(p != nullptr ? p : "", n);
          } else {
            v = Value{std::string(p != nullptr ? p : "", n)};
          }
        }
      }
    }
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

  int user_version() {
    Statement s(*this, "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
  }

  TableInfo& table_info(const TableDef& table) {
    auto it = tables.find(&table);
    if (it != tables.end()) {
      if (it->second.name == table.name) return it->second;
      sqlite3_finalize(it->second.fetch);
      tables.erase(it);
    }
    TableInfo info;
    info.name = table.name;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      info.keyed.push_back(has_folded_key(table, static_cast<int>(i)));
      info.any_key = info.any_key || info.keyed.back();
    }
    info.probe = missing_key_probe(table);
    info.columns = column_list(table);
    return tables.emplace(&table, std::move(info)).first->second;
  }

  // The statement reading one row of `table` by id, prepared once.
  sqlite3_stmt* fetch_statement(const TableDef& table) {
    TableInfo& info = table_info(table);
    if (info.fetch != nullptr) return info.fetch;
    if (statements_in_use == 0 && statements.size() >= kMaxCachedStatements) forget_statements();
    info.fetch = prepare("SELECT " + info.columns + " FROM " + quoted(table.name) + " WHERE rowid = ?");
    return info.fetch;
  }

  unsigned data_version() {
    unsigned version = 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
  }

  bool ensure_keys(const TableDef& table, bool always, const unsigned* read_version = nullptr);

  // Writes the keys of the rows that lack them (its text is made on the
  // first run: most connections never need it).
  void fill_keys(const TableDef& table, TableInfo& info) {
    if (info.fill.empty()) info.fill = fill_missing_keys(table);
    run(info.fill);
  }

  // Whether the file has SQLite's table of auto-numbering counters.
  int sequence = -1;  // unknown
  // Keeps the numbering of a table without an auto-numbered column at or
  // above `id` (sqlite_sequence under the table's name).
  void raise_sequence(const TableDef& table, int64_t id) {
    bool kept;
    {
      Statement s(*this, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
      s.bind(1, Value{id});
      s.bind(2, Value{std::string(table.name)});
      s.step();
      kept = sqlite3_changes(db) > 0;
    }
    if (!kept) {
      Statement s(*this, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
      s.bind(1, Value{std::string(table.name)});
      s.bind(2, Value{id});
      s.step();
    }
  }

  bool has_sequence() {
    if (sequence < 0) {
      Statement s(*this, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_sequence'");
      sequence = s.step() && s.integer(0) > 0 ? 1 : 0;
    }
    return sequence == 1;
  }
};

namespace {

void fold_function(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const char* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  std::string folded = fold_text(std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

std::string_view text_argument(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return {};
  const char* p = static_cast<const char*>(sqlite3_value_blob(v));
  return std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

void holds_line_function(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int(context, text_holds_line(text_argument(argv[0]), text_argument(argv[1])) ? 1 : 0);
}

// The store's collation and functions, on every connection.
void register_store_functions(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr, collate_text, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, kFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, fold_function, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, kHoldsLineFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, holds_line_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise(db, rc, sqlite3_db_filename(db, "main"));
}

}  // namespace

SqliteConnection::SqliteConnection(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  impl_->path = path_;
  take_pages_one_by_one();
  // No link on the way to the file or its journal files is followed (a
  // link that stands there makes the open fail).
  int rc = sqlite3_open_v2(path_.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  sqlite3_extended_result_codes(impl_->db, 1);
  sqlite3_busy_timeout(impl_->db, busy_timeout_ms());
  register_store_functions(impl_->db);
  // A stored row survives a power loss (the journal mode, WAL, is a property
  // of the file, set when it was made).
  rc = sqlite3_exec(impl_->db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) impl_->raise_last(rc);
  upgrade();
}

SqliteConnection::~SqliteConnection() = default;

// The wal-index of a WAL database begins with two copies of its header
// (48 bytes each: version, change counter, page size, last valid frame,
// checksums and salts), which every committing writer rewrites, the second
// copy first; a reader that finds both copies equal has a consistent header.
// Equal headers at two moments mean no commit came between them (a restarted
// log changes the salts, a commit the counter and the last frame). Together
// with this connection's own change count, outside a transaction, that is
// the state token. The header is read where SQLite itself maps it (a file
// descriptor of our own would drop SQLite's locks on the file when closed).
//
// Inside a unit this connection holds the file's write lock, so only its own
// statements change the store: the token is then the unit's number and the
// connection's change count (its first word no header has).
Connection::StateToken SqliteConnection::state_token() {
  StateToken token;
  if (!sqlite3_get_autocommit(impl_->db)) {
    if (!impl_->in_unit) return token;
    token.words[0] = ~uint64_t{0};
    token.words[1] = impl_->units;
    token.words[6] = static_cast<uint64_t>(sqlite3_total_changes64(impl_->db));
    token.known = true;
    return token;
  }
  if (impl_->shm == nullptr && !impl_->map_wal_index()) return token;
  uint32_t first[12], second[12];
  for (int i = 0; i < 12; ++i) first[i] = impl_->shm[i];
  std::atomic_thread_fence(std::memory_order_acquire);
  for (int i = 0; i < 12; ++i) second[i] = impl_->shm[12 + i];
  if (std::memcmp(first, second, sizeof first) != 0) return token;  // a writer is at it
  if (reinterpret_cast<const unsigned char*>(first)[12] == 0) return token;  // isInit: no valid header yet
  for (int i = 0; i < 6; ++i) token.words[i] = (uint64_t{first[2 * i]} << 32) | first[2 * i + 1];
  token.words[6] = static_cast<uint64_t>(sqlite3_total_changes64(impl_->db));
  token.known = true;
  return token;
}

// Each row by its id with the connection's one-row statement, all in one read
// transaction, so each row as the others, at one moment. (A list of ids in
// one statement, "rowid IN (...)", makes SQLite build a temporary index of the
// list with a page cache of its own, whose set-up alone touches some 80 KiB
// of memory: more than reading the rows costs.)
void SqliteConnection::fetch_rows(const TableDef& table, const std::vector<int64_t>& ids,
                                  std::vector<std::vector<Value>>& rows, std::vector<bool>& found) {
  const bool own = ids.size() > 1 && sqlite3_get_autocommit(impl_->db) != 0;
  if (own) impl_->run("BEGIN");
  try {
    Connection::fetch_rows(table, ids, rows, found);
  } catch (...) {
    if (own && !sqlite3_get_autocommit(impl_->db)) sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (own) impl_->run("COMMIT");
}

// Files made before the folded keys get them on their first open, once: the
// first connection to find the old version upgrades under a write lock, and
// every other waits for it and then finds the new one.
//
// The store never takes SQLite's planner statistics (ANALYZE): its
// statements are made for the plans SQLite makes without them, which follow
// the indexes. Statistics someone else took describe the tables as they
// were then (before the folded keys were filled they tell that each key's
// index holds one value, and a lookup by name reads every row), or by
// averages that pass an index by for a list of values: they are removed
// when a connection finds them, as the version is read.
void SqliteConnection::upgrade() {
  // A pragma and the schema SQLite has already read: every request process
  // opens its databases once, and a statement over sqlite_schema would cost
  // a good part of a small request.
  const int version = impl_->user_version();
  bool statistics = false;
  for (const char* table : {"sqlite_stat1", "sqlite_stat4"})
    statistics = statistics || sqlite3_table_column_metadata(impl_->db, "main", table, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr) == SQLITE_OK;
  if (statistics) {
    try {
      Unit unit(*this);
      execute("DROP TABLE IF EXISTS sqlite_stat1; DROP TABLE IF EXISTS sqlite_stat4;");
      unit.commit();
    } catch (const StoreError&) {
      // Kept when they cannot be removed now (a busy file): slower plans, the same rows.
    }
  }
  if (version >= kSchemaVersion) return;
  Unit unit(*this);
  if (impl_->user_version() >= kSchemaVersion) return;
  auto present = [&](const TableDef& t) {
    Impl::Statement s(*impl_, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
    s.bind(1, Value{std::string(t.name)});
    return s.step() && s.integer(0) > 0;
  };
  // Which kind of database: the personal template has the mail folders.
  DatabaseKind kind = present(table_def(u8"メールトレイ一覧", DatabaseKind::kPersonal)) ? DatabaseKind::kPersonal
                                                                                        : DatabaseKind::kShared;
  execute(upgrade_schema(kind, impl_->user_version(), present));
  unit.commit();
}

namespace {

std::string from_clause(const TableDef& table) { return " FROM " + quoted(table.name); }

std::string order_clause(const TableDef& table, const std::vector<SortKey>& order) {
  std::string sql = " ORDER BY ";
  for (const SortKey& key : order) {
    sql += sort_expression(table, key.column);
    sql += key.descending ? " DESC, " : ", ";
  }
  sql += "rowid";
  return sql;
}

}  // namespace

// Fills the keys a writer outside the store left empty, before a statement
// relies on them (or after one, which then runs again); true when some were.
// The test reads an index that is empty unless there are such rows, and only
// when the file changed since the last test found none: the data version
// counts the transactions seen up to this connection's last statement, so
// unless `always`, it is called after a statement of the same request.
//
// After a statement (`read_version`: the data version it saw), the answer is
// also true when another connection committed since that statement: it may
// have filled keys the statement found missing, so the statement's rows may
// lack some that the probe can no longer see.
bool SqliteConnection::Impl::ensure_keys(const TableDef& table, bool always, const unsigned* read_version) {
  TableInfo& info = table_info(table);
  if (!info.any_key) return false;
  const unsigned seen = read_version != nullptr ? *read_version : data_version();
  if (!always && info.checked && info.checked_version == seen) return false;
  bool missing;
  {
    Statement s(*this, info.probe);
    missing = s.step();
  }
  if (missing) fill_keys(table, info);
  const unsigned now = data_version();
  info.checked_version = now;
  info.checked = true;
  return missing || (read_version != nullptr && now != *read_version);
}

// How a keyset is gathered:
//   kStored  rows in row-id order, resumed after the last id handed out;
//   kSorted  one ascending sort key that an index holds, resumed after the
//            last (key, id) pair: first the rest of the rows with that key,
//            then the rows with greater keys;
//   kWhole   any other order: every id at the first call.
// The first two stop at the highest row id of the open, so rows added after
// it stay out; ids never go back below it (the store never reuses an id of a
// table with an auto-numbered column, and SQLite numbers other rows above the
// highest one present).
class SqliteConnection::SqliteKeyset final : public Connection::Keyset {
 public:
  SqliteKeyset(SqliteConnection& connection, Impl& impl, const Query& query)
      : connection_(connection), impl_(impl), table_(*query.table) {
    // The statements' texts depend on the table, the order and the filter's
    // text only: made once per connection. The filter is rendered into the
    // key of its shape, which is found again without another copy.
    std::string& shape = impl_.shape;
    shape.assign(reinterpret_cast<const char*>(&query.table), sizeof query.table);
    for (const SortKey& k : query.order) {
      shape += std::to_string(k.column);
      shape += k.descending ? "d," : "a,";
    }
    shape += '\x1f';
    const std::size_t filter_at = shape.size();
    if (query.filter) render_predicate(table_, *query.filter, shape, binds_, &impl_.table_info(table_).keyed);
    auto it = impl_.keyset_sql.find(shape);
    if (it != impl_.keyset_sql.end()) {
      sql_ = it->second;
    } else {
      if (impl_.keyset_sql.size() >= kMaxCachedStatements) impl_.keyset_sql.clear();  // keysets alive keep theirs
      sql_ = make_sql(query, shape.substr(filter_at));
      impl_.keyset_sql.emplace(shape, sql_);
    }
    mode_ = static_cast<Mode>(sql_->mode);
    if (sql_->merged) {
      int column = -1;
      equality_values(table_, *query.filter, &impl_.table_info(table_).keyed, column, merge_values_);
    }
  }

  std::shared_ptr<Impl::KeysetSql> make_sql(const Query& query, std::string filter) {
    auto sql = std::make_shared<Impl::KeysetSql>();
    sql->filter = std::move(filter);
    const std::string& filter_ = sql->filter;
    mode_ = choose_mode(query);
    sql->mode = static_cast<int>(mode_);
    sql->key = mode_ == Mode::kStored ? std::string("rowid")
               : mode_ == Mode::kSorted ? sort_expression(table_, query.order.front().column)
                                        : std::string();
    const std::string& key_ = sql->key;
    if (mode_ == Mode::kSorted) {
      int column = query.order.front().column;
      ColumnKind kind = table_.columns.at(static_cast<std::size_t>(column)).kind;
      sql->collated_key = !has_folded_key(table_, column) && (kind == ColumnKind::kText || kind == ColumnKind::kLongText);
    }
    if (mode_ == Mode::kWhole) {
      sql->whole = "SELECT rowid" + from_clause(table_) + (filter_.empty() ? "" : " WHERE " + filter_) +
                   order_clause(table_, query.order);
      sql->whole_rows = "SELECT rowid, " + impl_.table_info(table_).columns + from_clause(table_) +
                        (filter_.empty() ? "" : " WHERE " + filter_) + order_clause(table_, query.order) +
                        " LIMIT " + std::to_string(kWholeFirstRows);
      return sql;
    }
    // The first batch also reads the highest id of the open and the rows,
    // in the one statement of an open.
    const std::string where = filter_.empty() ? "" : " WHERE " + filter_;
    sql->first_unsorted = "SELECT rowid, " + key_ + ", " + impl_.table_info(table_).columns + from_clause(table_) + where;
    sql->first_ids = "SELECT rowid" + from_clause(table_) + where + " ORDER BY " + key_ +
                     (mode_ == Mode::kStored ? "" : ", rowid");
    sql->several = filter_.find(" IN (") != std::string::npos || filter_.find(" OR ") != std::string::npos;
    if (sql->several) sql->plan = Plan::kSortIds;
    int column = -1;
    std::vector<Value> values;
    if (mode_ == Mode::kStored && query.filter &&
        equality_values(table_, *query.filter, &impl_.table_info(table_).keyed, column, values) &&
        values.size() > 1 && ordered_by_id_after(column)) {
      sql->merged = true;
      sql->merge_ids = "SELECT rowid" + from_clause(table_) + " WHERE " + sort_expression(table_, column) +
                       " = ? AND rowid > ? AND rowid <= ? ORDER BY rowid";
      sql->merge_high = "SELECT max(rowid)" + from_clause(table_);
    }
    sql->first = "SELECT rowid, " + key_ + ", (SELECT max(rowid)" + from_clause(table_) + "), " +
                 impl_.table_info(table_).columns + from_clause(table_) + where + " ORDER BY " + key_ +
                 (mode_ == Mode::kStored ? "" : ", rowid");
    return sql;
  }

  bool next(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) override {
    if (done_) return false;
    std::size_t before = ids.size();
    // Rows already in `rows` are room to reuse: the batch overwrites them.
    out_ = 0;
    // Rows beyond those written are kept for the next call's reading (their
    // texts' room with them); a row this call writes comes from there first.
    if (rows != nullptr && !spare_.empty()) {
      for (auto& row : spare_) rows->push_back(std::move(row));
      spare_.clear();
    }
    struct Trim {
      std::vector<std::vector<Value>>* rows;
      const std::size_t& used;
      std::vector<std::vector<Value>>& spare;
      ~Trim() {
        if (rows == nullptr) return;
        for (std::size_t i = used; i < rows->size(); ++i) spare.push_back(std::move((*rows)[i]));
        rows->resize(used);
      }
    } trim{rows, out_, spare_};
    if (!started_ && mode_ != Mode::kWhole) {
      read_first(n, ids, rows);
      const unsigned read_version = impl_.data_version();
      // Rows a writer outside the store added lack their keys: once they
      // have them (this connection filled them, or another did since the
      // read), the first batch is read again.
      if (impl_.ensure_keys(table_, false, &read_version)) {
        ids.resize(before);
        out_ = 0;
        seen_.clear();
        seen_bits_.clear();
        read_first(n, ids, rows);
      }
      return ids.size() > before || !done_;
    }
    switch (mode_) {
      case Mode::kWhole: {
        read_whole(before, ids, rows);
        // Keys a writer outside the store left empty are tested after the
        // reading, where the file changed since the last test: once they are
        // filled (here, or by another since), the keyset is read again.
        const unsigned read_version = impl_.data_version();
        if (impl_.ensure_keys(table_, false, &read_version)) {
          ids.resize(before);
          out_ = 0;
          read_whole(before, ids, rows);
        }
        done_ = true;
        break;
      }
      case Mode::kStored: {
        if (sql_->merged) {
          read_merged(n, ids, rows, false);
          break;
        }
        int64_t after = last_id_;
        read(kStoredIds, rows != nullptr, n, ids, rows, [&](Impl::Statement& s, int i) {
          s.bind(i, Value{after});
          return i + 1;
        });
        done_ = ended_;
        break;
      }
      case Mode::kSorted:
        gather_sorted(n, ids, rows);
        break;
    }
    return ids.size() > before || !done_;
  }

 private:
  enum class Mode { kStored, kSorted, kWhole };
  // The statements of the later batches.
  enum Later { kStoredIds, kSameKey, kAfterKey, kAfterNull, kAfterPair, kLaterCount };

  // True when an index of the table begins with `column` and holds nothing
  // after it but the id: the rows of one value come from it in id order.
  bool ordered_by_id_after(int column) const {
    const char* name = table_.columns.at(static_cast<std::size_t>(column)).name;
    for (const IndexDef& x : table_.indexes) {
      if (x.columns.empty() || std::string_view(x.columns.front()) != name) continue;
      if (x.columns.size() == 1) return true;
      int second = table_.column_index(x.columns[1]);
      if (x.columns.size() == 2 && second >= 0 &&
          table_.columns[static_cast<std::size_t>(second)].kind == ColumnKind::kAutoId)
        return true;
    }
    return false;
  }

  Mode choose_mode(const Query& query) const {
    if (query.order.empty()) return Mode::kStored;
    if (query.order.size() != 1 || query.order.front().descending) return Mode::kWhole;
    int column = query.order.front().column;
    const ColumnDef& c = table_.columns.at(static_cast<std::size_t>(column));
    if (c.kind == ColumnKind::kAutoId) return Mode::kStored;  // the row id itself
    for (const IndexDef& x : table_.indexes)
      for (const char* name : x.columns)
        if (std::string_view(name) == c.name) return Mode::kSorted;
    return Mode::kWhole;
  }

  // The text of a later statement, with the rows' columns or ids only, made
  // when first needed (most opens never need a second batch): the rows of
  // the open's highest id and below that match, after the last one handed
  // out. Column 0 is the id, 1 the sort key, the row's columns from 2. The
  // condition that resumes the keyset comes first: where the filter bounds
  // the same column (a range of readings), SQLite searches the index by the
  // first bound it meets, and by the filter's it would scan every batch from
  // the range's start.
  const std::string& later(Later which, bool with_rows) {
    std::string& sql = sql_->later[with_rows ? 1 : 0][which];
    if (!sql.empty()) return sql;
    const std::string& key_ = sql_->key;
    const std::string& filter_ = sql_->filter;
    std::string select = "SELECT rowid, " + key_ + (with_rows ? ", " + impl_.table_info(table_).columns : "") +
                         from_clause(table_) + " WHERE ";
    std::string rest = " AND rowid <= ?" + (filter_.empty() ? "" : " AND " + filter_);
    switch (which) {
      case kStoredIds: sql = select + "rowid > ?" + rest + " ORDER BY rowid"; break;
      case kSameKey: sql = select + key_ + " IS ? AND rowid > ?" + rest + " ORDER BY rowid"; break;
      case kAfterKey: sql = select + key_ + " > ?" + rest + " ORDER BY " + key_ + ", rowid"; break;
      case kAfterPair:
        sql = select + "(" + key_ + ", rowid) > (?, ?)" + rest + " ORDER BY " + key_ + ", rowid";
        break;
      case kAfterNull: sql = select + key_ + " IS NOT NULL" + rest + " ORDER BY " + key_ + ", rowid"; break;
      case kLaterCount: break;
    }
    return sql;
  }

  // Steps `sql` (what `bind` binds first, then unless `first` the highest
  // id, then the filter's values) for up to `n` + 1 rows, appending the ids
  // not handed out before and, with `rows`, their columns from `column0`;
  // ended_ tells whether the statement ran out first. No LIMIT: SQLite would
  // keep a sorted batch in a temporary b-tree; an ordered scan stepped and
  // reset reads no more rows than it stepped. The number of rows read.
  template <typename Bind>
  std::size_t read(Later which, bool with_rows, std::size_t n, std::vector<int64_t>& ids,
                   std::vector<std::vector<Value>>* rows, Bind&& bind) {
    const std::string& sql = later(which, with_rows);
    return read(sql, sql_->later_kept[with_rows ? 1 : 0][which], n, ids, rows, 2, bind);
  }
  using Plan = Impl::KeysetSql::Plan;

  // The first batch with the open's highest id: ordered by SQLite, or, for
  // a shape whose ordered statement sorts, a small result sorted here.
  void read_first(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    if (sql_->merged) {
      read_merged(n, ids, rows, true);
      return;
    }
    if (sql_->plan == Plan::kSortHere && read_unsorted(ids, rows)) return;
    if (sql_->plan == Plan::kSortIds) {
      read_sorted_ids(ids, rows);
      return;
    }
    read(sql_->first, sql_->first_kept, n, ids, rows, 3, [](Impl::Statement&, int i) { return i; }, true);
  }

  // Every id of a keyset of any other order (ids before `before` are not
  // this keyset's). With `rows`, the first rows come too, read with their
  // ids in one statement and in the read transaction of the other ids: a
  // short listing needs no statement after its open.
  void read_whole(std::size_t before, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    bool own = rows != nullptr && sqlite3_get_autocommit(impl_.db) != 0;
    if (own) impl_.run("BEGIN");
    try {
      std::size_t first = 0;
      if (rows != nullptr) {
        Impl::Statement s(impl_, sql_->whole_rows_kept, sql_->whole_rows);
        s.bind_all(binds_);
        while (s.step()) {
          ids.push_back(s.integer(0));
          if (out_ == rows->size()) rows->emplace_back();
          std::vector<Value>& row = (*rows)[out_++];
          row.resize(table_.columns.size());
          for (std::size_t c = 0; c < table_.columns.size(); ++c) s.read_into(static_cast<int>(c) + 1, row[c]);
        }
        first = out_;
      }
      if (rows == nullptr || first == kWholeFirstRows) {
        // The order is total (the row id last) and the moment the same:
        // the ids begin with those read with their rows.
        Impl::Statement s(impl_, sql_->whole_kept, sql_->whole);
        s.bind_all(binds_);
        std::size_t skipped = 0;
        auto agree = [&] {  // never false: else the rows read ahead are given up
          if (skipped == first) return;
          ids.resize(before + skipped);
          out_ = 0;
          first = skipped;
        };
        while (s.step()) {
          int64_t id = s.integer(0);
          if (skipped < first && ids[before + skipped] == id) {
            ++skipped;
            continue;
          }
          agree();
          ids.push_back(id);
        }
        agree();
      }
    } catch (...) {
      if (own) impl_.run("ROLLBACK");
      throw;
    }
    if (own) impl_.run("COMMIT");
  }

  // The whole keyset of a shape whose ordered statement sorts: SQLite sorts
  // the ids alone (read from an index where one holds the filter's column),
  // never the rows with every column, and the rows of the first ids are read
  // by id in the same read transaction. A shape found not to sort after all
  // is read as an ordered one from then on.
  void read_sorted_ids(std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    const std::size_t before = ids.size();
    bool own = sqlite3_get_autocommit(impl_.db) != 0;
    if (own) impl_.run("BEGIN");
    try {
      {
        Impl::Statement s(impl_, sql_->first_ids_kept, sql_->first_ids);
        s.bind_all(binds_);
        while (s.step()) {
          int64_t id = s.integer(0);
          if (mode_ == Mode::kSorted && !see(id)) continue;
          ids.push_back(id);
        }
        if (!s.sorted()) sql_->plan = Plan::kOrdered;
      }
      if (rows != nullptr && ids.size() > before) {
        std::size_t n = std::min(ids.size() - before, kSortedIdsRows);
        std::vector<int64_t> first(ids.begin() + static_cast<std::ptrdiff_t>(before),
                                   ids.begin() + static_cast<std::ptrdiff_t>(before + n));
        std::vector<std::vector<Value>> read;
        std::vector<bool> found;
        connection_.fetch_rows(table_, first, read, found);
        // One row per id from the first: up to the first that is gone.
        for (std::size_t i = 0; i < n && found[i]; ++i) {
          if (out_ == rows->size()) rows->emplace_back();
          (*rows)[out_++].swap(read[i]);
        }
      }
    } catch (...) {
      if (own && !sqlite3_get_autocommit(impl_.db)) impl_.run("ROLLBACK");
      throw;
    }
    if (own) impl_.run("COMMIT");
    started_ = true;
    done_ = true;
  }

  // The next `n` ids of a merged keyset (sql_->merged), after the last one
  // handed out and up to the open's highest (`first`: the open, which reads
  // it): up to n + 1 ids of each value, in one read transaction, of which
  // the lowest n are the next n in id order. With `rows`, the rows of them
  // are read by id in the same transaction.
  void read_merged(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows, bool first) {
    n = std::max<std::size_t>(n, 1);
    const bool own = sqlite3_get_autocommit(impl_.db) != 0;
    if (own) impl_.run("BEGIN");
    try {
      if (first) {
        Impl::Statement s(impl_, sql_->merge_high_kept, sql_->merge_high);
        high_ = s.step() && s.type(0) != SQLITE_NULL ? s.integer(0) : std::numeric_limits<int64_t>::min();
        last_id_ = std::numeric_limits<int64_t>::min();
        started_ = true;
      }
      std::vector<int64_t> found;
      for (const Value& v : merge_values_) {
        Impl::Statement s(impl_, sql_->merge_ids_kept, sql_->merge_ids);
        s.bind(1, v);
        s.bind(2, Value{last_id_});
        s.bind(3, Value{high_});
        for (std::size_t k = 0; k <= n && s.step(); ++k) found.push_back(s.integer(0));
      }
      std::sort(found.begin(), found.end());
      const std::size_t take = std::min(n, found.size());
      done_ = found.size() <= n;  // no value had more than these
      ids.insert(ids.end(), found.begin(), found.begin() + static_cast<std::ptrdiff_t>(take));
      if (take > 0) last_id_ = found[take - 1];
      if (rows != nullptr && take > 0) {
        std::vector<int64_t> wanted(found.begin(),
                                    found.begin() + static_cast<std::ptrdiff_t>(std::min(take, kSortedRowsAhead)));
        std::vector<std::vector<Value>> read;
        std::vector<bool> got;
        connection_.fetch_rows(table_, wanted, read, got);
        for (std::size_t i = 0; i < wanted.size() && got[i]; ++i) {
          if (out_ == rows->size()) rows->emplace_back();
          (*rows)[out_++].swap(read[i]);
        }
      }
    } catch (...) {
      if (own && !sqlite3_get_autocommit(impl_.db)) impl_.run("ROLLBACK");
      throw;
    }
    if (own) impl_.run("COMMIT");
  }

  // Rows read by id with the ids of read_sorted_ids.
  static constexpr std::size_t kSortedIdsRows = 8;

  // Rows a shape's first statement reads unsorted, and sorts here, at most.
  static constexpr std::size_t kSortedHere = 32;

  // One row of an unsorted first batch: its id, its sort key as SQLite
  // holds it (storage class and value) and where its columns were read.
  struct Unsorted {
    int64_t id = 0;
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    std::size_t place = 0;
  };

  // The order of ORDER BY key, rowid: no value first, then numbers by
  // value, texts by the key's collation, blobs byte for byte.
  bool before_in_order(const Unsorted& a, const Unsorted& b) const {
    auto rank = [](int type) {
      switch (type) {
        case SQLITE_NULL: return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return 1;
        case SQLITE_TEXT: return 2;
        default: return 3;
      }
    };
    int ra = rank(a.type), rb = rank(b.type);
    if (ra != rb) return ra < rb;
    int c = 0;
    if (ra == 1) {
      if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) {
        c = a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
      } else {
        long double x = a.type == SQLITE_INTEGER ? static_cast<long double>(a.integer) : a.real;
        long double y = b.type == SQLITE_INTEGER ? static_cast<long double>(b.integer) : b.real;
        c = x < y ? -1 : x > y ? 1 : 0;
      }
    } else if (ra == 2 && sql_->collated_key) {
      c = compare_text(a.text, b.text);
    } else if (ra >= 2) {
      c = std::string_view(a.text).compare(b.text);
    }
    if (c != 0) return c < 0;
    return a.id < b.id;
  }

  // Reads every row of the first statement unsorted, sorts them here and
  // hands them all out (the keyset is then complete, so no highest id is
  // needed), SQLite's sorter spared; false, with nothing handed out, when
  // there are more than kSortedHere rows (the shape's ids are then sorted by SQLite
  // from now on).
  bool read_unsorted(std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    std::vector<Unsorted> found;
    const std::size_t first_out = out_;
    {
      Impl::Statement s(impl_, sql_->first_unsorted_kept, sql_->first_unsorted);
      s.bind_all(binds_);
      while (s.step()) {
        if (found.size() == kSortedHere) {
          sql_->plan = Plan::kSortIds;
          out_ = first_out;
          return false;
        }
        Unsorted& u = found.emplace_back();
        u.id = s.integer(0);
        u.type = s.type(1);
        if (u.type == SQLITE_INTEGER) u.integer = s.integer(1);
        if (u.type == SQLITE_FLOAT) u.real = s.real(1);
        if (u.type == SQLITE_TEXT || u.type == SQLITE_BLOB) u.text = s.bytes(1);
        if (rows != nullptr) {
          if (out_ == rows->size()) rows->emplace_back();
          u.place = out_;
          std::vector<Value>& row = (*rows)[out_++];
          row.resize(table_.columns.size());
          for (std::size_t c = 0; c < table_.columns.size(); ++c) s.read_into(static_cast<int>(c) + 2, row[c]);
        }
      }
    }
    auto in_order = [this](const Unsorted& a, const Unsorted& b) { return before_in_order(a, b); };
    if (!std::is_sorted(found.begin(), found.end(), in_order)) {
      std::sort(found.begin(), found.end(), in_order);
      if (rows != nullptr) {
        std::vector<std::vector<Value>> read(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) read[i].swap((*rows)[found[i].place]);
        for (std::size_t i = 0; i < found.size(); ++i) (*rows)[first_out + i].swap(read[i]);
      }
    }
    for (const Unsorted& u : found) ids.push_back(u.id);
    started_ = true;
    done_ = true;
    return true;
  }

  template <typename Bind>
  std::size_t read(const std::string& sql, Impl::Prepared& kept, std::size_t n, std::vector<int64_t>& ids,
                   std::vector<std::vector<Value>>* rows, int column0, Bind&& bind, bool first = false) {
    Impl::Statement s(impl_, kept, sql);
    int i = bind(s, 1);
    if (!first) s.bind(i++, Value{high_});
    s.bind_all(binds_, i);
    std::size_t read = 0;
    // One row more than asked for: a statement that runs out before it
    // tells that the keyset is complete, without a statement to find out.
    while (read <= n && s.step()) {
      int64_t id = s.integer(0);
      if (first && read == 0) high_ = s.integer(2);
      ++read;
      last_id_ = id;
      if (mode_ == Mode::kSorted) {
        s.read_into(1, last_key_);
        // A row whose key another writer changed may come round again.
        if (!see(id)) continue;
      }
      ids.push_back(id);
      if (rows != nullptr) {
        if (out_ == rows->size()) rows->emplace_back();
        std::vector<Value>& row = (*rows)[out_++];
        row.resize(table_.columns.size());
        for (std::size_t c = 0; c < table_.columns.size(); ++c) s.read_into(static_cast<int>(c) + column0, row[c]);
      }
    }
    ended_ = read <= n;
    if (first) {
      started_ = true;
      done_ = ended_;
      const bool sorts = s.sorted();
      if (sql_->plan == Plan::kUnknown) sql_->plan = sorts ? Plan::kSortHere : Plan::kOrdered;
      // SQLite sorted every matching row before the first came out: the
      // rest of the ids are taken from this statement now, where each later
      // batch would sort them again. The keyset is then complete as of the
      // open, as a whole one is.
      // The rows of the first of them come along (they are read already),
      // as far as a batch of row reads would take them.
      if (!done_ && sorts) {
        bool with_rows = rows != nullptr;
        while (s.step()) {
          int64_t id = s.integer(0);
          ++read;
          if (mode_ == Mode::kSorted && !see(id)) continue;
          ids.push_back(id);
          with_rows = with_rows && out_ < kSortedRowsAhead;
          if (!with_rows) continue;
          if (out_ == rows->size()) rows->emplace_back();
          std::vector<Value>& row = (*rows)[out_++];
          row.resize(table_.columns.size());
          for (std::size_t c = 0; c < table_.columns.size(); ++c) s.read_into(static_cast<int>(c) + column0, row[c]);
        }
        done_ = true;
      }
    }
    return read;
  }

  // The rest of the rows of the last key, then those of greater keys: both
  // statements in one read transaction.
  void gather_sorted(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    const bool own = sqlite3_get_autocommit(impl_.db) != 0;
    if (own) impl_.run("BEGIN");
    try {
      gather_sorted_read(n, ids, rows);
    } catch (...) {
      if (own && !sqlite3_get_autocommit(impl_.db)) impl_.run("ROLLBACK");
      throw;
    }
    if (own) impl_.run("COMMIT");
  }

  void gather_sorted_read(std::size_t n, std::vector<int64_t>& ids, std::vector<std::vector<Value>>* rows) {
    Value key = last_key_;
    int64_t id = last_id_;
    bool with_rows = rows != nullptr;
    // After a key with a value compared byte for byte: the rest of its rows
    // and those of greater keys in one statement, a range of the index.
    if (!std::holds_alternative<std::monostate>(key) && !sql_->collated_key) {
      read(kAfterPair, with_rows, n, ids, rows, [&](Impl::Statement& s, int i) {
        s.bind(i, key);
        s.bind(i + 1, Value{id});
        return i + 2;
      });
      done_ = ended_;
      return;
    }
    std::size_t got = read(kSameKey, with_rows, n, ids, rows, [&](Impl::Statement& s, int i) {
      s.bind(i, key);
      s.bind(i + 1, Value{id});
      return i + 2;
    });
    if (!ended_) return;
    if (std::holds_alternative<std::monostate>(key)) {
      got += read(kAfterNull, with_rows, n - got, ids, rows, [](Impl::Statement&, int i) { return i; });
    } else {
      got += read(kAfterKey, with_rows, n - got, ids, rows, [&](Impl::Statement& s, int i) {
        s.bind(i, key);
        return i + 1;
      });
    }
    done_ = ended_;
  }

  // Rows read with the ids of a whole keyset.
  static constexpr std::size_t kWholeFirstRows = 16;
  // Rows a first statement that sorted hands out with the rest of its ids.
  static constexpr std::size_t kSortedRowsAhead = 128;

  SqliteConnection& connection_;
  Impl& impl_;
  const TableDef& table_;
  Mode mode_ = Mode::kWhole;
  std::vector<Value> binds_;
  std::vector<Value> merge_values_;  // a merged keyset's values, as bound
  int64_t high_ = 0;
  bool done_ = false;
  bool started_ = false;
  bool ended_ = false;  // the last statement read ran out of rows
  int64_t last_id_ = 0;
  Value last_key_;
  // The ids handed out by a sorted keyset: a set while they are few (an
  // open that reads a row or two allocates no more), then one bit per id up
  // to the open's highest one where that is not too many.
  static constexpr int64_t kMostSeenBits = int64_t{1} << 24;
  static constexpr std::size_t kSeenBeforeBits = 512;
  std::vector<uint64_t> seen_bits_;
  std::unordered_set<int64_t> seen_;
  bool mark_bit(int64_t id) {
    auto word = static_cast<std::size_t>(id >> 6);
    uint64_t bit = uint64_t{1} << (id & 63);
    if ((seen_bits_[word] & bit) != 0) return false;
    seen_bits_[word] |= bit;
    return true;
  }
  bool in_bits(int64_t id) const { return id >= 0 && id <= high_; }
  // False when `id` was handed out before (else it is marked).
  bool see(int64_t id) {
    if (!seen_bits_.empty() && in_bits(id)) return mark_bit(id);
    if (!seen_.insert(id).second) return false;
    if (seen_bits_.empty() && seen_.size() >= kSeenBeforeBits && high_ >= 0 && high_ < kMostSeenBits) {
      seen_bits_.assign(static_cast<std::size_t>(high_ >> 6) + 1, 0);
      for (auto it = seen_.begin(); it != seen_.end();) {
        if (in_bits(*it)) {
          mark_bit(*it);
          it = seen_.erase(it);
        } else {
          ++it;
        }
      }
    }
    return true;
  }
  std::size_t out_ = 0;  // rows written by the current call
  std::vector<std::vector<Value>> spare_;  // rows left over by earlier calls
  std::shared_ptr<Impl::KeysetSql> sql_;
};

std::unique_ptr<Connection::Keyset> SqliteConnection::open_keyset(const Query& query) {
  return std::make_unique<SqliteKeyset>(*this, *impl_, query);
}

bool SqliteConnection::fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) {
  Impl::Statement s(*impl_, impl_->fetch_statement(table));
  s.bind(1, Value{id});
  if (!s.step()) return false;
  values.resize(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) s.read_into(static_cast<int>(i), values[i]);
  return true;
}

// One statement per list of columns, prepared once per connection.
bool SqliteConnection::fetch_columns(const TableDef& table, int64_t id, const std::vector<int>& columns,
                                     std::vector<Value>& values) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i)
    sql += (i == 0 ? "" : ", ") + quoted(table.columns.at(static_cast<std::size_t>(columns[i])).name);
  if (columns.empty()) sql += "rowid";
  sql += " FROM " + quoted(table.name) + " WHERE rowid = ?";
  Impl::Statement s(*impl_, sql);
  s.bind(1, Value{id});
  if (!s.step()) return false;
  values.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) s.read_into(static_cast<int>(i), values[i]);
  return true;
}

std::vector<int64_t> SqliteConnection::matching_ids(const TableDef& table, const Expr& p) {
  std::string sql = "SELECT rowid FROM " + quoted(table.name) + " WHERE ";
  std::vector<Value> binds;
  render_predicate(table, p, sql, binds, &impl_->table_info(table).keyed);
  std::vector<int64_t> ids;
  auto select = [&] {
    ids.clear();
    Impl::Statement s(*impl_, sql);
    s.bind_all(binds);
    while (s.step()) ids.push_back(s.integer(0));
  };
  // Read first and the keys tested after, in the statement's read only
  // where the file changed since the last test: the ids are read again when
  // some keys were missing (or another writer may have filled some since).
  select();
  const unsigned read_version = impl_->data_version();
  if (impl_->ensure_keys(table, false, &read_version)) select();
  return ids;
}

namespace {

// The value of the folded key of a column with the value `v`.
Value folded_value(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return Value{fold_text(*s)};
  return v;
}

}  // namespace

int64_t SqliteConnection::insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) {
  impl_->require_live_unit();
  std::string names, marks;
  std::vector<Value> binds;
  auto add = [&](const std::string& name, Value v) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoted(name.c_str());
    marks += '?';
    binds.push_back(std::move(v));
  };
  const std::vector<bool>& folded = impl_->table_info(table).keyed;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i]) continue;
    add(table.columns[i].name, values[i]);
    if (folded[i]) add(folded_key_name(table.columns[i]), folded_value(values[i]));
  }
  bool numbered = std::any_of(table.columns.begin(), table.columns.end(),
                              [](const ColumnDef& c) { return c.kind == ColumnKind::kAutoId; });
  if (numbered || !impl_->has_sequence()) {
    std::string sql = names.empty() ? "INSERT INTO " + quoted(table.name) + " DEFAULT VALUES"
                                    : "INSERT INTO " + quoted(table.name) + " (" + names + ") VALUES (" + marks + ")";
    Impl::Statement s(*impl_, sql);
    s.bind_all(binds);
    s.step();
    return sqlite3_last_insert_rowid(impl_->db);
  }
  // A table without an auto-numbered column: SQLite would give the next row
  // the id after the highest present, so a row added after the highest were
  // deleted would take one of theirs, and join the keysets opened before.
  // The store numbers such rows above every id it ever gave, as kept in
  // sqlite_sequence under the table's name (SQLite keeps it only for
  // auto-numbered tables and lets others write it).
  const std::string t = quoted(table.name);
  std::string sql = "INSERT INTO " + t + " (rowid" + (names.empty() ? "" : ", " + names) +
                    ") VALUES ((SELECT max(coalesce((SELECT max(rowid) FROM " + t +
                    "), 0), coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = ?), 0)) + 1)" +
                    (marks.empty() ? "" : ", " + marks) + ")";
  binds.insert(binds.begin(), Value{std::string(table.name)});
  impl_->run("SAVEPOINT ziriz_add");
  try {
    int64_t id;
    {
      Impl::Statement s(*impl_, sql);
      s.bind_all(binds);
      s.step();
      id = sqlite3_last_insert_rowid(impl_->db);
    }
    impl_->raise_sequence(table, id);
    impl_->run("RELEASE ziriz_add");
    return id;
  } catch (...) {
    sqlite3_exec(impl_->db, "ROLLBACK TO ziriz_add; RELEASE ziriz_add", nullptr, nullptr, nullptr);
    impl_->settle_when_out();
    throw;
  }
}

void SqliteConnection::insert_row_with_id(const TableDef& table, int64_t id, const std::vector<Value>& values,
                                          const std::vector<bool>& set) {
  impl_->require_live_unit();
  if (id <= 0) fail(kStoreFailure, "a row id must be positive");
  const std::string t = quoted(table.name);
  std::string key = "rowid";
  for (const ColumnDef& c : table.columns)
    if (c.kind == ColumnKind::kAutoId) key = quoted(c.name);
  std::string names = key, marks = "?";
  std::vector<Value> binds{Value{id}};
  const std::vector<bool>& folded = impl_->table_info(table).keyed;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i] || table.columns[i].kind == ColumnKind::kAutoId) continue;
    names += ", " + quoted(table.columns[i].name);
    marks += ", ?";
    binds.push_back(values[i]);
    if (folded[i]) {
      names += ", " + quoted(folded_key_name(table.columns[i]).c_str());
      marks += ", ?";
      binds.push_back(folded_value(values[i]));
    }
  }
  // SQLite keeps an auto-numbered table's sequence above an id given
  // explicitly; the store keeps it so for the other tables (see insert_row).
  impl_->run("SAVEPOINT ziriz_add");
  try {
    {
      Impl::Statement s(*impl_, "INSERT INTO " + t + " (" + names + ") VALUES (" + marks + ")");
      s.bind_all(binds);
      s.step();
    }
    if (key == "rowid" && impl_->has_sequence()) impl_->raise_sequence(table, id);
    impl_->run("RELEASE ziriz_add");
  } catch (...) {
    sqlite3_exec(impl_->db, "ROLLBACK TO ziriz_add; RELEASE ziriz_add", nullptr, nullptr, nullptr);
    impl_->settle_when_out();  // outside a unit the RELEASE was the commit
    throw;
  }
}

Connection::UpdateResult SqliteConnection::update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                                                      const std::vector<bool>& set, const std::vector<Value>* read) {
  impl_->require_live_unit();
  std::string assignments, conditions;
  std::vector<Value> binds, condition_binds;
  bool keyed = false;
  const std::vector<bool>& folded = impl_->table_info(table).keyed;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (!set[i]) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += quoted(table.columns[i].name) + " = ?";
    binds.push_back(values[i]);
    if (folded[i]) {
      assignments += ", " + quoted(folded_key_name(table.columns[i]).c_str()) + " = ?";
      binds.push_back(folded_value(values[i]));
      keyed = true;
    }
    if (read != nullptr) {
      // IS: no value equals no value; texts compare byte for byte.
      conditions += " AND " + quoted(table.columns[i].name) + " IS ?";
      condition_binds.push_back(read->at(i));
    }
  }
  if (assignments.empty()) {
    std::vector<Value> unused;
    return fetch_row(table, id, unused) ? UpdateResult::kUpdated : UpdateResult::kGone;
  }
  binds.emplace_back(id);
  for (Value& v : condition_binds) binds.push_back(std::move(v));
  bool changed;
  {
    int64_t before = sqlite3_total_changes64(impl_->db);
    Impl::Statement s(*impl_, "UPDATE " + quoted(table.name) + " SET " + assignments + " WHERE rowid = ?" + conditions);
    s.bind_all(binds);
    s.step();
    changed = sqlite3_changes(impl_->db) > 0;
    // The trigger that guards the keys against other writers took a change
    // of letter case only for one of theirs: the key is written again.
    if (changed && keyed && sqlite3_total_changes64(impl_->db) - before > 1) impl_->fill_keys(table, impl_->table_info(table));
  }
  if (changed) return UpdateResult::kUpdated;
  std::vector<Value> unused;
  if (read != nullptr && fetch_row(table, id, unused)) return UpdateResult::kChanged;
  return UpdateResult::kGone;
}

// Both kinds of table keep their numbering in sqlite_sequence under the
// table's name (an auto-numbered column through AUTOINCREMENT, the others as
// insert_row keeps it); a file without that table numbers from its rows.
int64_t SqliteConnection::last_given_id(const TableDef& table) {
  impl_->require_live_unit();
  const std::string t = quoted(table.name);
  std::string sql = "SELECT coalesce((SELECT max(rowid) FROM " + t + "), 0)";
  if (impl_->has_sequence()) sql += ", coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = ?), 0)";
  Impl::Statement s(*impl_, sql);
  if (impl_->has_sequence()) s.bind(1, Value{std::string(table.name)});
  if (!s.step()) return 0;
  int64_t last = s.integer(0);
  if (impl_->has_sequence()) last = std::max(last, s.integer(1));
  return last;
}

void SqliteConnection::keep_ids_above(const TableDef& table, int64_t id) {
  impl_->require_live_unit();
  if (id <= 0 || !impl_->has_sequence()) return;
  Unit unit(*this);
  impl_->raise_sequence(table, id);
  unit.commit();
}

bool SqliteConnection::delete_row(const TableDef& table, int64_t id) {
  impl_->require_live_unit();
  Impl::Statement s(*impl_, "DELETE FROM " + quoted(table.name) + " WHERE rowid = ?");
  s.bind(1, Value{id});
  s.step();
  return sqlite3_changes(impl_->db) > 0;
}

void SqliteConnection::add_to_first_row(const TableDef& table, int column, int64_t n) {
  impl_->require_live_unit();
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

void SqliteConnection::begin_unit() {
  impl_->run("BEGIN IMMEDIATE");
  // The unit holds the write lock: a failed commit not yet settled is
  // settled now, or the unit is refused.
  if (impl_->unsettled) {
    impl_->settling = true;
    const bool done = impl_->cut_log();
    impl_->settling = false;
    if (!done) {
      sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
      fail(kStoreFailure, Impl::kUnsettledText);
    }
    impl_->unsettled = false;
  }
  ++impl_->units;
  impl_->in_unit = true;
}

void SqliteConnection::commit_unit() {
  impl_->run("COMMIT");
  impl_->in_unit = false;
}

void SqliteConnection::rollback_unit() noexcept {
  impl_->in_unit = false;
  if (!sqlite3_get_autocommit(impl_->db)) sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  impl_->settle_when_out();
}

}  // namespace ziriz::store::sqlite
