// The SQLite engine's maintenance of a site: one file per database.
#pragma once

#include <memory>

#include "store/maintenance.h"
#include "store/sqlite/engine.h"

namespace ziriz::store::sqlite {

// Maintenance of the databases that `locate` finds below the folder `root`
// (the same as the site's engine): no link below `root` is followed, and a
// link where a database belongs is a finding of the check. The locator's
// folders must exist for a copy into it.
std::unique_ptr<Maintenance> make_maintenance(std::string root, FileLocator locate, OwnerFolders owners = nullptr);

}  // namespace ziriz::store::sqlite
