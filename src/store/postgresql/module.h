// The PostgreSQL engine is a module of its own (libziriz-postgresql.so),
// loaded by the library only for a site whose description names it, so that
// a request process of a SQLite site maps nothing of libpq. The module has
// one C entry point; the library and the module are built from the same
// sources by the same compiler, so the engine crosses it as the store's own
// interface.
#pragma once

#include <cstddef>

#include "store/engine.h"
#include "store/engines.h"
#include "store/maintenance.h"

namespace ziriz::store {

// The file name of the module, looked for beside the code that loads it.
inline constexpr const char* kPostgresqlModule = "libziriz-postgresql.so";
// The name of its entry point.
inline constexpr const char* kPostgresqlEntry = "ziriz_postgresql_engine";

// The entry point: the engine of the site described by `settings`, owned by
// the caller; null when it cannot be made, with why (no secret in it) in
// `why` (a caller's buffer of `why_size` bytes, ended by a NUL).
using PostgresqlEntry = Engine* (*)(const EngineSettings* settings, char* why, std::size_t why_size);

// Its maintenance entry point (the same arguments).
inline constexpr const char* kPostgresqlMaintenanceEntry = "ziriz_postgresql_maintenance";
using PostgresqlMaintenanceEntry = Maintenance* (*)(const EngineSettings* settings, char* why, std::size_t why_size);

// The module's maintenance, as load_postgresql_engine.
std::unique_ptr<Maintenance> load_postgresql_maintenance(const EngineSettings& settings, std::string& why);

// The module's engine, loaded on first use; null (with why in `why`) when the
// module is missing or refuses the settings.
std::unique_ptr<Engine> load_postgresql_engine(const EngineSettings& settings, std::string& why);

// The lock wait of the module's transactions (tests; 0: the engine's own),
// kept for a module loaded later.
void set_postgresql_lock_wait(int ms);
// The name of the module's entry point for it.
inline constexpr const char* kPostgresqlLockWaitEntry = "ziriz_postgresql_set_lock_timeout_for_testing";

// Where tests built against the library's objects find the module (their
// executable is not beside it). Not exported.
void set_postgresql_module_for_testing(const std::string& path);

}  // namespace ziriz::store
