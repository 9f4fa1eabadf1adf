// sqlite3_backup_* in one step, or in steps under a read transaction of the
// copier's own.
//
// The backup interface alone restarts a copy whenever another process writes
// the source between two steps, so a copy in steps (for its progress) of a
// busy database might never end. Holding a read transaction on the source
// across every step pins one snapshot of it (WAL lets writers go on beside
// the reader), so the copy never restarts and is consistent: the database as
// it was at the first read.
#include "store/sqlite/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

constexpr int kPagesPerStep = 1024;                     // 4 MiB at the default page size
constexpr std::uint64_t kOneStepBytes = 4u << 20;       // copied in one step up to this size
constexpr int kRetryPauseUs = 10000;

class Handle {
 public:
  Handle(const std::string& path, int flags) { rc_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); }
  ~Handle() { sqlite3_close_v2(db_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  sqlite3* get() const { return db_; }
  int rc() const { return rc_; }
  std::string error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }

 private:
  sqlite3* db_ = nullptr;
  int rc_;
};

[[noreturn]] void give_up(const std::string& to, const std::string& why) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) platform::remove_file(to + suffix);
  fail(kStoreFailure, "cannot copy the database to " + to + ": " + why);
}

// Creates the empty file `to` with the mode of `from` (never more than
// 0660), so the copy is as private as the database it copies; SQLite gives
// the journal files it makes beside it the same mode.
bool create_like(const std::string& from, const std::string& to) {
  struct stat st;
  mode_t mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 0660) : 0600;
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;  // past the umask
  return ::close(fd) == 0 && ok;
}

std::uint64_t file_bytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

void backup_database_file(const std::string& from, const std::string& to,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  if (!platform::is_file(from)) fail(kFileNotFound, from);
  if (platform::is_file(to)) fail(kCannotOpen, to);
  const std::uint64_t bytes = file_bytes(from) + file_bytes(from + "-wal");
  // A small database is copied in one step, which reads it in one
  // transaction of its own; a large one in steps under the copier's read
  // transaction (see above), which costs a parse of its schema.
  const bool one_step = bytes <= kOneStepBytes;
  Handle source(from, SQLITE_OPEN_READWRITE);
  if (source.rc() != SQLITE_OK) fail(kCannotOpen, from + ": " + source.error());
  sqlite3_busy_timeout(source.get(), kBusyTimeoutMs);
  if (!one_step &&
      sqlite3_exec(source.get(), "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(kCorrupt, from + ": " + source.error());

  if (!create_like(from, to)) fail(kCannotOpen, to);
  Handle copy(to, SQLITE_OPEN_READWRITE);
  if (copy.rc() != SQLITE_OK) give_up(to, copy.error());
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
  if (backup == nullptr) give_up(to, copy.error());
  int rc;
  do {
    rc = sqlite3_backup_step(backup, one_step ? -1 : kPagesPerStep);
    if (progress) {
      auto total = static_cast<std::uint64_t>(sqlite3_backup_pagecount(backup));
      auto left = static_cast<std::uint64_t>(sqlite3_backup_remaining(backup));
      progress(total == 0 ? bytes : bytes * (total - left) / total, bytes);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) ::usleep(kRetryPauseUs);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    std::string why = rc == SQLITE_DONE ? copy.error() : sqlite3_errstr(rc);
    give_up(to, why);
  }
  if (!one_step) sqlite3_exec(source.get(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace ziriz::store::sqlite
