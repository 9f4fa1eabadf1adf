// The record store's engine of this process and of a site being provisioned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/engine.h"

namespace ziriz {

// The engine of the library's own site, made on first use from the setting
// `Store` of ziriz.conf ("sqlite", the default and only engine for now).
// Throws StoreError for an engine it does not know (logged once per process).
store::Engine& store_engine();

// Closes every connection of the process's engine, if one was made (dbClose).
void close_store();

// Changes whenever the process's connections are closed (close_store) or its
// engine is made again for another site: what was learnt about a connection
// of an earlier generation no longer holds.
uint64_t store_generation();

// The file of a database in the site whose data folder is `data_folder`
// (ending in '/'), for engines that keep files; empty for a refused owner.
std::string site_database_file(const std::string& data_folder, const store::DatabaseName& name);

// An engine for the site whose data folder is `data_folder` (ending in '/'),
// of the kind named by `choice`; null for a kind it does not know.
std::unique_ptr<store::Engine> make_store_engine(const std::string& data_folder, const std::string& choice);

}  // namespace ziriz
