// The engines this library is built with, by the name a site description
// gives them: SQLite, the default.
#include "store/engines.h"

#include "store/postgresql/module.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/engine.h"
#include "store/sqlite/maintenance.h"
#include "store/sqlite/owner_files.h"

namespace ziriz::store {
namespace {

constexpr std::string_view kSqlite = "sqlite";
constexpr std::string_view kPostgresql = "postgresql";

bool is_sqlite(std::string_view engine) { return engine.empty() || engine == kSqlite; }

}  // namespace

bool knows_engine(std::string_view engine) { return is_sqlite(engine) || engine == kPostgresql; }

std::unique_ptr<Engine> make_engine(const EngineSettings& settings) {
  if (settings.engine == kPostgresql) {
    // A module of its own, loaded only here: a SQLite site never maps it.
    std::string why;
    std::unique_ptr<Engine> engine = load_postgresql_engine(settings, why);
    if (!engine && settings.report) settings.report(why);
    return engine;
  }
  if (!is_sqlite(settings.engine)) return nullptr;
  return sqlite::make_engine(settings.root, sqlite::site_files(settings.folder_of), settings.owner_folders, settings.report,
                             sqlite::make_owner_files(settings));
}

std::unique_ptr<Maintenance> make_maintenance(const EngineSettings& settings) {
  if (settings.engine == kPostgresql) {
    std::string why;
    std::unique_ptr<Maintenance> maintenance = load_postgresql_maintenance(settings, why);
    if (!maintenance && settings.report) settings.report(why);
    return maintenance;
  }
  if (!is_sqlite(settings.engine)) return nullptr;
  return sqlite::make_maintenance(settings.root, sqlite::site_files(settings.folder_of), settings.owner_folders);
}

void set_lock_wait_for_testing(int ms) {
  sqlite::set_busy_timeout_for_testing(ms > 0 ? ms : sqlite::kBusyTimeoutMs);
  set_postgresql_lock_wait(ms);
}

}  // namespace ziriz::store
