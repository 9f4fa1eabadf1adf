#include "store/sqlite/owner_files.h"

#include "platform/file_lock.h"
#include "platform/files.h"

namespace ziriz::store::sqlite {
namespace {

constexpr const char* kSettingsFile = "user.ini";
constexpr const char* kRenameRecord = ".rename.intent";
constexpr const char* kRenameLock = ".rename.lock";
constexpr const char* kSettingsLock = ".settings.lock";

class FileSiteLock final : public SiteLock {
 public:
  FileSiteLock(const std::string& path, int patience_ms) {
    // Never a lock file outside a known data folder: without one it is not held.
    if (!path.empty()) lock_ = std::make_unique<platform::FileLock>(path, patience_ms);
  }
  bool held() const override { return lock_ && lock_->held(); }

 private:
  std::unique_ptr<platform::FileLock> lock_;
};

// The folder that `folder` (ending in '/') sits in, ending in '/'.
std::string parent_of(const std::string& folder) { return folder.substr(0, folder.rfind('/', folder.size() - 2) + 1); }

class OwnerFiles final : public OwnerStore {
 public:
  explicit OwnerFiles(const EngineSettings& settings) : settings_(settings) {}

  std::optional<std::string> read_settings(std::string_view owner, bool* unreadable) override {
    if (unreadable != nullptr) *unreadable = false;
    std::string path = settings_file(owner);
    if (path.empty()) return std::nullopt;
    std::optional<std::string> text = platform::read_file(path);
    if (!text && unreadable != nullptr) *unreadable = platform::is_file(path) || platform::is_folder(path);
    return text;
  }

  void prepare_settings(std::string_view owner) override {
    if (settings_.prepare_settings_folder) settings_.prepare_settings_folder(owner);
  }

  bool write_settings(std::string_view owner, const std::string& text) override {
    std::string path = settings_file(owner);
    if (path.empty()) return false;
    if (settings_.make_settings_folder && !settings_.make_settings_folder(owner)) return false;
    return platform::replace_file(path, text);
  }

  bool has_settings(std::string_view owner) override {
    std::string path = settings_file(owner);
    return !path.empty() && platform::is_file(path);
  }

  bool copy_settings(std::string_view from, std::string_view to) override {
    std::string source = settings_file(from), target = settings_file(to);
    if (source.empty() || !platform::is_file(source)) return true;
    bool copied = !target.empty() && platform::copy_file_replace(source, target);
    if (copied) platform::sync_folder(folder_of(to));
    return copied;
  }

  bool remove_settings(std::string_view owner) override {
    std::string path = settings_file(owner);
    return path.empty() || platform::remove_file(path) || !platform::is_file(path);
  }

  bool prepare_owner(std::string_view owner) override {
    return settings_.make_owner_folder && settings_.make_owner_folder(owner);
  }

  void tidy_owner(std::string_view owner) override {
    std::string folder = folder_of(owner);
    if (folder.empty()) return;
    // What a crashed write of user.ini left.
    for (const std::string& name : platform::folder_entries(folder))
      if (name.starts_with(".tmp.")) platform::remove_file(folder + name);
    platform::remove_folder(folder);  // only when nothing else is in it
    platform::sync_folder(parent_of(folder));
  }

  bool has_rename_record() override {
    std::string path = site_file(kRenameRecord);
    return !path.empty() && platform::is_file(path);
  }

  std::optional<std::string> read_rename_record() override {
    std::string path = site_file(kRenameRecord);
    if (path.empty()) return std::nullopt;
    return platform::read_file(path);
  }

  bool write_rename_record(const std::string& text) override {
    std::string path = site_file(kRenameRecord);
    if (!path.empty() && platform::replace_file(path, text, 0600) && platform::sync_folder(data_folder())) return true;
    if (!path.empty()) platform::remove_file(path);
    return false;
  }

  bool remove_rename_record() override {
    std::string path = site_file(kRenameRecord);
    if (path.empty()) return true;
    bool removed = platform::remove_file(path) || !platform::is_file(path);
    platform::sync_folder(data_folder());
    return removed;
  }

  std::unique_ptr<SiteLock> lock_settings(int patience_ms) override {
    return std::make_unique<FileSiteLock>(site_file(kSettingsLock), patience_ms);
  }

  std::unique_ptr<SiteLock> lock_renames(int patience_ms) override {
    return std::make_unique<FileSiteLock>(site_file(kRenameLock), patience_ms);
  }

 private:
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
  std::string settings_file(std::string_view owner) const {
    std::string folder = folder_of(owner);
    return folder.empty() ? folder : platform::child_path(folder, kSettingsFile);
  }

  EngineSettings settings_;
};

}  // namespace

std::unique_ptr<OwnerStore> make_owner_files(const EngineSettings& settings) {
  return std::make_unique<OwnerFiles>(settings);
}

}  // namespace ziriz::store::sqlite
