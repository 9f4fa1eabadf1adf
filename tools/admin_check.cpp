// ziriz-admin check DIR: is the site sound?
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/owner_rename.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "site_check.h"

namespace ziriz::admin {
namespace {

// A write that a process stopped half-way leaves its temporary file behind.
// One older than this is no write in progress: a write takes milliseconds.
constexpr std::time_t kAbandonedAfterSeconds = 10 * 60;

// Removes the abandoned temporaries of the site's data; the files removed
// (and any that could not be), as report notes.
std::vector<std::string> remove_abandoned_temporaries(const SiteFiles& site) {
  std::vector<std::string> notes;
  std::unique_ptr<store::Maintenance> maintenance = site.maintenance();
  if (!maintenance) return notes;
  for (const store::Leftover& file : maintenance->remove_leftovers(kAbandonedAfterSeconds))
    notes.push_back((file.removed ? "removed the temporary file " : "cannot remove the temporary file ") +
                    site.shown(file.path) + " of an unfinished write");
  return notes;
}

int run_check(int argc, char** argv) {
  CommandSpec spec{kCheckCommand.name, kCheckCommand.operands, kCheckCommand.summary, {}, 1, 1};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  if (!platform::is_folder(site.data())) {
    print_error(spec, site.dir() + " holds no site: there is no data folder");
    return 1;
  }
  // A rename that a crash or a full disk interrupted is finished or rolled
  // back first, as the next request would.
  platform::set_library_folder(site.dir());
  store::RenameRecovery found = finish_owner_rename(RenameLockWait::kBounded);
  bool recovered = found != store::RenameRecovery::kFailed;
  std::vector<std::string> removed = remove_abandoned_temporaries(site);
  SiteReport report = check_site(site);
  report.notes.insert(report.notes.end(), removed.begin(), removed.end());
  if (found == store::RenameRecovery::kEnded) report.notes.push_back("an interrupted rename was finished or rolled back");
  if (!recovered) report.damage.push_back("an interrupted rename could not be finished (rename lock busy or the store failed)");
  print_report(site, report);
  return report.sound() ? 0 : 1;
}

}  // namespace

const CommandInfo kCheckCommand = {
    "check", "DIR",
    "check every database of the site in DIR against the schema, and the owners' folders against the users; "
    "exit 1 on damage",
    run_check};

}  // namespace ziriz::admin
