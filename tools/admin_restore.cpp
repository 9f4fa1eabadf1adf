// ziriz-admin restore BACKUP DIR: a site again from a backup.
//
// A site in use is never overwritten: a DIR that already holds anything of a
// site (ziriz.conf, or a data folder that is not empty) is refused unless
// --force is given, and then its data folder and ziriz.conf are kept beside
// the restored ones (data.replaced-N, ziriz.conf.replaced-N) rather than
// removed. While it runs the restore holds the maintenance lock (ruRuvi.lock),
// so IsdbZirizExit tells request programs to stay away; a second maintenance
// program holding it makes the restore refuse.
#include <filesystem>

#include "admin_commands.h"
#include "command_line.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "site_check.h"
#include "site_copy.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

int run_restore(int argc, char** argv) {
  bool force = false;
  bool no_progress = false;
  CommandSpec spec{kRestoreCommand.name, kRestoreCommand.operands, kRestoreCommand.summary,
                   {{"force", 'f', "restore over a site that is there, keeping its data beside", &force},
                    {"no-progress", 0, "draw no progress bar, also on a terminal", &no_progress}},
                   2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles backup(line.operands[0]);
  SiteFiles site(line.operands[1]);
  if (!backup.has_shared_database()) {
    print_error(spec, backup.dir() + " holds no backup: there is no data/ziriz.d");
    return 1;
  }
  SiteReport trust = check_databases(backup);
  if (!trust.damage.empty()) {
    print_report(backup, trust);
    print_error(spec, "the backup in " + backup.dir() + " is damaged; nothing was restored");
    return 1;
  }

  if (!platform::make_folder(site.dir())) {
    print_error(spec, "cannot create the folder " + site.dir());
    return 1;
  }
  std::string lock_file = site.dir() + "ruRuvi.lock";
  if (platform::is_locked_by_other(lock_file)) {
    print_error(spec, "another maintenance program holds " + lock_file + "; nothing was restored");
    return 1;
  }
  platform::FileLock maintenance(lock_file);
  bool replacing = site.holds_anything();
  if (replacing && !force) {
    print_error(spec, site.dir() + " already holds a site; --force restores over it and keeps its data folder and "
                                   "ziriz.conf beside as *.replaced-N");
    return 1;
  }

  std::string staging = unused_name_beside(site.dir() + "restore", "partial");
  try {
    copy_site(backup, staging, !no_progress);
  } catch (const CopyError& error) {
    remove_tree(staging);
    print_error(spec, std::string(error.what()) + "; nothing was restored");
    return 1;
  }

  std::string data = site.data().substr(0, site.data().size() - 1);
  std::string conf = site.dir() + "ziriz.conf";
  std::error_code ec;
  if (replacing) {
    for (const std::string& old : {data, conf}) {
      if (!fs::exists(fs::symlink_status(old, ec))) continue;
      std::string kept = unused_name_beside(old, "replaced");
      fs::rename(old, kept, ec);
      if (ec) {
        remove_tree(staging);
        print_error(spec, "cannot move " + old + " aside: " + ec.message() + "; nothing was restored");
        return 1;
      }
      std::printf("kept %s as %s\n", old.c_str(), kept.c_str());
    }
  } else if (platform::is_folder(data)) {
    platform::remove_folder(data);  // empty
  }
  fs::rename(staging + "/data", site.dir() + "data", ec);
  if (!ec && platform::is_file(staging + "/ziriz.conf")) fs::rename(staging + "/ziriz.conf", conf, ec);
  if (ec) {
    print_error(spec, "cannot move the restored files into " + site.dir() + ": " + ec.message() + " (they are in " +
                          staging + ")");
    return 1;
  }
  remove_tree(staging);
  platform::make_folder(site.dir() + "Log");

  SiteFiles restored(site.dir());
  SiteReport report = check_site(restored);
  print_report(restored, report);
  std::printf("restored %s from %s\n", restored.dir().c_str(), backup.dir().c_str());
  return report.sound() ? 0 : 1;
}

}  // namespace

const CommandInfo kRestoreCommand = {
    "restore", "BACKUP DIR",
    "make the site in DIR from a backup; refuses a DIR that holds a site unless --force", run_restore};

}  // namespace ziriz::admin
