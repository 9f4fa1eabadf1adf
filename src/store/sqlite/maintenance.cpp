#include "store/sqlite/maintenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "store/sqlite/backup.h"
#include "store/sqlite/integrity.h"
#include "store/sqlite/owner_files.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

// Copies an owner's settings file from `from_site` to the copy's folder
// `to_site`, readable by whom it is now (at most 0660); neither end is read
// or written through a link.
void copy_settings(const platform::SiteFolder& from_site, const std::string& from, const platform::SiteFolder& to_site,
                   const std::string& to) {
  using Kind = SiteCopyError::Kind;
  std::optional<std::string> text = from_site.read_file(from);
  if (!text) throw SiteCopyError(from_site.link_found().empty() ? Kind::kRead : Kind::kSettingsLink, from);
  unsigned mode = from_site.file_mode(from).value_or(0600) & 0660;
  if (!to_site.replace_file(to, *text, mode)) throw SiteCopyError(Kind::kWrite, to);
}

class SqliteMaintenance final : public Maintenance {
 public:
  SqliteMaintenance(std::string root, FileLocator locate, OwnerFolders owners)
      : root_(std::move(root)), locate_(std::move(locate)), owners_(std::move(owners)) {}

  std::vector<std::string> check(const DatabaseName& name) override {
    std::string path = locate_(name);
    if (path.empty()) return {"the owner name cannot name a database"};
    try {
      return check_database_file(platform::SiteFolder(root_), path, name.kind());
    } catch (const std::exception& error) {
      return {std::string("cannot be checked: ") + error.what()};
    }
  }

  bool exists(const DatabaseName& name) override {
    std::string path = locate_(name);
    return !path.empty() && platform::SiteFolder(root_).is_file(path);
  }

  std::vector<std::string> personal_owners() override { return owners_with_file(root_, owners_, locate_); }

  std::string where(const DatabaseName& name) override { return locate_(name); }

  std::vector<Leftover> remove_leftovers(std::time_t older_than) override {
    // A write replaces a file through a temporary beside it (".tmp." and six
    // characters), renamed over the file once synced: in the data folder and
    // in every owner's folder.
    std::vector<std::string> folders{root_};
    if (owners_) {
      for (const std::string& owner : owners_()) {
        std::string path = locate_(DatabaseName::personal(owner));
        if (!path.empty()) folders.push_back(path.substr(0, path.rfind('/') + 1));
      }
    }
    std::vector<Leftover> found;
    const std::time_t now = std::time(nullptr);
    for (const std::string& folder : folders) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st;
        if (!name.starts_with(".tmp.") || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < older_than) continue;
        found.push_back({entry.path().string(), platform::remove_file(entry.path().string())});
      }
    }
    return found;
  }

  std::uint64_t size(const DatabaseName& name) override {
    std::string path = locate_(name);
    platform::SiteFolder site(root_);
    std::uint64_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
      long long n = 0;
      if (!path.empty() && site.is_file(path + suffix) && site.file_identity(path + suffix, &n)) bytes += static_cast<std::uint64_t>(n);
    }
    return bytes;
  }

  void copy(const DatabaseName& name, Maintenance& into, const CopyProgress& progress) override {
    auto* target = dynamic_cast<SqliteMaintenance*>(&into);
    if (target == nullptr) fail(kStoreFailure, "a copy between different engines");
    std::string from = locate_(name), to = target->locate_(name);
    if (from.empty() || to.empty()) fail(kInvalidPath, name.owner);
    backup_database_file(platform::SiteFolder(root_), from, platform::SiteFolder(target->root_), to, progress);
  }

  SiteCopy copy_site(Maintenance& into, const CopyProgress& progress) override {
    using Kind = SiteCopyError::Kind;
    auto* target = dynamic_cast<SqliteMaintenance*>(&into);
    if (target == nullptr) throw SiteCopyError(Kind::kDatabase, {}, error_description(kStoreFailure, "a copy between different engines"));
    const platform::SiteFolder from_site(root_), to_site(target->root_);

    // The owners are listed before the SharedDatabase is copied (see
    // Maintenance::copy_site).
    struct Item {
      DatabaseName name;
      std::string folder;  // the owner's folder, ending in '/'; empty for the SharedDatabase and the template
    };
    std::vector<Item> items = {{DatabaseName::shared(), {}}, {DatabaseName::personal_template(), {}}};
    if (owners_) {
      for (const std::string& owner : owners_()) {
        std::string path = locate_(DatabaseName::personal(owner));
        if (path.empty()) continue;  // no owner's: the check reports it
        items.push_back({DatabaseName::personal(owner), path.substr(0, path.rfind('/') + 1)});
      }
    }
    std::uint64_t total = 0;
    for (const Item& item : items) total += size(item.name);

    SiteCopy summary;
    std::uint64_t done_before = 0;
    for (const Item& item : items) {
      std::string from = locate_(item.name), to;
      if (!item.folder.empty()) {
        // The copy's folder of the owner is named as the site's is, below
        // the copy's data folder.
        if (!item.folder.starts_with(root_)) throw SiteCopyError(Kind::kMakeFolder, item.folder);
        std::string copy_folder = target->root_ + item.folder.substr(root_.size());
        if (!to_site.make_folder(copy_folder)) throw SiteCopyError(Kind::kMakeFolder, copy_folder);
        std::string settings = from_site.child_path(item.folder, kSettingsFile);
        if (from_site.kind(settings) != platform::EntryKind::kMissing) {
          copy_settings(from_site, settings, to_site, copy_folder + kSettingsFile);
          ++summary.settings;
        }
        // A link in place of the database is never followed.
        if (from_site.kind(from) == platform::EntryKind::kLink) throw SiteCopyError(Kind::kDatabaseLink, from);
        if (!exists(item.name)) continue;  // a folder with settings only
        to = copy_folder + from.substr(item.folder.size());
      }
      std::uint64_t copied = 0;
      auto told = [&](std::uint64_t done, std::uint64_t of) {
        copied = of;
        total = std::max(total, done_before + of);
        if (progress) progress(done_before + done, total);
      };
      try {
        if (to.empty())
          copy(item.name, *target, told);
        else
          backup_database_file(from_site, from, to_site, to, told);
      } catch (const StoreError& error) {
        throw SiteCopyError(Kind::kDatabase, from, error.description());
      }
      done_before += copied;
      summary.bytes += copied;
      ++summary.databases;
    }
    return summary;
  }

 private:
  std::string root_;  // the folder of every file, below which no link is followed
  FileLocator locate_;
  OwnerFolders owners_;
};

}  // namespace

std::unique_ptr<Maintenance> make_maintenance(std::string root, FileLocator locate, OwnerFolders owners) {
  return std::make_unique<SqliteMaintenance>(std::move(root), std::move(locate), std::move(owners));
}

}  // namespace ziriz::store::sqlite
