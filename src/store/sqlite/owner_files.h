// A SQLite site's owner data beside the databases: files of the site's
// folders. An owner's settings are user.ini in its folder; the rename record
// and the lock files are in the data folder.
#pragma once

#include <memory>

#include "store/engines.h"
#include "store/owner_store.h"

namespace ziriz::store::sqlite {

// The file of an owner's settings in its folder (found in any ASCII case).
inline constexpr const char* kSettingsFile = "user.ini";

std::unique_ptr<OwnerStore> make_owner_files(const EngineSettings& settings);

}  // namespace ziriz::store::sqlite
