// The record store's engine of this process and of a site being provisioned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/site_description.h"
#include "store/engine.h"
#include "store/engines.h"
#include "store/maintenance.h"

namespace ziriz {

// The engine of the library's own site, made on first use from its site
// description (`Store`, the default engine when not given). Throws
// StoreError for an engine it does not know (logged once per process).
store::Engine& store_engine();

// What the library's site keeps of its owners (store_engine().owners());
// null while the site has no engine (no data folder, or an engine the
// library cannot make).
store::OwnerStore* site_owners();

// Closes every connection of the process's engine, if one was made (dbClose).
void close_store();

// Changes whenever the process's connections are closed (close_store) or its
// engine is made again for another site: what was learnt about a connection
// of an earlier generation no longer holds.
uint64_t store_generation();

// The owners with a folder in the site whose data folder is `data_folder`
// (ending in '/'): the folders of data/USER, then those of data/Board, each
// area in byte order of the names.
std::vector<std::string> owner_folders_in(const std::string& data_folder);

// Where the engine of the library's site keeps the database `name` (see
// Maintenance::where); empty while the site has no engine.
std::string database_where(const store::DatabaseName& name);

// What the site whose data folder is `data_folder` (ending in '/') and whose
// description is `description` tells its engine.
store::EngineSettings engine_settings(const std::string& data_folder, const SiteDescription& description);

// Why such a site has no engine this library can make: the engine or its
// connection given twice, or an unknown engine; empty when it has one.
std::string engine_problem(const SiteDescription& description);

// The engine and the maintenance of such a site: one factory for the library
// and the tools. Null for an engine it does not know.
std::unique_ptr<store::Engine> make_store_engine(const std::string& data_folder, const SiteDescription& description);
std::unique_ptr<store::Maintenance> make_store_maintenance(const std::string& data_folder,
                                                           const SiteDescription& description);

}  // namespace ziriz
