// The process's one libpq session to the office database, and the binary
// form of the store's values in it.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/schema.h"
#include "store/value.h"

namespace ziriz::store::postgresql {

// Type OIDs of the values the engine sends and reads.
inline constexpr Oid kBoolOid = 16;
inline constexpr Oid kByteaOid = 17;
inline constexpr Oid kInt8Oid = 20;
inline constexpr Oid kInt2Oid = 21;
inline constexpr Oid kInt4Oid = 23;
inline constexpr Oid kTextOid = 25;
inline constexpr Oid kTimestampOid = 1114;

// The parameters of one statement, each in binary form with its type:
// texts as bytea (the Shift-JIS bytes, never converted), numbers as
// integers, dates as timestamps.
class Params {
 public:
  // "$n" of a value of a column of `kind` (a folded key: kText).
  std::string add(const Value& v, ColumnKind kind);
  std::string add_bytes(const std::string& bytes);
  std::string add_int8(int64_t n);
  std::string add_int4(int32_t n);
  int count() const { return static_cast<int>(types_.size()); }
  const Oid* types() const { return types_.data(); }
  const char* const* values() const { return pointers_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }
  // Makes the pointers valid after every add (the buffers move as they grow).
  void settle();

 private:
  std::string push(Oid type, std::string bytes, bool null);
  std::vector<Oid> types_;
  std::vector<std::string> buffers_;
  std::vector<bool> nulls_;
  std::vector<const char*> pointers_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// A result, cleared when it goes.
using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The value of field (row, column) of a binary result.
Value read_value(const PGresult* result, int row, int column);
int64_t read_integer(const PGresult* result, int row, int column);

// The one session of the process to the office database: opened on first
// use with bounded waits, kept across dbClose, re-established once when it
// broke outside a transaction. Every statement is an unnamed one with
// binary parameters and results; no session state is set but SET LOCAL, so
// that it works through a pooler in transaction mode.
class Session {
 public:
  explicit Session(std::string connection);
  ~Session();

  // Runs a statement; throws StoreError for its failure.
  Result run(const std::string& sql, Params& params);
  Result run(const std::string& sql);
  // Runs one statement as a transaction of its own under the lock given,
  // committed before it returns: one round trip for the beginning, the
  // lock, the statement and the commit. Inside a transaction it joins it.
  Result run_committed(const std::string& lock_statement, const std::string& sql, Params& params);
  // Runs statements without parameters as one round trip (simple protocol).
  void run_script(const std::string& sql);

  // Transactions of the session, nested: only the outermost begins and ends
  // one. Every transaction begins with bounded waits and the lock given;
  // `deferred`: they are sent with the transaction's first statement (for
  // the engine's own bodies, which do nothing before it).
  void begin(const std::string& lock_statement, bool deferred = false);
  // Takes one more lock inside the open transaction.
  void lock(const std::string& lock_statement);
  void commit();
  void rollback() noexcept;
  bool in_transaction() const { return depth_ > 0; }
  // True inside a transaction that took the lock given (or is to take it
  // with its first statement).
  bool holds(const std::string& lock_statement) const { return depth_ > 0 && !doomed_ && taken_.count(lock_statement) != 0; }
  // Transactions begun, and statements run that may have changed rows: two
  // equal pairs mean this session changed nothing between them.
  uint64_t transactions() const { return transactions_; }
  uint64_t changes() const { return changes_; }

  // A step of the open transaction that its caller goes on from when it
  // fails: a failed statement aborts a PostgreSQL transaction, where SQLite
  // goes on, so the step begins with a savepoint, rolled back to when a
  // statement of it failed (the transaction usable again, the step's
  // changes gone with it). Outside a transaction nothing is needed. The
  // step's mark (0: none); each begun step is ended, innermost first.
  int begin_step();
  void end_step(int mark, bool kept) noexcept;

  // The SQLSTATE of the last failure the server reported (empty when the
  // last failure was not the server's answer).
  const std::string& last_error_state() const { return last_error_state_; }

  // How a log line names the server: host, port and database, never a secret.
  const std::string& where() const { return where_; }
  // Why the connection string is refused (a password in it, or unreadable);
  // empty when it is usable.
  static std::string refusal(const std::string& connection);

 private:
  PGconn* ensure();
  [[noreturn]] void raise(const PGresult* result);
  // Sends the begun transaction's statements not sent yet, then `sql` (when
  // given) and COMMIT (when `commit`), as one pipeline: the result of `sql`.
  Result send_pipeline(const std::string* sql, Params* params, bool commit);
  void count_change(const std::string& sql);

  std::string connection_;
  std::string where_;
  PGconn* conn_ = nullptr;
  int pid_ = 0;  // the process that opened conn_
  int depth_ = 0;
  std::set<std::string> taken_;  // the locks of the open transaction
  bool doomed_ = false;
  // Statements sent, and how many had been when each nested level began:
  // a nested level that sent none has nothing to undo.
  uint64_t statements_ = 0;
  std::vector<uint64_t> level_starts_;
  // The open steps, innermost last.
  struct Step {
    int mark;
    int depth;
    std::set<std::string> taken;
  };
  std::vector<Step> steps_;
  int last_mark_ = 0;
  // The statements that begin the open transaction, while none was sent:
  // they go to the server with its first statement.
  std::vector<std::string> pending_;
  uint64_t transactions_ = 0;
  uint64_t changes_ = 0;
  std::string last_error_state_;
};

// The advisory lock class of the office's maintenance: a maintenance
// (restore, upgrade, migrate) holds (kMaintenanceLock, 0) exclusively while it
// runs, and every transaction that writes takes it shared first, so no write
// of another process runs meanwhile.
inline constexpr int kMaintenanceLock = 4;
// True while this process holds the maintenance lock: its own writes then
// take nothing of it. Holds nest: each true is ended by one false.
bool maintenance_held_here();
void set_maintenance_held_here(bool held);

// How long a request waits for a lock and for a statement.
inline constexpr int kLockTimeoutMs = 10000;
inline constexpr int kStatementTimeoutMs = 30000;
// The lock timeout of transactions begun from now on: kLockTimeoutMs unless
// a test shortened it.
int lock_timeout_ms();
void set_lock_timeout_ms(int ms);

}  // namespace ziriz::store::postgresql
