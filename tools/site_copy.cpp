/*
 * Copies a site into another folder and holds the helpers for partial folders that the server
 * backup uses too. copy_site makes the folders, lets the store engine copy the data while a
 * callback moves the bar, then copies ziriz.conf. The failures it detects are thrown as a
 * CopyError with a finished message, and what was copied so far stays: removing it is left to the
 * caller.
 */
#include "site_copy.h"

#include <filesystem>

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

// Copies ziriz.conf from the folder `from_site` to the copy's folder `into`
// with the mode `mode`; neither end is read or written through a link.
void copy_conf(const platform::SiteFolder& from_site, const std::string& from, const platform::SiteFolder& into,
               const std::string& to, unsigned mode) {
  auto text = from_site.read_file(from);
  if (!text) {
    if (!from_site.link_found().empty()) throw CopyError("the symbolic link " + from + " is not followed");
    throw CopyError("cannot read " + from);
  }
  if (!into.replace_file(to, *text, mode)) throw CopyError("cannot write " + to);
}

// The copy's error line for what stopped the engine's copy of the data.
std::string copy_failure(const SiteFiles& from, const store::SiteCopyError& error) {
  using Kind = store::SiteCopyError::Kind;
  // The last two kinds have no fixed wording; they leave the switch for the line after it, which
  // uses the engine's own detail.
  switch (error.kind) {
    case Kind::kSettingsLink:
      return "the symbolic link " + error.path + " is not followed";
    case Kind::kDatabaseLink:
      return "the symbolic link " + from.shown(error.path) + " is not followed";
    case Kind::kMakeFolder:
      return "cannot create the folder " + error.path;
    case Kind::kRead:
      return "cannot read " + error.path;
    case Kind::kWrite:
      return "cannot write " + error.path;
    case Kind::kNotSupported:
    case Kind::kDatabase:
      break;
  }
  return (error.path.empty() ? std::string() : from.shown(error.path) + ": ") + error.detail;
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
  const platform::SiteFolder from_dir(from.dir());
  std::unique_ptr<store::Maintenance> into = SiteFiles(to.dir()).maintenance();  // sees the data folder just made

  CopySummary summary;
  // Lists links exactly one folder deep in the data: after the data() prefix, USER/x has one slash
  // and is listed, while x with none and USER/x/y with two are not.
  for (const std::string& link : from.links())
    if (link.rfind(from.data(), 0) == 0 && link.find('/', from.data().size()) != std::string::npos &&
        link.find('/', link.find('/', from.data().size()) + 1) == std::string::npos)
      summary.links_left_out.push_back(from.shown(link));
  // The total is unknown until the engine reports it, so the bar starts at 0 and is grown before
  // each show.
  ProgressBar bar(0, progress);
  store::SiteCopy copied;
  try {
    copied = source->copy_site(*into, [&](std::uint64_t done, std::uint64_t total) {
      bar.grow_to(total);
      bar.show(done);
    });
  } catch (const store::SiteCopyError& error) {
    throw CopyError(copy_failure(from, error));
  }
  summary.databases = copied.databases;
  summary.settings_files = copied.settings;
  summary.bytes = copied.bytes;
  std::string conf = from.dir() + "ziriz.conf";
  // A site without ziriz.conf is copied without one. A link there is not kMissing, so copy_conf
  // gets it and throws.
  if (from_dir.kind(conf) != platform::EntryKind::kMissing) {
    copy_conf(from_dir, conf, copy_site_folder, to.dir() + "ziriz.conf", 0600);
    ++summary.settings_files;
  }
  return summary;
}

bool remove_tree(const std::string& folder) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    // What counts is whether something still stands there, not the error code, so a folder that
    // never existed gives true.
    if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  }
  return false;
}

std::string remove_partial(const std::string& folder) {
  if (remove_tree(folder)) return {};
  // Starts with a space because callers append it to their error line.
  return " (the partial copy " + folder + " could not be removed: remove it)";
}

std::string unused_name_beside(const std::string& path, const std::string& tag) {
  for (int n = 1;; ++n) {
    std::string name = path + "." + tag + "-" + std::to_string(n);
    std::error_code ec;
    // For b and the tag partial this gives b.partial-1, or b.partial-2 when the first is taken,
    // even by a dangling link. The name is not reserved; the caller makes the folder.
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

}  // namespace ziriz::admin
