#include "utilities/user_ini.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/owner_data.h"
#include "frame/record_fields.h"
#include "frame/export.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr std::string_view kSection = "ziriz";

// The owner's user.ini in its folder (ending in '/').
std::string user_ini_path(const platform::SiteFolder& site, const std::string& folder) {
  return site.child_path(folder, "user.ini");
}

// The folder that `folder` (ending in '/') sits in, ending in '/'.
std::string parent_of(const std::string& folder) {
  return folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
}

}  // namespace

std::optional<std::string> read_user_ini(std::string_view owner, std::string_view key) {
  const std::string folder = owner_folder(owner);
  if (folder.empty()) return std::nullopt;
  platform::SiteFolder site = data_site();
  auto text = site.read_file(user_ini_path(site, folder));
  if (!text) return std::nullopt;
  auto value = platform::ini_value(*text, kSection, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool write_user_ini(std::string_view owner, std::string_view key, std::string_view value) {
  const std::string folder = owner_folder(owner);
  if (folder.empty() || !platform::is_valid_ini_name(key) || !platform::is_valid_ini_value(value))
    return false;
  // A valid owner name holds a backslash only in the board prefix.
  const bool board = owner.starts_with('\\');
  // A user's folders are made as needed; a board's folder only inside an
  // existing data/Board: without it this fails, and so does the write.
  // (The data folder itself may be a link: it is made only where nothing is.)
  if (!board) library_site().make_folder(data_folder());
  platform::SiteFolder site = data_site();
  if (!board) site.make_folder(parent_of(folder));
  // Read, change and write back as one unit: writers of other keys of the
  // same file lose nothing, and a rename never moves the file mid-write.
  SettingsLock lock;
  if (!lock.held()) {
    write_error_log("Settings", "Write Error:", "the settings files stayed locked by another process");
    return false;
  }
  // Nothing is followed or written through a link in place of the folders
  // or the file: the write fails and says where the link stands.
  site.make_folder(folder);
  const std::string path = user_ini_path(site, folder);
  std::string old;
  if (auto text = site.read_file(path)) {
    old = std::move(*text);
  } else if (site.kind(path) != platform::EntryKind::kMissing) {
    // There but unreadable, or a link: rewriting it would lose its content.
    log_link_found(site, "Settings", "Write Error:");
    return false;
  }
  std::optional<std::string> text = platform::with_ini_value(old, kSection, key, value);
  if (text && site.replace_file(path, *text, 0660)) return true;
  log_link_found(site, "Settings", "Write Error:");
  return false;
}

}  // namespace ziriz

using namespace ziriz;

extern "C" {

ZIRIZ_API const char* get_user_info(const char* owner, const char* key) {
  static char value_buffer[4096];  // the last value returned; overwritten by each call
  return guarded<const char*>(nullptr, [&]() -> const char* {
    if (owner == nullptr || key == nullptr) return nullptr;
    const auto value = read_user_ini(owner, key);
    if (!value) return nullptr;
    copy_to_field(value_buffer, *value);
    return value_buffer;
  });
}

ZIRIZ_API int set_user_info(const char* owner, const char* key, const char* value) {
  return guarded(0, [&] {
    if (owner == nullptr || key == nullptr || value == nullptr) return 0;
    return write_user_ini(owner, key, value) ? 1 : 0;
  });
}

ZIRIZ_API int set_user_ninfo(const char* owner, const char* key, int32_t value) {
  return guarded(0, [&] {
    if (owner == nullptr || key == nullptr) return 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return write_user_ini(owner, key, text) ? 1 : 0;
  });
}

}  // extern "C"
