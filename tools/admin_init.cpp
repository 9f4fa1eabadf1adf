// ziriz-admin init DIR: provisions a site.
#include "admin_commands.h"
#include "command_line.h"
#include "frame/site.h"
#include "platform/files.h"
#include "site_files.h"
#include "store/engines.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

constexpr const char* kServerEngine = "postgresql";

// Why a site in `dir` on the server engine with `connection` is not
// provisioned (empty when it may be); `lines` receives the lines of its
// ziriz.conf naming the engine when that file is still to be written.
std::string check_server_site(const std::string& dir, const std::string& connection, std::string& lines) {
  if (connection.empty()) return "--store postgresql needs --connection STRING";
  for (char c : connection)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "the connection string holds a control character";
  const std::string folder = dir.empty() ? std::string("./") : dir.back() == '/' ? dir : dir + "/";
  const std::string conf = folder + "ziriz.conf";
  if (platform::is_file(conf)) {
    // Provisioning again what this site's description names is fine;
    // another engine or database is not this init's to change.
    SiteDescription description = read_site_description(folder);
    if (description.store() != kServerEngine || description.store_connection() != connection)
      return conf + " names another record store: init leaves it as it is";
    return {};
  }
  std::string why;
  store::EngineSettings settings;
  settings.engine = kServerEngine;
  settings.connection = connection;
  settings.report = [&why](const std::string& message) { why = message; };
  std::unique_ptr<store::Engine> engine = store::make_engine(settings);
  if (!engine) return why.empty() ? std::string("the PostgreSQL engine cannot be made") : why;
  try {
    if (engine->exists(store::DatabaseName::shared()))
      return "the database already holds an office: init provisions an empty database only";
  } catch (const store::StoreError& error) {
    return std::string("cannot reach the office database: ") + error.description();
  }
  lines = "Store=" + std::string(kServerEngine) + "\nStoreConnection=" + connection + "\n";
  return {};
}

int run_init(int argc, char** argv) {
  std::string store_name, connection;
  CommandSpec spec{kInitCommand.name, kInitCommand.operands, kInitCommand.summary, {}, 1, 1,
                   {{"store", "ENGINE", "the record store's engine: the default (files beside the library) or postgresql", &store_name},
                    {"connection", "STRING",
                     "the office database's libpq connection string (postgresql; a password goes into a pgpass file)",
                     &connection}}};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  if (!store::knows_engine(store_name)) {
    print_error(spec, "unknown record store '" + store_name + "'");
    return 2;
  }
  if (store_name != kServerEngine && !connection.empty()) {
    print_error(spec, "--connection is for --store postgresql");
    return 2;
  }
  std::string engine_lines;
  if (store_name == kServerEngine) {
    std::string refused = check_server_site(line.operands[0], connection, engine_lines);
    if (!refused.empty()) {
      print_error(spec, refused);
      return 1;
    }
  }
  // The databases made by this run are checked: a write that failed while
  // one was built can leave it incomplete under its name, and a later init
  // would never touch it again. Such a database is removed, so that running
  // init again makes it anew.
  const std::vector<store::DatabaseName> names{store::DatabaseName::shared(), store::DatabaseName::personal_template()};
  std::vector<bool> existed;
  if (std::unique_ptr<store::Maintenance> before = SiteFiles(line.operands[0]).maintenance())
    for (const auto& name : names) existed.push_back(before->exists(name));
  std::string problem = provision_site(line.operands[0], engine_lines);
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
