// The message text of dbGetErrorMsg, left by the bulletin-board operations.
#include "frame/error_message.h"

#include <cstring>

#include "ziriz.h"

namespace ziriz {
namespace {
char g_message[4096];  // empty at load
}

void set_error_message(const char* text) {
  std::strncpy(g_message, text != nullptr ? text : "", sizeof g_message - 1);
  g_message[sizeof g_message - 1] = '\0';
}

}  // namespace ziriz

extern "C" ZIRIZ_API const char* dbGetErrorMsg(void) { return ziriz::g_message; }
