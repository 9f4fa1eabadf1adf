// The ErrorLog: Log/Error.log in the library folder, one line per failure.
#pragma once

namespace ziriz {

namespace store { class StoreError; }

// Appends "date time<TAB>module<TAB>user<TAB>log name<TAB>context message" as
// one write to the ErrorLog; dropped silently when the file cannot be written
// (no Log folder: it is never created here). Line breaks and tabs inside the
// fields become spaces, so a line is always one entry, and each field keeps at
// most 1,024 bytes (cut between characters, followed by " [N bytes left
// out]"), so a line stays short whatever a caller passed.
void write_error_log(const char* log_name, const char* context, const char* message);

// write_error_log with the message "(number) description" of a store failure.
void log_store_error(const char* log_name, const char* context, const store::StoreError& error);

}  // namespace ziriz
