// ziriz-admin restore BACKUP DIR: a site again from a backup.
//
// A site in use is never overwritten: a DIR that already holds anything of a
// site (ziriz.conf, or a data folder that is not empty) is refused unless
// --force is given, and then its data folder and ziriz.conf are kept beside
// the restored ones (data.replaced-N, ziriz.conf.replaced-N) rather than
// removed. While it runs the restore holds the maintenance lock (ruRuvi.lock),
// so IsdbZirizExit tells request programs to stay away; a second maintenance
// program holding it makes the restore refuse. The restored files are built
// in DIR/restore.partial-N and swapped in (see swap_in): the site is its old
// self or the restored one, never a part of each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/owner_data.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "site_check.h"
#include "server_backup.h"
#include "site_copy.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;

// 0 when `from` could be renamed to `to`, else the errno.
int rename_errno(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Swaps the entries `a` and `b` in one step; where the file system cannot,
// through a third name, put back as it was when a step fails. 0 or an errno.
int exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  std::string aside = unused_name_beside(b, "swap");
  if (int e = rename_errno(b, aside)) return e;
  if (int e = rename_errno(a, b)) {
    rename_errno(aside, b);
    return e;
  }
  if (int e = rename_errno(aside, a)) {
    if (rename_errno(b, a) == 0) rename_errno(aside, b);
    return e;
  }
  return 0;
}

