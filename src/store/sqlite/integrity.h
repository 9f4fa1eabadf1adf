// Checking a database file against the schema catalogue.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "store/schema.h"

namespace ziriz::store::sqlite {

// What is wrong with the database file at `path`, which should hold the
// tables of `kind` (see store::Maintenance::check): SQLite's integrity check,
// then every table, column, kind and index against the catalogue, the Version
// row and the write-ahead journal mode. Empty when the file is sound.
std::vector<std::string> check_database_file(const std::string& path, DatabaseKind kind);
// The same for a file below the folder `site`, no link on the way followed
// (a link there is a finding).
std::vector<std::string> check_database_file(const platform::SiteFolder& site, const std::string& path,
                                             DatabaseKind kind);

}  // namespace ziriz::store::sqlite
