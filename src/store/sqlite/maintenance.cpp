#include "store/sqlite/maintenance.h"

#include "platform/files.h"
#include "store/sqlite/backup.h"
#include "store/sqlite/integrity.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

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
