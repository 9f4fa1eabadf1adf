#include "site_copy.h"

#include <filesystem>

#include "frame/data_location.h"
#include "platform/files.h"
#include "progress_bar.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

// Makes a folder of the copy, below its folder `into` (no link followed).
void make_folder(const platform::SiteFolder& into, const std::string& path) {
  if (!into.make_folder(path)) throw CopyError("cannot create the folder " + path);
}

// Copies a settings file from the folder `from_site` to the copy's folder
// `into`, keeping its mode (at most 0660, or `mode` when given); neither
// end is read or written through a link.
void copy_settings_file(const platform::SiteFolder& from_site, const std::string& from, const platform::SiteFolder& into,
                        const std::string& to, unsigned mode = 0) {
  auto text = from_site.read_file(from);
  if (!text) {
    if (!from_site.link_found().empty()) throw CopyError("the symbolic link " + from + " is not followed");
    throw CopyError("cannot read " + from);
  }
  if (mode == 0) mode = from_site.file_mode(from).value_or(0600) & 0660;
  if (!into.replace_file(to, *text, mode)) throw CopyError("cannot write " + to);
}

}  // namespace

CopySummary copy_site(const SiteFiles& from, const std::string& to_dir, bool progress) {
  std::unique_ptr<store::Maintenance> source = from.maintenance();
  if (!source) throw CopyError("ziriz.conf names no record store engine this tool can open: " + from.engine_problem());
  SiteFiles to(to_dir);
  if (!platform::make_folder(to.dir())) throw CopyError("cannot create the folder " + to.dir());
  const platform::SiteFolder copy_site_folder(to.dir());
  for (const std::string& folder : {to.dir() + "data", to.dir() + "data/USER", to.dir() + "data/Board", to.dir() + "Log"})
    make_folder(copy_site_folder, folder);
  const platform::SiteFolder from_data(from.data()), from_dir(from.dir());
  std::unique_ptr<store::Maintenance> into = SiteFiles(to.dir()).maintenance();  // sees the data folder just made

  // The owners are listed before the SharedDatabase is copied (see site_copy.h).
  struct Item {
    store::DatabaseName name;
    const OwnerFolder* folder;  // null for the SharedDatabase and the template
  };
  std::vector<OwnerFolder> owners = from.owner_folders();
  std::vector<Item> items = {{store::DatabaseName::shared(), nullptr}, {store::DatabaseName::personal_template(), nullptr}};
  for (const OwnerFolder& owner : owners) {
    if (!is_valid_owner_name(owner.owner)) continue;  // no owner's: the check reports it
    items.push_back({store::DatabaseName::personal(owner.owner), &owner});
  }
  std::uint64_t total = 0;
  for (const Item& item : items) total += source->size(item.name);

  CopySummary summary;
  for (const std::string& link : from.links())
    if (link.rfind(from.data(), 0) == 0 && link.find('/', from.data().size()) != std::string::npos &&
        link.find('/', link.find('/', from.data().size()) + 1) == std::string::npos)
      summary.links_left_out.push_back(from.shown(link));
  ProgressBar bar(total, progress);
  std::uint64_t done_before = 0;
  for (const Item& item : items) {
    if (item.folder != nullptr) {
      // The copy's own layout: data/USER/<name>/ or data/Board/<name>/ as found.
      std::string copy_folder = to.dir() + "data/" + item.folder->area + "/" + item.folder->name + "/";
      make_folder(copy_site_folder, copy_folder);
      std::string ini = from_data.child_path(item.folder->path, "user.ini");
      if (from_data.kind(ini) != platform::EntryKind::kMissing) {
        copy_settings_file(from_data, ini, copy_site_folder, copy_folder + "user.ini");
        ++summary.settings_files;
      }
      // Where an engine keeps the database as a file of the site, a link
      // there is never followed.
      std::string where = source->where(item.name);
      if (from_data.kind(where) == platform::EntryKind::kLink)
        throw CopyError("the symbolic link " + from.shown(where) + " is not followed");
      if (!source->exists(item.name)) continue;  // a folder with settings only
    }
    std::uint64_t copied = 0;
    try {
      source->copy(item.name, *into, [&](std::uint64_t done, std::uint64_t of) {
        copied = of;
        bar.grow_to(done_before + of);
        bar.show(done_before + done);
      });
    } catch (const store::StoreError& error) {
      throw CopyError(from.shown(item.name) + ": " + error.description());
    }
    done_before += copied;
    summary.bytes += copied;
    ++summary.databases;
  }
  std::string conf = from.dir() + "ziriz.conf";
  if (from_dir.kind(conf) != platform::EntryKind::kMissing) {
    copy_settings_file(from_dir, conf, copy_site_folder, to.dir() + "ziriz.conf", 0600);
    ++summary.settings_files;
  }
  return summary;
}

bool remove_tree(const std::string& folder) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  }
  return false;
}

std::string remove_partial(const std::string& folder) {
  if (remove_tree(folder)) return {};
  return " (the partial copy " + folder + " could not be removed: remove it)";
}

std::string unused_name_beside(const std::string& path, const std::string& tag) {
  for (int n = 1;; ++n) {
    std::string name = path + "." + tag + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

}  // namespace ziriz::admin
