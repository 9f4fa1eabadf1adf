// A connection to one SQLite database file.
#pragma once

#include <memory>
#include <string>

#include "store/connection.h"

namespace ziriz::store::sqlite {

// Opened with synchronous=FULL (a stored row survives a power loss), a busy
// timeout and the store's text collation and functions; the journal mode,
// WAL, is a property of the file, set when it was made. A file of an older
// schema is upgraded on its first open. Statements are prepared once per
// connection and reset after every call, so no read transaction lingers and
// other processes' changes are seen at the next call (rows read ahead are
// used only while the wal-index shows no commit since: state_token).
class SqliteConnection final : public Connection {
 public:
  // Opens the existing file `path`, refusing a symbolic link anywhere on its
  // path (give it a resolved one). Throws StoreError.
  explicit SqliteConnection(std::string path);
  ~SqliteConnection() override;

  const std::string& path() const { return path_; }

  std::unique_ptr<Keyset> open_keyset(const Query& query) override;
  bool fetch_row(const TableDef& table, int64_t id, std::vector<Value>& values) override;
  bool fetch_columns(const TableDef& table, int64_t id, const std::vector<int>& columns,
                     std::vector<Value>& values) override;
  StateToken state_token() override;
  void fetch_rows(const TableDef& table, const std::vector<int64_t>& ids, std::vector<std::vector<Value>>& rows,
                  std::vector<bool>& found) override;
  std::vector<int64_t> matching_ids(const TableDef& table, const Expr& p) override;
  int64_t insert_row(const TableDef& table, const std::vector<Value>& values, const std::vector<bool>& set) override;
  void insert_row_with_id(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set) override;
  int64_t last_given_id(const TableDef& table) override;
  void keep_ids_above(const TableDef& table, int64_t id) override;
  UpdateResult update_row(const TableDef& table, int64_t id, const std::vector<Value>& values,
                          const std::vector<bool>& set, const std::vector<Value>* read) override;
  bool delete_row(const TableDef& table, int64_t id) override;
  void add_to_first_row(const TableDef& table, int column, int64_t n) override;

  // Runs SQL without results (the store's own tests and provisioning).
  void execute(const std::string& sql);

  struct Impl;
  class SqliteKeyset;

 protected:
  void begin_unit() override;
  void commit_unit() override;
  void rollback_unit() noexcept override;

 private:
  void upgrade();

  std::string path_;
  std::unique_ptr<Impl> impl_;
};


// The busy timeout of every connection: how long a request waits for another
// process's write before it gives up with 3260.
inline constexpr int kBusyTimeoutMs = 10000;

// The busy timeout given to connections opened from now on: kBusyTimeoutMs
// unless a test shortened it.
int busy_timeout_ms();
// Tests of a locked store wait less than a request does; kBusyTimeoutMs
// restores the default.
void set_busy_timeout_for_testing(int ms);

}  // namespace ziriz::store::sqlite
