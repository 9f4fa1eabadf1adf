#include "frame/error_log.h"
#include "frame/export.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "base/sjis.h"
#include "frame/data_location.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

// The most bytes of one field that a line keeps; the rest of a longer text
// (a refused statement of a caller, say) is left out and counted, so that no
// caller can make a line of any length.
constexpr std::size_t kFieldBytes = 1024;

// Appends a field of the line, cut to kFieldBytes between characters with the
// number of bytes left out, and with CR, LF and TAB made spaces, so that no
// text of a caller can end a line or shift the fields of the entry.
void append_field(std::string& line, const char* text) {
  if (text == nullptr) return;
  const std::string_view whole(text);
  const std::string_view kept = cut_at_char(whole, kFieldBytes);
  for (char c : kept) line.push_back((c == '\n' || c == '\r' || c == '\t') ? ' ' : c);
  if (kept.size() < whole.size()) {
    line += " [";
    line += std::to_string(whole.size() - kept.size());
    line += " bytes left out]";
  }
}

}  // namespace

void write_error_log(const char* log_name, const char* context, const char* message) {
  const std::string& folder = platform::library_folder();
  if (folder.empty()) return;
  // Relative to the library folder, never through a link: a link at Log/
  // or Log/Error.log (dangling or not) gets no line, here or anywhere.
  platform::SiteFolder site(folder);
  std::string log_folder = site.find_entry_nocase(folder, "Log");
  if (log_folder.empty()) return;
  std::string path = folder + log_folder + "/Error.log";

  platform::LocalTime now = platform::local_now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  const CDataLocation* location = data_location();
  std::string line = stamp;
  line += '\t';
  append_field(line, module_name().c_str());
  line += '\t';
  append_field(line, location != nullptr ? location->user_name.c_str() : "不明");
  line += '\t';
  append_field(line, log_name);
  line += '\t';
  append_field(line, context);
  append_field(line, message);
  line += '\n';
  site.append_to_file(path, line);
}

void log_store_error(const char* log_name, const char* context, const store::StoreError& error) {
  char number[24];
  std::snprintf(number, sizeof number, "(%d) ", static_cast<int>(error.number()));
  std::string message = number;
  message += error.description();
  write_error_log(log_name, context, message.c_str());
}

// Called from the catch handlers of `guarded`, which is noexcept: an exception leaving here would
// terminate the process.
void log_unexpected_failure(const char* what) noexcept {
  try {
    write_error_log("Library", "Unexpected Error:", what);
  } catch (...) {
  }
}

}  // namespace ziriz
