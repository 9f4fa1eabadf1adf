// The SQLite engine's maintenance of a site: one file per database.
#pragma once

#include <memory>

#include "store/maintenance.h"
#include "store/sqlite/engine.h"

namespace ziriz::store::sqlite {

// Maintenance of the databases that `locate` finds (the same locator as the
// site's engine). The locator's folders must exist for a copy into it.
std::unique_ptr<Maintenance> make_maintenance(FileLocator locate, OwnerFolders owners = nullptr);

}  // namespace ziriz::store::sqlite
