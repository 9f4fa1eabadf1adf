#include "site_copy.h"

#include <sys/stat.h>

#include <filesystem>

#include "frame/data_location.h"
#include "platform/files.h"
#include "progress_bar.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

void make_folder(const std::string& path) {
  if (!platform::make_folder(path)) throw CopyError("cannot create the folder " + path);
}

// Copies a settings file, keeping its mode (at most 0660, or `mode` when given).
void copy_settings_file(const std::string& from, const std::string& to, unsigned mode = 0) {
  auto text = platform::read_file(from);
  if (!text) throw CopyError("cannot read " + from);
  if (mode == 0) {
    struct stat st;
    mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 0660) : 0600;
  }
  if (!platform::replace_file(to, *text, mode)) throw CopyError("cannot write " + to);
}

}  // namespace

CopySummary copy_site(const SiteFiles& from, const std::string& to_dir, bool progress) {
  std::unique_ptr<store::Maintenance> source = from.maintenance();
  if (!source) throw CopyError("ziriz.conf names a record store engine this tool does not know: " + from.engine_choice());
  SiteFiles to(to_dir);
  for (const std::string& folder : {to.dir(), to.dir() + "data", to.dir() + "data/USER", to.dir() + "data/Board", to.dir() + "Log"})
    make_folder(folder);
  SiteFiles target(to.dir());  // sees the data folder just made
  std::unique_ptr<store::Maintenance> into = target.maintenance();

  // The owners first, then the SharedDatabase (see above).
  std::vector<OwnerFolder> owners = from.owner_folders();
  std::vector<store::DatabaseName> databases = {store::DatabaseName::shared(), store::DatabaseName::personal_template()};
  std::uint64_t total = source->size(databases[0]) + source->size(databases[1]);
  for (const OwnerFolder& owner : owners) {
    if (!is_valid_owner_name(owner.owner)) continue;  // no owner's: the check reports it
    store::DatabaseName name = store::DatabaseName::personal(owner.owner);
    total += source->size(name);
    databases.push_back(name);
  }

  CopySummary summary;
  ProgressBar bar(total, progress);
  std::uint64_t done_before = 0;
  for (const store::DatabaseName& name : databases) {
    if (name.role == store::DatabaseName::Role::kPersonal) {
      std::string folder = from.owner_folder(name.owner);
      std::string copy_folder = target.owner_folder(name.owner);
      make_folder(copy_folder.substr(0, copy_folder.size() - 1));
      std::string ini = platform::child_path(folder, "user.ini");
      if (platform::is_file(ini)) {
        copy_settings_file(ini, copy_folder + "user.ini");
        ++summary.settings_files;
      }
      if (!source->exists(name)) continue;  // a folder with settings only
    }
    std::uint64_t copied = 0;
    try {
      source->copy(name, *into, [&](std::uint64_t done, std::uint64_t of) {
        copied = of;
        bar.grow_to(done_before + of);
        bar.show(done_before + done);
      });
    } catch (const store::StoreError& error) {
      throw CopyError(from.shown(name) + ": " + error.description());
    }
    done_before += copied;
    summary.bytes += copied;
    ++summary.databases;
  }
  std::string conf = from.dir() + "ziriz.conf";
  if (platform::is_file(conf)) {
    copy_settings_file(conf, to.dir() + "ziriz.conf", 0600);
    ++summary.settings_files;
  }
  return summary;
}

bool remove_tree(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !ec;
}

std::string unused_name_beside(const std::string& path, const std::string& tag) {
  for (int n = 1;; ++n) {
    std::string name = path + "." + tag + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

}  // namespace ziriz::admin
