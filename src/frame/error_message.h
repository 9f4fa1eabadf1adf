// The one message text that dbGetErrorMsg returns.
#pragma once

namespace ziriz {

// Replaces the message text (cut to 4095 bytes).
void set_error_message(const char* text);

}  // namespace ziriz
