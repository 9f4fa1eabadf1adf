// The SQLite engine: connections by file, provisioning, and the moves of an
// owner's database.
#include "store/sqlite/engine.h"

#include <sqlite3.h>

#include <map>
#include <optional>

#include "platform/files.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

// The name a database is made under before it is renamed into place.
constexpr const char* kBuildingSuffix = ".new";

// One open database file: the connection, and which file it opened (a file
// removed, or replaced by a rename, under the same path is another file).
struct OpenFile {
  std::unique_ptr<SqliteConnection> connection;
  std::optional<platform::FileIdentity> identity;
};

// The smallest page SQLite writes: a database file is at least this long.
constexpr long long kSmallestPage = 512;

// Never destroyed: a program that ends without dbClose still has cursors
// in its family cursors, and their destructors run after this would have been.
std::map<std::string, OpenFile>& connections() {
  static auto* open = new std::map<std::string, OpenFile>;
  return *open;
}

// Fails when the process's connection to `path` is to a file that is no
// longer there under that name: its changes would go into a file nobody
// reads. An unused stale connection is dropped, so that the next open
// connects to the file that is there now.
void check_identity(const std::string& path, const LostFileReport& report) {
  auto it = connections().find(path);
  if (it == connections().end()) return;
  long long size = 0;
  std::optional<platform::FileIdentity> now = platform::file_identity(path, &size);
  // Every database of ours holds its schema in the file itself: an empty one
  // (or one shorter than the smallest page) was cut short under us.
  bool cut = now && size < kSmallestPage;
  if (now && now == it->second.identity && !cut) return;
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
void settle_built_file(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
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
  if (why.empty() && platform::file_identity(path + "-wal", &wal) && wal > 0)
    why = "the new database's write-ahead log was not emptied";
  if (why.empty() && !platform::sync_file(path)) why = "the new database cannot be synced";
  if (!why.empty()) fail(rc == SQLITE_FULL ? kDiskFull : kStoreFailure, path + ": " + why);
}

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(FileLocator locate, OwnerFolders owners, LostFileReport report, std::unique_ptr<OwnerStore> owner_store)
      : locate_(std::move(locate)),
        owners_(std::move(owners)),
        report_(std::move(report)),
        owner_store_(std::move(owner_store)) {}

  Connection& connect(const DatabaseName& name) override {
    std::string path = file_of(name);
    check_identity(path, report_);
    return connection_at(path);
  }

  std::string where(const DatabaseName& name) override { return locate_(name); }

  std::unique_ptr<Connection> connect_apart(const DatabaseName& name) override {
    std::string path = file_of(name);
    if (!platform::is_file(path)) fail(kFileNotFound, path);
    return std::make_unique<SqliteConnection>(path);
  }

  bool exists(const DatabaseName& name) override {
    std::string path = locate_(name);
    return !path.empty() && platform::is_file(path);
  }

  void create(const DatabaseName& name, const std::function<void(Connection&)>& seed) override {
    std::string path = file_of(name);
    if (platform::is_file(path)) return;
    // Built under a temporary name and linked into place, so no half-made
    // file is ever seen under its name.
    std::string building = path + kBuildingSuffix;
    remove_database(building);
    try {
      create_database(building, name.kind());
      if (seed) seed(connection_at(building));
      close_file(building);
      settle_built_file(building);
    } catch (const StoreError&) {
      remove_database(building);
      throw;
    }
    bool placed = platform::copy_file_new(building, path) || platform::is_file(path);
    remove_database(building);
    if (!placed) fail(kCannotOpen, path);
  }

  bool ensure_personal(std::string_view owner) override {
    std::string path = locate_(DatabaseName::personal(owner));
    if (path.empty()) return false;
    if (platform::is_file(path)) return true;
    std::string from = locate_(DatabaseName::personal_template());
    return !from.empty() && (platform::copy_file_new(from, path) || platform::is_file(path));
  }

  void copy_personal(std::string_view old_owner, std::string_view new_owner) override {
    copy_database(file_of(DatabaseName::personal(old_owner)), file_of(DatabaseName::personal(new_owner)));
  }

  void remove(const DatabaseName& name) override {
    std::string path = locate_(name);
    if (!path.empty()) remove_database(path);
  }

  std::vector<std::string> personal_owners() override { return owners_with_file(owners_, locate_); }

  void clean_personal(std::string_view owner) override {
    std::string path = locate_(DatabaseName::personal(owner));
    if (!path.empty()) remove_database(path + kBuildingSuffix);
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

 private:
  std::string file_of(const DatabaseName& name) {
    std::string path = locate_(name);
    if (path.empty()) fail(kInvalidPath, name.owner);
    return path;
  }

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

std::vector<std::string> owners_with_file(const OwnerFolders& owners, const FileLocator& locate) {
  std::vector<std::string> found;
  if (!owners) return found;
  for (std::string& owner : owners()) {
    std::string path = locate(DatabaseName::personal(owner));
    if (!path.empty() && platform::is_file(path)) found.push_back(std::move(owner));
  }
  return found;
}

std::unique_ptr<Engine> make_engine(FileLocator locate, OwnerFolders owners, LostFileReport report,
                                    std::unique_ptr<OwnerStore> owner_store) {
  return std::make_unique<SqliteEngine>(std::move(locate), std::move(owners), std::move(report), std::move(owner_store));
}

SqliteConnection& connection_at(const std::string& path) {
  auto& open = connections();
  auto it = open.find(path);
  if (it != open.end()) return *it->second.connection;
  if (path.empty() || !platform::is_file(path)) fail(kFileNotFound, path);
  auto connection = std::make_unique<SqliteConnection>(path);
  std::optional<platform::FileIdentity> identity = platform::file_identity(path);
  return *open.emplace(path, OpenFile{std::move(connection), identity}).first->second.connection;
}

void close_file(const std::string& path) {
  if (auto it = connections().find(path); it != connections().end() && it->second.connection->cursors() == 0)
    connections().erase(it);
}

void close_all_files() { connections().clear(); }

void copy_database(const std::string& from, const std::string& to) {
  std::optional<unsigned> mode = platform::file_mode(platform::is_file(to) ? to : from);
  if (!platform::is_file(from) || !mode) fail(kFileNotFound, from);
  std::string building = to + kBuildingSuffix;
  remove_database(building);
  // A connection of its own: VACUUM INTO reads a consistent snapshot that
  // includes what the write-ahead log holds.
  sqlite3* source = nullptr;
  int rc = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(source, busy_timeout_ms());
    rc = sqlite3_prepare_v2(source, "VACUUM INTO ?", -1, &st, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, building.c_str(), static_cast<int>(building.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(source);
  }
  std::string why = rc != SQLITE_OK && source != nullptr ? sqlite3_errmsg(source) : "";
  sqlite3_finalize(st);
  sqlite3_close_v2(source);
  // The copy keeps the write-ahead journal of every database of the site.
  sqlite3* copy = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_open_v2(building.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(copy, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && why.empty() && copy != nullptr) why = sqlite3_errmsg(copy);
  sqlite3_close_v2(copy);
  // Readable by exactly whom the database it replaces was, and on stable
  // storage before its name says it is complete.
  bool placed = rc == SQLITE_OK && platform::set_file_mode(building, *mode) && platform::sync_file(building) &&
                platform::move_file(building, to);
  if (!placed) {
    remove_database(building);
    if (rc == SQLITE_FULL) fail(kDiskFull);
    fail(kCannotOpen, why.empty() ? to : to + ": " + why);
  }
  platform::sync_folder(to.substr(0, to.rfind('/') + 1));
}

void remove_database(const std::string& path) {
  close_file(path);  // the connection would go on writing into the removed file
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) platform::remove_file(path + suffix);
}

}  // namespace ziriz::store::sqlite
