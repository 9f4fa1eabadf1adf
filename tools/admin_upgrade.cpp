// ziriz-admin upgrade DIR: brings every database of a site to the library's
// schema now. The first request to open a database of an earlier schema
// would do it, holding the database's write lock while the new indexes are
// built (seconds for a large office), and other requests would wait.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "admin_commands.h"
#include "command_line.h"
#include "frame/owner_data.h"
#include "site_files.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

int run_upgrade(int argc, char** argv) {
  CommandSpec spec{kUpgradeCommand.name, kUpgradeCommand.operands, kUpgradeCommand.summary, {}, 1, 1};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  std::unique_ptr<store::Engine> engine = site.engine();
  if (!engine) {
    print_error(spec, "cannot read the site's ziriz.conf");
    return 1;
  }
  // On a site whose hosts share a server's store, every host's requests
  // stay away meanwhile (the office's maintenance lock; none elsewhere).
  std::unique_ptr<store::SiteLock> maintenance = engine->owners().lock_maintenance(lock_patience_ms());
  if (maintenance && !maintenance->held()) {
    print_error(spec, "cannot take the maintenance lock of " + site.dir() + " (another maintenance runs)");
    return 1;
  }
  std::vector<store::DatabaseName> names{store::DatabaseName::shared(), store::DatabaseName::personal_template()};
  for (const std::string& owner : engine->personal_owners()) names.push_back(store::DatabaseName::personal(owner));
  int opened = 0, failed = 0;
  for (const store::DatabaseName& name : names) {
    try {
      if (!engine->exists(name)) continue;
      engine->connect(name);  // a connection brings its file to the current schema
      engine->close(name);
      ++opened;
    } catch (const store::StoreError& error) {
      print_error(spec, site.shown(name) + ": " + error.what());
      ++failed;
    }
  }
  engine->close_all();
  std::printf("%s: %d databases at the current schema%s\n", site.dir().c_str(), opened,
              failed == 0 ? "" : (", " + std::to_string(failed) + " failed").c_str());
  return failed == 0 ? 0 : 1;
}

}  // namespace

const CommandInfo kUpgradeCommand = {
    "upgrade", "DIR",
    "bring every database of the site in DIR to this library's schema now, instead of at a request's first open",
    run_upgrade};

}  // namespace ziriz::admin
