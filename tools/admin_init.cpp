// ziriz-admin init DIR: provisions a site.
#include "admin_commands.h"
#include "command_line.h"
#include "frame/site.h"

namespace ziriz::admin {
namespace {

int run_init(int argc, char** argv) {
  CommandSpec spec{kInitCommand.name, kInitCommand.operands, kInitCommand.summary, {}, 1, 1};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  std::string problem = provision_site(line.operands[0]);
  if (!problem.empty()) {
    print_error(spec, problem);
    return 1;
  }
  return 0;
}

}  // namespace

const CommandInfo kInitCommand = {
    "init", "DIR",
    "provision a site in DIR: the databases, the owner folders, Log and ziriz.conf (nothing that exists is touched)",
    run_init};

}  // namespace ziriz::admin
