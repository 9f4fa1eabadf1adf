// The SQLite engine: connections by file, provisioning, and the moves of an
// owner's database.
#include "store/sqlite/engine.h"

#include <sqlite3.h>

#include <map>
#include <optional>

#include "platform/files.h"
#include "store/call_scope.h"
#include "store/kept_rename.h"
#include "store/store_error.h"

static_assert(SQLITE_VERSION_NUMBER >= 3031000, "SQLITE_OPEN_NOFOLLOW needs SQLite 3.31 or later");

namespace ziriz::store::sqlite {
namespace {

using platform::EntryKind;
using platform::SiteFolder;

// The folder that holds the file `path`, ending in '/'.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Fails unless a regular file stands at `path` in `site`: a link there (or
// on the way) is never followed.
void require_file(const SiteFolder& site, const std::string& path) {
  EntryKind kind = site.kind(path);
  if (kind == EntryKind::kLink) fail(kLinkInSite, site.link_found());
  if (kind != EntryKind::kFile) fail(kFileNotFound, path);
}

// The name under which SQLite, refusing every link on the way, opens `path`.
std::string open_name(const SiteFolder& site, const std::string& path) {
  std::string name = site.resolved(path);
  if (name.empty()) fail(kCannotOpen, path);
  return name;
}

// What an open of `path` in `site` answers when a link stands in the way.
void refuse_link(const SiteFolder& site, const std::string& path) {
  if (site.kind(path) == EntryKind::kLink) fail(kLinkInSite, site.link_found());
}

// The name a database is made under before it is renamed into place.
constexpr const char* kBuildingSuffix = ".new";

// One open database file: the connection, and which file it opened (a file
// removed, or replaced by a rename, under the same path is another file).
struct OpenFile {
  std::unique_ptr<SqliteConnection> connection;
  std::optional<platform::FileIdentity> identity;
  uint64_t checked_in = 0;  // the call (CallScope) in which the identity last held
};

// The smallest page SQLite writes: a database file is at least this long.
constexpr long long kSmallestPage = 512;

// Never destroyed: a program that ends without dbClose still has cursors
// in its family cursors, and their destructors run after this would have been.
std::map<std::string, OpenFile>& connections() {
  static auto* open = new std::map<std::string, OpenFile>;
  return *open;
}

// True when the open file `it` is still the file at its path (looked at
// once within one call of the interface: its later opens in the call find it
// checked); `now` and `cut` say what is there otherwise.
bool identity_holds(const SiteFolder& site, std::map<std::string, OpenFile>::iterator it,
                    std::optional<platform::FileIdentity>& now, bool& cut) {
  const uint64_t call = CallScope::current();
  if (call != 0 && it->second.checked_in == call) return true;
  long long size = 0;
  now = site.file_identity(it->first, &size);
  // Every database of ours holds its schema in the file itself: an empty one
  // (or one shorter than the smallest page) was cut short under us.
  cut = now && size < kSmallestPage;
  const bool holds = now && now == it->second.identity && !cut;
  it->second.checked_in = holds ? call : 0;
  return holds;
}

// Files this process moves, copies over or removes are looked at again at
// their next open, also within the same call.
void forget_checks() {
  for (auto& [path, file] : connections()) file.checked_in = 0;
}

// Fails when the process's connection to `path` is to a file that is no
// longer there under that name: its changes would go into a file nobody
// reads. An unused stale connection is dropped, so that the next open
// connects to the file that is there now.
void check_identity(const SiteFolder& site, const std::string& path, const LostFileReport& report) {
  auto it = connections().find(path);
  if (it == connections().end()) return;
  std::optional<platform::FileIdentity> now;
  bool cut = false;
  if (identity_holds(site, it, now, cut)) return;
  std::string what = path + (!now ? " was removed" : cut ? " was truncated" : " was replaced") +
                     " since this process opened it";
  if (report) report(what);
  if (it->second.connection->cursors() == 0) connections().erase(it);
  if (!now) fail(kFileNotFound, path);
  fail(cut ? kCorrupt : kCannotOpen, what);
}

// Makes the database built at `path` whole in its main file: everything its
// write-ahead log holds checkpointed into it (a copy takes the main file
// only), checked, and on stable storage. Closing the last connection would
// checkpoint too, but a failure there is not reported.
void settle_built_file(const SiteFolder& site, const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(open_name(site, path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  std::string why;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* answer = sqlite3_column_text(st, 0);
      std::string text = answer != nullptr ? reinterpret_cast<const char*>(answer) : "";
      if (text != "ok") why = "the new database fails its check: " + text;
    } else if (rc == SQLITE_OK) {
      rc = sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
  }
  if (rc != SQLITE_OK) why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (sqlite3_close(db) != SQLITE_OK && why.empty()) why = "the new database cannot be closed";
  long long wal = 0;
  if (why.empty() && site.file_identity(path + "-wal", &wal) && wal > 0)
    why = "the new database's write-ahead log was not emptied";
  if (why.empty() && !site.sync_file(path)) why = "the new database cannot be synced";
  if (!why.empty()) fail(rc == SQLITE_FULL ? kDiskFull : kStoreFailure, path + ": " + why);
}

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(std::string root, FileLocator locate, OwnerFolders owners, LostFileReport report,
               std::unique_ptr<OwnerStore> owner_store)
      : root_(std::move(root)),
        locate_(std::move(locate)),
        owners_(std::move(owners)),
        report_(std::move(report)),
        owner_store_(std::move(owner_store)) {}

  Connection& connect(const DatabaseName& name) override {
    std::string path = file_of(name);
    SiteFolder site(root_);
    check_identity(site, path, report_);
    return connection_at(site, path);
  }

  std::string where(const DatabaseName& name) override { return locate_(name); }

  std::unique_ptr<Connection> connect_apart(const DatabaseName& name) override {
    std::string path = file_of(name);
    SiteFolder site(root_);
    require_file(site, path);
    return std::make_unique<SqliteConnection>(open_name(site, path));
  }

  bool exists(const DatabaseName& name) override {
    std::string path = locate_(name);
    if (path.empty()) return false;
    SiteFolder site(root_);
    // A file this process has open is looked at as the open that follows
    // checks it, once for both (that open reports a file found replaced).
    if (auto it = connections().find(path); it != connections().end()) {
      std::optional<platform::FileIdentity> now;
      bool cut = false;
      if (identity_holds(site, it, now, cut)) return true;
    }
    return site.is_file(path);
  }

  void create(const DatabaseName& name, const std::function<void(Connection&)>& seed) override {
    std::string path = file_of(name);
    SiteFolder site(root_);
    if (site.is_file(path)) return;
    refuse_link(site, path);
    // Built under a temporary name and linked into place, so no half-made
    // file is ever seen under its name.
    std::string building = path + kBuildingSuffix;
    remove_database(site, building);
    forget_checks();
    try {
      create_database(site, building, name.kind());
      if (seed) seed(connection_at(site, building));
      close_file(building);
      settle_built_file(site, building);
    } catch (const StoreError&) {
      remove_database(site, building);
      throw;
    }
    bool placed = site.copy_file_new(building, path);
    std::string link = site.link_found();
    placed = placed || site.is_file(path);
    remove_database(site, building);
    if (!placed) fail(link.empty() ? kCannotOpen : kLinkInSite, link.empty() ? path : link);
  }

  bool ensure_personal(std::string_view owner) override {
    std::string path = locate_(DatabaseName::personal(owner));
    if (path.empty()) return false;
    SiteFolder site(root_);
    if (site.is_file(path)) return true;
    std::string from = locate_(DatabaseName::personal_template());
    if (from.empty()) return false;
    if (site.copy_file_new(from, path)) return true;
    // A link in place of the template or the new file is never followed.
    std::string link = site.link_found();
    if (site.is_file(path)) return true;  // made meanwhile by another process
    if (!link.empty()) fail(kLinkInSite, link);
    return false;
  }

  void copy_personal(std::string_view old_owner, std::string_view new_owner) override {
    copy_database(SiteFolder(root_), file_of(DatabaseName::personal(old_owner)), file_of(DatabaseName::personal(new_owner)));
  }

  void remove(const DatabaseName& name) override {
    std::string path = locate_(name);
    if (!path.empty()) remove_database(SiteFolder(root_), path);
  }

  std::vector<std::string> personal_owners() override { return owners_with_file(root_, owners_, locate_); }

  void clean_personal(std::string_view owner) override {
    std::string path = locate_(DatabaseName::personal(owner));
    if (!path.empty()) remove_database(SiteFolder(root_), path + kBuildingSuffix);
  }

  void close(const DatabaseName& name) override {
    std::string path = locate_(name);
    if (!path.empty()) close_file(path);
  }

  OwnerStore& owners() override {
    if (!owner_store_) fail(kStoreFailure, "this engine keeps no owner data");
    return *owner_store_;
  }

  void close_all() override { close_all_files(); }

  // Files cannot change together: the rename in durable steps with its
  // record and lock.
  bool rename_owner(const RenameOfRow& row, RenameHost& host) override { return kept_rename_owner(*this, row, host); }

  RenameRecovery finish_interrupted_rename(RenameHost& host, int patience_ms) override {
    return kept_finish_interrupted_rename(*this, host, patience_ms);
  }

 private:
  std::string file_of(const DatabaseName& name) {
    std::string path = locate_(name);
    if (path.empty()) fail(kInvalidPath, name.owner);
    return path;
  }

  std::string root_;  // the folder of every file, below which no link is followed
  FileLocator locate_;
  OwnerFolders owners_;
  LostFileReport report_;
  std::unique_ptr<OwnerStore> owner_store_;
};

// The file of each database in its folder.
constexpr const char* kSharedFile = "ziriz.d";
constexpr const char* kPersonalFile = "ziriz.u";

}  // namespace

FileLocator site_files(std::function<std::string(const DatabaseName&)> folder_of) {
  // The SharedDatabase and the template stay where they are: found once (every
  // open asks).
  return [folder_of = std::move(folder_of), shared = std::string(), templ = std::string()](
             const DatabaseName& name) mutable {
    auto file_in = [&] {
      std::string folder = folder_of ? folder_of(name) : std::string();
      if (folder.empty()) return folder;
      return folder + (name.role == DatabaseName::Role::kShared ? kSharedFile : kPersonalFile);
    };
    if (name.role == DatabaseName::Role::kPersonal) return file_in();
    std::string& known = name.role == DatabaseName::Role::kShared ? shared : templ;
    if (known.empty()) known = file_in();
    return known;
  };
}

std::vector<std::string> owners_with_file(const std::string& root, const OwnerFolders& owners,
                                          const FileLocator& locate) {
  std::vector<std::string> found;
  if (!owners) return found;
  SiteFolder site(root);
  for (std::string& owner : owners()) {
    std::string path = locate(DatabaseName::personal(owner));
    if (!path.empty() && site.is_file(path)) found.push_back(std::move(owner));
  }
  return found;
}

std::unique_ptr<Engine> make_engine(std::string root, FileLocator locate, OwnerFolders owners, LostFileReport report,
                                    std::unique_ptr<OwnerStore> owner_store) {
  return std::make_unique<SqliteEngine>(std::move(root), std::move(locate), std::move(owners), std::move(report),
                                        std::move(owner_store));
}

SqliteConnection& connection_at(const std::string& path) { return connection_at(SiteFolder(folder_of(path)), path); }

SqliteConnection& connection_at(const SiteFolder& site, const std::string& path) {
  auto& open = connections();
  auto it = open.find(path);
  if (it != open.end()) return *it->second.connection;
  if (path.empty()) fail(kFileNotFound, path);
  require_file(site, path);
  // The file's identity is taken before SQLite opens it: a file replaced in
  // between is found replaced at the next check, never taken for the one
  // opened.
  std::optional<platform::FileIdentity> identity = site.file_identity(path);
  if (!identity) fail(kFileNotFound, path);
  std::unique_ptr<SqliteConnection> connection;
  try {
    connection = std::make_unique<SqliteConnection>(open_name(site, path));
  } catch (const StoreError&) {
    // SQLite refuses a link in place of its journal files too; this says why.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) refuse_link(site, path + suffix);
    throw;
  }
  return *open.emplace(path, OpenFile{std::move(connection), identity, CallScope::current()}).first->second.connection;
}

void close_file(const std::string& path) {
  if (auto it = connections().find(path); it != connections().end() && it->second.connection->cursors() == 0)
    connections().erase(it);
}

void close_all_files() { connections().clear(); }

void copy_database(const SiteFolder& site, const std::string& from, const std::string& to) {
  forget_checks();
  require_file(site, from);
  refuse_link(site, to);
  std::optional<unsigned> mode = site.file_mode(site.is_file(to) ? to : from);
  if (!mode) fail(kFileNotFound, from);
  std::string building = to + kBuildingSuffix;
  remove_database(site, building);
  refuse_link(site, building);
  // A connection of its own: VACUUM INTO reads a consistent snapshot that
  // includes what the write-ahead log holds. Its output is opened with the
  // same flags, so it follows no link either.
  sqlite3* source = nullptr;
  std::string building_name = open_name(site, building);
  int rc = sqlite3_open_v2(open_name(site, from).c_str(), &source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  sqlite3_stmt* st = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(source, busy_timeout_ms());
    rc = sqlite3_prepare_v2(source, "VACUUM INTO ?", -1, &st, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, building_name.c_str(), static_cast<int>(building_name.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(source);
  }
  std::string why = rc != SQLITE_OK && source != nullptr ? sqlite3_errmsg(source) : "";
  sqlite3_finalize(st);
  sqlite3_close_v2(source);
  // The copy keeps the write-ahead journal of every database of the site.
  sqlite3* copy = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_open_v2(building_name.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && why.empty() && copy != nullptr) why = sqlite3_errmsg(copy);
  sqlite3_close_v2(copy);
  // Readable by exactly whom the database it replaces was, and on stable
  // storage before its name says it is complete.
  bool placed = rc == SQLITE_OK && site.set_file_mode(building, *mode) && site.sync_file(building) &&
                site.move_file(building, to);
  if (!placed) {
    std::string link = site.link_found();
    remove_database(site, building);
    if (!link.empty()) fail(kLinkInSite, link);
    if (rc == SQLITE_FULL) fail(kDiskFull);
    fail(kCannotOpen, why.empty() ? to : to + ": " + why);
  }
  site.sync_folder(folder_of(to));
}

void remove_database(const SiteFolder& site, const std::string& path) {
  forget_checks();
  close_file(path);  // the connection would go on writing into the removed file
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) site.remove_file(path + suffix);
}

}  // namespace ziriz::store::sqlite
