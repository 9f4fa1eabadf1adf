// The shared debug area: the ring of debug lines in named shared memory.
#pragma once

namespace ziriz {

// Unmaps this process's view of the area and closes its handle. True exactly
// when an attached area's handle was closed successfully (dbClose's result).
bool detach_shared_area();

}  // namespace ziriz
