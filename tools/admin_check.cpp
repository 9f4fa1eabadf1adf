// ziriz-admin check DIR: is the site sound?
#include "admin_commands.h"
#include "command_line.h"
#include "platform/files.h"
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
  SiteReport report = check_site(site);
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
