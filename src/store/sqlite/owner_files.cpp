#include "store/sqlite/owner_files.h"

#include "platform/file_lock.h"
#include "platform/files.h"
#include "store/store_error.h"

namespace ziriz::store::sqlite {
namespace {

using platform::EntryKind;
using platform::SiteFolder;

constexpr const char* kRenameRecord = ".rename.intent";
constexpr const char* kRenameLock = ".rename.lock";
constexpr const char* kSettingsLock = ".settings.lock";

class FileSiteLock final : public SiteLock {
 public:
  // Never a lock file outside a known data folder, nor through a link: then
  // it is not held.
  FileSiteLock(const SiteFolder& site, const std::string& path, int patience_ms) {
    if (!path.empty()) lock_ = std::make_unique<platform::FileLock>(site, path, patience_ms);
  }
  bool held() const override { return lock_ && lock_->held(); }

 private:
  std::unique_ptr<platform::FileLock> lock_;
};

// The folder that `folder` (ending in '/') sits in, ending in '/'.
std::string parent_of(const std::string& folder) { return folder.substr(0, folder.rfind('/', folder.size() - 2) + 1); }

// Every file and folder of the owner data lies below the site's data folder
// (`root`), and no symbolic link below it is followed: a link where one of
// them belongs fails the operation, and failure() says where it stands.
class OwnerFiles final : public OwnerStore {
 public:
  explicit OwnerFiles(const EngineSettings& settings) : settings_(settings) {}

  std::optional<std::string> read_settings(std::string_view owner, bool* unreadable) override {
    SiteFolder site = begin();
    if (unreadable != nullptr) *unreadable = false;
    std::string path = settings_file(site, owner);
    if (path.empty()) return std::nullopt;
    std::optional<std::string> text = site.read_file(path);
    if (!text) {
      // There but unreadable, or a link: rewriting it would lose its content.
      EntryKind kind = site.kind(path);
      if (unreadable != nullptr) *unreadable = kind != EntryKind::kMissing;
      note(site);
    }
    return text;
  }

  void prepare_settings(std::string_view owner) override {
    if (settings_.prepare_settings_folder) settings_.prepare_settings_folder(owner);
  }

  bool write_settings(std::string_view owner, const std::string& text) override {
    SiteFolder site = begin();
    std::string path = settings_file(site, owner);
    if (path.empty()) return false;
    if (settings_.make_settings_folder && !settings_.make_settings_folder(owner)) {
      if (site.kind(folder_of(owner)) == EntryKind::kLink) note(site);
      return false;
    }
    path = settings_file(site, owner);  // the folder may be new: its file in any ASCII case
    if (site.replace_file(path, text, 0660)) return true;
    note(site);
    return false;
  }

  bool has_settings(std::string_view owner) override {
    SiteFolder site = begin();
    std::string path = settings_file(site, owner);
    return !path.empty() && site.is_file(path);
  }

  bool copy_settings(std::string_view from, std::string_view to) override {
    SiteFolder site = begin();
    std::string source = settings_file(site, from), target = settings_file(site, to);
    if (source.empty()) return true;
    // A link in place of the settings stops the copy.
    EntryKind kind = site.kind(source);
    if (kind != EntryKind::kFile && kind != EntryKind::kLink) return true;
    bool copied = kind == EntryKind::kFile && !target.empty() && site.copy_file_replace(source, target);
    if (!copied) {
      note(site);
      return false;
    }
    site.sync_folder(folder_of(to));
    return true;
  }

  bool remove_settings(std::string_view owner) override {
    SiteFolder site = begin();
    std::string path = settings_file(site, owner);
    return path.empty() || site.remove_file(path) || !site.is_file(path);
  }

  bool prepare_owner(std::string_view owner) override {
    if (settings_.make_owner_folder && settings_.make_owner_folder(owner)) return true;
    SiteFolder site = begin();
    std::string folder = folder_of(owner);
    if (!folder.empty() && site.kind(folder) == EntryKind::kLink) note(site);
    return false;
  }

  void tidy_owner(std::string_view owner) override {
    SiteFolder site = begin();
    std::string folder = folder_of(owner);
    if (folder.empty()) return;
    // What a crashed write of user.ini left.
    for (const std::string& name : site.folder_entries(folder))
      if (name.starts_with(".tmp.")) site.remove_file(folder + name);
    site.remove_folder(folder);  // only when nothing else is in it
    site.sync_folder(parent_of(folder));
  }

  bool has_rename_record() override {
    SiteFolder site = begin();
    std::string path = site_file(kRenameRecord);
    return !path.empty() && site.is_file(path);
  }

  std::optional<std::string> read_rename_record() override {
    SiteFolder site = begin();
    std::string path = site_file(kRenameRecord);
    if (path.empty()) return std::nullopt;
    std::optional<std::string> text = site.read_file(path);
    if (!text) note(site);
    return text;
  }

  bool write_rename_record(const std::string& text) override {
    SiteFolder site = begin();
    std::string path = site_file(kRenameRecord);
    if (path.empty()) return false;
    if (site.replace_file(path, text, 0600) && site.sync_folder(data_folder())) return true;
    note(site);
    if (link_.empty()) site.remove_file(path);  // a link there stays as it is
    return false;
  }

  bool remove_rename_record() override {
    SiteFolder site = begin();
    std::string path = site_file(kRenameRecord);
    if (path.empty()) return true;
    bool removed = site.remove_file(path) || site.kind(path) == EntryKind::kMissing;
    site.sync_folder(data_folder());
    return removed;
  }

  std::unique_ptr<SiteLock> lock_settings(int patience_ms) override { return lock(kSettingsLock, patience_ms); }

  std::unique_ptr<SiteLock> lock_renames(int patience_ms) override { return lock(kRenameLock, patience_ms); }

  std::string failure() const override { return link_.empty() ? link_ : error_description(kLinkInSite, link_); }

 private:
  // The site's data folder for one operation, the last failure forgotten.
  SiteFolder begin() {
    link_.clear();
    return SiteFolder(settings_.root);
  }
  // Keeps where a link stopped the operation of `site`, if one did.
  void note(const SiteFolder& site) {
    if (!site.link_found().empty()) link_ = site.link_found();
  }

  std::unique_ptr<SiteLock> lock(const char* name, int patience_ms) {
    SiteFolder site = begin();
    std::string path = site_file(name);
    auto held = std::make_unique<FileSiteLock>(site, path, patience_ms);
    if (!held->held() && !path.empty() && site.kind(path) == EntryKind::kLink) note(site);
    return held;
  }

  std::string data_folder() const {
    return settings_.folder_of ? settings_.folder_of(DatabaseName::shared()) : std::string();
  }
  // A file of the data folder; empty when the data folder is unknown.
  std::string site_file(const char* name) const {
    std::string data = data_folder();
    return data.empty() ? data : data + name;
  }
  std::string folder_of(std::string_view owner) const {
    return settings_.folder_of ? settings_.folder_of(DatabaseName::personal(owner)) : std::string();
  }
  std::string settings_file(const SiteFolder& site, std::string_view owner) const {
    std::string folder = folder_of(owner);
    return folder.empty() ? folder : site.child_path(folder, kSettingsFile);
  }

  EngineSettings settings_;
  std::string link_;  // where a link stopped the last operation, or empty
};

}  // namespace

std::unique_ptr<OwnerStore> make_owner_files(const EngineSettings& settings) {
  return std::make_unique<OwnerFiles>(settings);
}

}  // namespace ziriz::store::sqlite
