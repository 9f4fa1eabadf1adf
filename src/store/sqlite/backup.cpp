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

#include <sqlite3.h>

#include "platform/files.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

constexpr int kPagesPerStep = 1024;                     // 4 MiB at the default page size
constexpr std::uint64_t kOneStepBytes = 4u << 20;       // copied in one step up to this size
constexpr int kRetryPauseMs = 10;

class Handle {
 public:
  // No link on the way to the file or its journal files is followed.
  Handle(const std::string& path, int flags) {
    rc_ = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  }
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

[[noreturn]] void give_up(const platform::SiteFolder& to_site, const std::string& to, const std::string& why) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) to_site.remove_file(to + suffix);
  fail(kStoreFailure, "cannot copy the database to " + to + ": " + why);
}

// Creates the empty file `to` with the mode of `from` (never more than
// 0660), so the copy is as private as the database it copies; SQLite gives
// the journal files it makes beside it the same mode.
bool create_like(const platform::SiteFolder& from_site, const std::string& from, const platform::SiteFolder& to_site,
                 const std::string& to) {
  unsigned mode = from_site.file_mode(from).value_or(0600) & 0660;
  return to_site.kind(to) == platform::EntryKind::kMissing && to_site.create_file(to, mode);
}

std::uint64_t file_bytes(const platform::SiteFolder& site, const std::string& path) {
  long long size = 0;
  return site.file_identity(path, &size) ? static_cast<std::uint64_t>(size) : 0;
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

void backup_database_file(const std::string& from, const std::string& to,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  backup_database_file(platform::SiteFolder(folder_of(from)), from, platform::SiteFolder(folder_of(to)), to, progress);
}

void backup_database_file(const platform::SiteFolder& from_site, const std::string& from,
                          const platform::SiteFolder& to_site, const std::string& to,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  platform::EntryKind source_kind = from_site.kind(from);
  if (source_kind == platform::EntryKind::kLink) fail(kLinkInSite, from_site.link_found());
  if (source_kind != platform::EntryKind::kFile) fail(kFileNotFound, from);
  if (to_site.kind(to) != platform::EntryKind::kMissing) fail(kCannotOpen, to);
  const std::uint64_t bytes = file_bytes(from_site, from) + file_bytes(from_site, from + "-wal");
  // A small database is copied in one step, which reads it in one
  // transaction of its own; a large one in steps under the copier's read
  // transaction (see above), which costs a parse of its schema.
  const bool one_step = bytes <= kOneStepBytes;
  Handle source(from_site.resolved(from), SQLITE_OPEN_READWRITE);
  if (source.rc() != SQLITE_OK) fail(kCannotOpen, from + ": " + source.error());
  sqlite3_busy_timeout(source.get(), kBusyTimeoutMs);
  if (!one_step &&
      sqlite3_exec(source.get(), "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(kCorrupt, from + ": " + source.error());

  if (!create_like(from_site, from, to_site, to)) fail(kCannotOpen, to);
  Handle copy(to_site.resolved(to), SQLITE_OPEN_READWRITE);
  if (copy.rc() != SQLITE_OK) give_up(to_site, to, copy.error());
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
  if (backup == nullptr) give_up(to_site, to, copy.error());
  int rc;
  do {
    rc = sqlite3_backup_step(backup, one_step ? -1 : kPagesPerStep);
    if (progress) {
      auto total = static_cast<std::uint64_t>(sqlite3_backup_pagecount(backup));
      auto left = static_cast<std::uint64_t>(sqlite3_backup_remaining(backup));
      progress(total == 0 ? bytes : bytes * (total - left) / total, bytes);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(kRetryPauseMs);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    std::string why = rc == SQLITE_DONE ? copy.error() : sqlite3_errstr(rc);
    give_up(to_site, to, why);
  }
  if (!one_step) sqlite3_exec(source.get(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace ziriz::store::sqlite
