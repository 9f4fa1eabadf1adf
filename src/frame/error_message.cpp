// The message text of dbGetErrorMsg, left by the bulletin-board operations.
#include "frame/error_message.h"

#include "frame/record_fields.h"

#include "ziriz.h"

namespace ziriz {
namespace {
char g_message[4096];  // empty at load
}

void set_error_message(const char* text) {
  copy_to_field(g_message, arg_text(text));
}

}  // namespace ziriz

extern "C" ZIRIZ_API const char* dbGetErrorMsg(void) { return ziriz::g_message; }
