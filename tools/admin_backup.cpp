// ziriz-admin backup DIR DEST: an online copy of a whole site.
#include <filesystem>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/owner_data.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "server_backup.h"
#include "site_copy.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int run_backup(int argc, char** argv) {
  bool no_progress = false;
  CommandSpec spec{kBackupCommand.name, kBackupCommand.operands, kBackupCommand.summary,
                   {{"no-progress", 0, "draw no progress bar, also on a terminal", &no_progress}}, 2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  std::string dest = without_trailing_slash(line.operands[1]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dest, ec)) && !(fs::is_directory(dest, ec) && fs::is_empty(dest, ec))) {
    print_error(spec, dest + " exists and is not an empty folder: a backup goes into a new folder");
    return 1;
  }

  // A server site's office database is copied by the server's own tool.
  if (is_server_site(site)) return backup_server_site(spec, site, dest, !no_progress);

  // A copy inside the data folder would copy itself as an owner's folder.
  std::string inside = fs::weakly_canonical(dest, ec).string() + "/";
  std::string data = fs::weakly_canonical(site.data(), ec).string();
  if (data.back() != '/') data += '/';
  if (inside.rfind(data, 0) == 0) {
    print_error(spec, dest + " lies inside the data folder of the site it would copy");
    return 1;
  }

  // Renames move folders and rows together; none runs while the copy is made.
  platform::set_library_folder(site.dir());
  store::OwnerStore* owners = site_owners();
  std::unique_ptr<store::SiteLock> no_renames = owners ? owners->lock_renames(lock_patience_ms()) : nullptr;
  if (!no_renames || !no_renames->held()) {
    print_error(spec, "cannot take the rename lock of " + site.data());
    return 1;
  }
  // Made beside its place and renamed into it, so DEST never holds half a backup.
  std::string partial = unused_name_beside(dest, "partial");
  CopySummary summary;
  try {
    summary = copy_site(site, partial, !no_progress);
  } catch (const std::exception& error) {
    // CopyError, or what the file system or the memory refused on the way.
    std::string left = remove_partial(partial);
    print_error(spec, std::string(error.what()) + "; no backup was made" + left);
    return 1;
  }
  fs::rename(partial, dest, ec);
  if (ec) {
    std::string left = remove_partial(partial);
    print_error(spec, "cannot rename " + partial + " to " + dest + ": " + ec.message() + "; no backup was made" + left);
    return 1;
  }
  for (const std::string& link : summary.links_left_out)
    std::printf("note: the symbolic link %s is no owner's folder and was left out\n", link.c_str());
  std::printf("backed up %d database%s (%.1f MiB) and %d settings file%s of %s into %s\n", summary.databases,
              summary.databases == 1 ? "" : "s", static_cast<double>(summary.bytes) / (1024.0 * 1024.0),
              summary.settings_files, summary.settings_files == 1 ? "" : "s", site.dir().c_str(), dest.c_str());
  return 0;
}

}  // namespace

const CommandInfo kBackupCommand = {
    "backup", "DIR DEST",
    "copy the site in DIR into the new folder DEST while requests go on: each database as a consistent snapshot, "
    "with ziriz.conf and every owner's settings",
    run_backup};

}  // namespace ziriz::admin
