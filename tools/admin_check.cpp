// ziriz-admin check DIR: is the site sound?
#include "admin_commands.h"
#include "command_line.h"
#include "frame/owner_rename.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "site_check.h"

namespace ziriz::admin {
namespace {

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
  bool interrupted = platform::is_file(site.data() + ".rename.intent");
  bool recovered = recover_owner_rename(RenameLockWait::kBounded);
  SiteReport report = check_site(site);
  if (interrupted && recovered) report.notes.push_back("an interrupted rename was finished or rolled back");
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
