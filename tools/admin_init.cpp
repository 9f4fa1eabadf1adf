// ziriz-admin init DIR: provisions a site.
#include "admin_commands.h"
#include "command_line.h"
#include "frame/site.h"
#include "site_files.h"

namespace ziriz::admin {
namespace {

int run_init(int argc, char** argv) {
  CommandSpec spec{kInitCommand.name, kInitCommand.operands, kInitCommand.summary, {}, 1, 1};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  // The databases made by this run are checked: a write that failed while
  // one was built can leave it incomplete under its name, and a later init
  // would never touch it again. Such a database is removed, so that running
  // init again makes it anew.
  const std::vector<store::DatabaseName> names{store::DatabaseName::shared(), store::DatabaseName::personal_template()};
  std::vector<bool> existed;
  if (std::unique_ptr<store::Maintenance> before = SiteFiles(line.operands[0]).maintenance())
    for (const auto& name : names) existed.push_back(before->exists(name));
  std::string problem = provision_site(line.operands[0]);
  SiteFiles site(line.operands[0]);
  std::unique_ptr<store::Maintenance> maintenance = site.maintenance();
  std::unique_ptr<store::Engine> engine = site.engine();
  for (std::size_t i = 0; i < names.size() && i < existed.size() && maintenance && engine; ++i) {
    if (existed[i] || !maintenance->exists(names[i])) continue;
    std::vector<std::string> findings = maintenance->check(names[i]);
    if (findings.empty()) continue;
    engine->remove(names[i]);
    problem += (problem.empty() ? "" : "; ") + site.shown(names[i]) + " was not made whole (" + findings.front() +
               ") and is removed: run init again";
  }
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
