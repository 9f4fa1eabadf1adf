// Placeholder until the shared debug area lands: the area is unavailable.
#include "frame/debug_area.h"

#include "ziriz.h"

namespace ziriz {
bool detach_shared_area() { return false; }
}  // namespace ziriz

extern "C" {
ZIRIZ_API int dbDebugString(const char*) { return 0; }
ZIRIZ_API int dbGetDebugLog(char*, int32_t) { return 0; }
ZIRIZ_API int dbSetDialupWnd(int32_t) { return 0; }
}
