// Start and end of a request: dbOpen, nvSetModuleName, dbClose, and the
// maintenance test IsdbZirizExit.
#include "frame/data_location.h"
#include "debug/debug_area.h"
#include "frame/export.h"
#include "frame/family_cursor.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "ziriz.h"

using namespace ziriz;

extern "C" {

ZIRIZ_API int dbOpen(const char* user, const char* module) {
  return guarded(0, [&] {
    set_module_name(module);
    return ensure_data_location(user);
  });
}

ZIRIZ_API void nvSetModuleName(const char* user, const char* module) {
  guarded_void([&] {
    set_module_name(module);
    if (CDataLocation* location = data_location(); location != nullptr && user != nullptr)
      location->user_name = user;
  });
}

ZIRIZ_API int dbClose(void) {
  return guarded(0, [] {
    release_family_cursors();
    release_data_location();
    close_store();
    return detach_shared_area() ? 1 : 0;
  });
}

ZIRIZ_API void dbModuleStart(void) {}

// One entry, two names, as deployed programs know it.
ZIRIZ_API void dbClearDialup(void) __attribute__((alias("dbModuleStart")));

// The maintenance program announces itself by holding a lock on ruRuvi.lock in
// the library folder while it runs; the lock vanishes with its process.
ZIRIZ_API int IsdbZirizExit(void) {
  return guarded(1, [] {
    const std::string& folder = platform::library_folder();
    if (folder.empty()) return 1;
    if (!platform::is_file(folder + "ziriz.exe")) return 1;
    if (!platform::is_file(folder + "reDived.exe")) return 1;
    // The lock file is opened without following a link (a pipe or device
    // there is no lock either); the programs are only looked for.
    if (platform::is_locked_by_other(library_site(), folder + "ruRuvi.lock")) return 1;
    // A site whose hosts share a server's store is maintained from any of
    // them: its engine knows.
    if (!site_description().store().empty()) {
      store::OwnerStore* owners = site_owners();
      if (owners == nullptr || owners->maintenance_elsewhere()) return 1;
    }
    return 0;
  });
}

}  // extern "C"
