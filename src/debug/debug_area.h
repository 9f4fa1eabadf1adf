// The shared debug area: the ring of debug lines in named shared memory that
// every request process writes and a viewer collects.
#pragma once

#include <string>

#include "debug/debug_area_layout.h"

namespace ziriz {

// This process's view of the area, attaching (and creating and initialising
// the area when no process has) on first use; nullptr when the system refuses
// the shared memory. The header and ring may only be touched while holding
// the area's lock, which the exported functions take.
debug_area::Layout* attach_shared_area();

// Why the last attach found no area (the system refused the shared memory, or
// the area or its lock belongs to another account or is not mode 0600: such
// an area is never used); empty when the last attach succeeded.
std::string shared_area_refusal();

// Unmaps this process's view of the area and closes its handle, forgetting
// both. The handle is the area's shm descriptor, open from the first attach
// (also when mapping then failed) until here. True exactly when such a handle
// was closed successfully (dbClose's result); false when none was open.
// The area itself stays for the next attach of any process.
bool detach_shared_area();

// Removes the area and its lock object by name. Processes that have them
// mapped keep using them until they detach; the next attach anywhere creates
// a fresh area. True when neither name exists afterwards.
bool remove_shared_area();

// Name of the companion object that holds the area's lock.
std::string shared_area_lock_name();

// Makes this process use the area `name` (a shm name, "/" + text) instead of
// the deployment's, starting over as if the library had just been loaded: the
// current area is detached and the pending text emptied. Not exported: for
// tests, and for ziriz-admin when a test points it at its own area.
void set_shared_area_name_for_testing(const std::string& name);

}  // namespace ziriz