// Writes `path` with `bytes` where it is, without a rename: the last way
// back for a settings file when renames keep failing.
bool write_in_place(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// What a restore does to the site's ziriz.conf.
enum class ConfStep { kNone, kExchanged, kPlaced, kMovedAside };

// Puts the data folder and ziriz.conf of `staging` in the site as one change:
// true when the site holds them; false (with `why`) when it still holds its
// own, untouched. Afterwards the site's old data folder and ziriz.conf, when
// it had them, are in `staging` in their places. ziriz.conf goes first: a
// failed data step then takes back a settings file, which can be written in
// place when even renames fail.
bool swap_in(const std::string& staging, const std::string& data, const std::string& conf, bool& had_data,
             ConfStep& conf_step, std::string& why) {
  const std::string new_data = staging + "/data", new_conf = staging + "/ziriz.conf";
  const bool has_new_conf = platform::is_file(new_conf);
  std::error_code ec;
  const bool had_conf = fs::exists(fs::symlink_status(conf, ec));
  had_data = fs::exists(fs::symlink_status(data, ec));
  int e = 0;
  conf_step = ConfStep::kNone;
  if (has_new_conf && had_conf) {
    e = exchange(new_conf, conf);
    conf_step = ConfStep::kExchanged;
  } else if (has_new_conf) {
    e = rename_errno(new_conf, conf);
    conf_step = ConfStep::kPlaced;
  } else if (had_conf) {
    e = rename_errno(conf, new_conf);
    conf_step = ConfStep::kMovedAside;
  }
  if (e != 0) {
    why = "cannot put ziriz.conf in place: " + std::string(std::strerror(e));
    return false;
  }
  e = had_data ? exchange(new_data, data) : rename_errno(new_data, data);
  if (e == 0) return true;
  why = "cannot put the data folder in place: " + std::string(std::strerror(e));
  // The site's own ziriz.conf back: renamed, or written in place when
  // renames keep failing.
  auto rewritten = [&] {
    std::optional<std::string> old = platform::read_file(new_conf);
    return old && write_in_place(conf, *old);
  };
  bool back = true;
  switch (conf_step) {
    case ConfStep::kNone:
      break;
    case ConfStep::kExchanged:
      back = exchange(new_conf, conf) == 0 || rewritten();
      break;
    case ConfStep::kPlaced:
      back = platform::remove_file(conf);
      break;
    case ConfStep::kMovedAside:
      back = rename_errno(new_conf, conf) == 0 || rewritten();
      break;
  }
  if (!back) why += "; and " + conf + " could not be given its old content back, which is in " + new_conf;
  return false;
}

int run_restore(int argc, char** argv) {
  bool force = false;
  bool no_progress = false;
  CommandSpec spec{kRestoreCommand.name, kRestoreCommand.operands, kRestoreCommand.summary,
                   {{"force", 'f', "restore over a site that is there, keeping its data beside", &force},
                    {"no-progress", 0, "draw no progress bar, also on a terminal", &no_progress}},
                   2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  // A server site's backup: its office database as the server dumped it.
  if (is_server_backup(line.operands[0]))
    return restore_server_site(spec, line.operands[0], line.operands[1], force, !no_progress);
  SiteFiles backup(line.operands[0]);
  SiteFiles site(line.operands[1]);
  if (!backup.has_shared_database()) {
    print_error(spec, backup.holds_no_site() + ": it holds no backup");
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
  // Below the site folder nothing is followed or made through a link.
  const platform::SiteFolder site_folder(site.dir());
  std::string lock_file = site.dir() + "ruRuvi.lock";
  if (platform::is_locked_by_other(site_folder, lock_file)) {
    print_error(spec, "another maintenance program holds " + lock_file + "; nothing was restored");
    return 1;
  }
  platform::FileLock maintenance(site_folder, lock_file, lock_patience_ms());
  bool replacing = site.holds_anything();
  if (replacing && !force) {
    print_error(spec, site.dir() + " already holds a site; --force restores over it and keeps its data folder and "
                                   "ziriz.conf beside as *.replaced-N");
    return 1;
  }

  if (!maintenance.held()) {
    print_error(spec, "cannot take the maintenance lock " + lock_file + "; nothing was restored");
    return 1;
  }
  // A site has a Log folder; made (or found) before anything is replaced.
  if (!site_folder.make_folder(site_folder.child_path(site.dir(), "Log"))) {
    std::string link = site_folder.link_found().empty() ? std::string()
                                                        : " (a symbolic link stands there and is not followed)";
    print_error(spec, "cannot create the folder " + site.dir() + "Log" + link + "; nothing was restored");
    return 1;
  }

  std::string staging = unused_name_beside(site.dir() + "restore", "partial");
  try {
    copy_site(backup, staging, !no_progress);
  } catch (const std::exception& error) {
    std::string left = remove_partial(staging);
    print_error(spec, std::string(error.what()) + "; nothing was restored" + left);
    return 1;
  }

  std::string data = site.data().substr(0, site.data().size() - 1);
  std::string conf = site.dir() + "ziriz.conf";
  // An empty data folder of a site that is not there yet makes way.
  if (!replacing && platform::is_folder(data) && !platform::remove_folder(data)) {
    std::string left = remove_partial(staging);
    print_error(spec, "cannot remove the empty folder " + data + "; nothing was restored" + left);
    return 1;
  }
  bool had_data = false;
  ConfStep conf_step = ConfStep::kNone;
  std::string why;
  if (!swap_in(staging, data, conf, had_data, conf_step, why)) {
    if (!replacing) platform::make_folder(data);
    std::string left = remove_partial(staging);
    print_error(spec, why + "; nothing was restored" + left);
    return 1;
  }

  // The replaced data folder and ziriz.conf are kept beside.
  std::vector<std::string> problems;
  auto keep = [&](const std::string& held, const std::string& old) {
    std::string kept = unused_name_beside(old, "replaced");
    if (int e = rename_errno(held, kept)) {
      problems.push_back("the replaced " + old + " stays in " + held + " (" + std::strerror(e) + ")");
      return;
    }
    std::printf("kept %s as %s\n", old.c_str(), kept.c_str());
  };
  if (had_data) keep(staging + "/data", data);
  if (conf_step == ConfStep::kExchanged || conf_step == ConfStep::kMovedAside) keep(staging + "/ziriz.conf", conf);
  if (problems.empty() && !remove_tree(staging)) problems.push_back("the folder " + staging + " could not be removed");

  SiteFiles restored(site.dir());
  SiteReport report = check_site(restored);
  print_report(restored, report);
  std::printf("restored %s from %s\n", restored.dir().c_str(), backup.dir().c_str());
  for (const std::string& problem : problems) print_error(spec, "restored, but " + problem + ": move it by hand");
  if (!report.sound()) print_error(spec, "restored, but the check of " + restored.dir() + " found problems (above)");
  return report.sound() && problems.empty() ? 0 : 1;
}

}  // namespace

const CommandInfo kRestoreCommand = {
    "restore", "BACKUP DIR",
    "make the site in DIR from a backup; refuses a DIR that holds a site unless --force", run_restore};

}  // namespace ziriz::admin
