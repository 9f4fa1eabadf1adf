/*
 * Turns a site's folder name into two paths and a description, then answers questions about the
 * site from them. These three members are set in the constructor and only read afterwards, while
 * folders are listed and store objects made afresh at each call, so answers follow changes on disk
 * but the description does not follow a later edit of ziriz.conf. Database questions go through
 * maintenance(), which can be null and is tested before use. Names and paths stay in Shift-JIS
 * bytes until shown() or shown_owner() turns them into UTF-8 for a report.
 */
#include "site_files.h"

#include <algorithm>
#include <filesystem>

#include "frame/data_location.h"
#include "frame/owner_identity.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

// The entries of a folder, in byte order; empty when it cannot be read.
std::vector<fs::directory_entry> entries_of(const std::string& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // A failure part-way ends the loop and keeps the entries read so far; directory order is
  // unspecified, hence the sort.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  return entries;
}

}  // namespace

SiteFiles::SiteFiles(std::string dir) : dir_(std::move(dir)) {
  // These two steps come first because the lines after them build on dir_: "" becomes "./" and
  // "/srv/site" becomes "/srv/site/".
  if (dir_.empty()) dir_ = "./";
  if (dir_.back() != '/') dir_ += '/';
  data_ = platform::child_path(dir_, "data") + "/";
  description_ = read_site_description(dir_);
}

bool SiteFiles::has_shared_database() const {
  std::unique_ptr<store::Maintenance> databases = maintenance();
  return databases && databases->exists(store::DatabaseName::shared());
}

std::string SiteFiles::holds_no_site() const {
  // A description that stands behind a link is never read: say so rather
  // than what the site looks like without it.
  if (platform::SiteFolder(dir_).kind(dir_ + "ziriz.conf") == platform::EntryKind::kLink)
    return dir_ + " holds no site this tool can open: a symbolic link stands at ziriz.conf and is not followed";
  std::string problem = engine_problem();
  if (!problem.empty()) return dir_ + " holds no site this tool can open: " + problem + " in ziriz.conf";
  return dir_ + " holds no site: there is no " + shown(store::DatabaseName::shared());
}

bool SiteFiles::holds_anything() const {
  std::error_code ec;
  if (platform::is_file(dir_ + "ziriz.conf")) return true;
  // is_empty() returns false on an error, so a data folder that cannot be read counts as holding
  // something.
  return platform::is_folder(data_) && !fs::is_empty(data_, ec);
}

std::string SiteFiles::engine_problem() const { return ziriz::engine_problem(description_); }

std::unique_ptr<store::Maintenance> SiteFiles::maintenance() const { return make_store_maintenance(data_, description_); }

std::unique_ptr<store::Engine> SiteFiles::engine() const { return make_store_engine(data_, description_); }

std::vector<OwnerFolder> SiteFiles::owner_folders() const {
  std::vector<OwnerFolder> folders;
  for (const char* area : {"USER", "Board"}) {
    std::string area_path = platform::child_path(data_, area) + "/";
    std::error_code ec;
    // The final '/' is cut off because a path ending in one would resolve the link and hide it:
    // "data/USER/" is tested as "data/USER".
    if (fs::is_symlink(fs::symlink_status(area_path.substr(0, area_path.size() - 1), ec))) continue;  // see links()
    for (const auto& entry : entries_of(area_path)) {
      std::error_code ec;
      // is_directory() follows links, so a linked folder passes it and needs the second test.
      if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
      std::string name = entry.path().filename().string();
      std::string owner = owner_of_row(name, std::string(area) == "Board");
      folders.push_back(OwnerFolder{owner, area_path + name + "/", area, name});
    }
  }
  return folders;
}

std::vector<std::string> SiteFiles::stray_files() const {
  std::vector<std::string> files;
  for (const char* area : {"USER", "Board"}) {
    for (const auto& entry : entries_of(platform::child_path(data_, area))) {
      std::error_code ec;
      if (!entry.is_directory(ec) && !entry.is_symlink(ec)) files.push_back(entry.path().string());
    }
  }
  return files;
}

std::vector<std::string> SiteFiles::links() const {
  std::vector<std::string> found;
  std::error_code ec;
  for (const char* name : {"ziriz.conf", "Log", "ruRuvi.lock"}) {
    std::string path = platform::child_path(dir_, name);
    if (fs::is_symlink(fs::symlink_status(path, ec))) found.push_back(path);
  }
  std::string log = platform::child_path(dir_, "Log");
  // symlink_status() leaves only the last part of a path unresolved, so with a linked Log the test
  // of Error.log would look behind that link.
  if (!fs::is_symlink(fs::symlink_status(log, ec))) {
    std::string file = log + "/Error.log";
    if (fs::is_symlink(fs::symlink_status(file, ec))) found.push_back(file);
  }
  // The walk follows no link: a linked folder is one finding, not its content.
  for (fs::recursive_directory_iterator it(data_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_symlink(ec)) found.push_back(it->path().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string SiteFiles::owner_folder(const std::string& owner) const { return owner_folder_in(data_, owner); }

std::string SiteFiles::shown(const store::DatabaseName& name) const {
  std::unique_ptr<store::Maintenance> databases = maintenance();
  // Without an engine there is no path to ask for, so the owner's name stands in.
  return databases ? shown(databases->where(name)) : shown_owner(name.owner);
}

std::string SiteFiles::shown(const std::string& path) const {
  // With dir_ "/srv/site/", "/srv/site/data/USER/x" gives "data/USER/x"; a path that does not
  // begin with dir_ is kept whole.
  std::string below = path.rfind(dir_, 0) == 0 ? path.substr(dir_.size()) : path;
  return platform::sjis_to_utf8(below);
}

std::string shown_owner(const std::string& owner) {
  std::optional<std::string_view> board = board_of_owner(owner);
  return board ? "board " + platform::sjis_to_utf8(*board) : "user " + platform::sjis_to_utf8(owner);
}

}  // namespace ziriz::admin
