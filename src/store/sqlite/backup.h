// Online copies of database files with SQLite's backup interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace ziriz::store::sqlite {

// Copies the database file `from` to the new file `to` (which must not exist)
// page by page, with what `from`'s write-ahead log holds, as the snapshot of
// one read transaction: other processes go on writing `from` meanwhile, and
// the copy is the database as it was when the copy began. The copy has the
// journal mode of `from` (it is in the file's header: WAL for the databases
// of a site) and the mode bits of `from`, at most 0660. `progress` (may be empty) is told the
// bytes done of the total after every step. Throws StoreError; a partly
// written `to` is removed.
void backup_database_file(const std::string& from, const std::string& to,
                          const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);
// The same for `from` below the folder `from_site` and `to` below `to_site`:
// no link on the way to either is followed.
void backup_database_file(const platform::SiteFolder& from_site, const std::string& from,
                          const platform::SiteFolder& to_site, const std::string& to,
                          const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

}  // namespace ziriz::store::sqlite
