#include "utilities/user_ini.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/owner_data.h"
#include "frame/record_fields.h"
#include "frame/store_engine.h"
#include "frame/export.h"
#include "platform/ini_file.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr std::string_view kSection = "ziriz";

}  // namespace

std::optional<std::string> read_user_ini(std::string_view owner, std::string_view key) {
  store::OwnerStore* owners = site_owners();
  if (owners == nullptr || !is_valid_owner_name(owner)) return std::nullopt;
  std::optional<std::string> text = owners->read_settings(owner);
  if (!text) return std::nullopt;
  auto value = platform::ini_value(*text, kSection, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool write_user_ini(std::string_view owner, std::string_view key, std::string_view value) {
  if (!is_valid_owner_name(owner) || !platform::is_valid_ini_name(key) || !platform::is_valid_ini_value(value))
    return false;
  store::OwnerStore* owners = site_owners();
  if (owners == nullptr) return false;
  owners->prepare_settings(owner);
  // Read, change and write back as one unit: writers of other keys of the
  // same settings lose nothing, and a rename never moves them mid-write.
  SettingsLock lock;
  if (!lock.held()) {
    write_error_log("Settings", "Write Error:", "the settings files stayed locked by another process");
    return false;
  }
  // Nothing is followed or written through a link in place of the folders
  // or the file: the write fails and says where the link stands.
  bool unreadable = false;
  std::optional<std::string> old = owners->read_settings(owner, &unreadable);
  if (unreadable) {
    // There but unreadable, or a link: rewriting it would lose its content.
    log_owner_failure(*owners, "Settings", "Write Error:");
    return false;
  }
  std::optional<std::string> text = platform::with_ini_value(old.value_or(""), kSection, key, value);
  if (text && owners->write_settings(owner, *text)) return true;
  log_owner_failure(*owners, "Settings", "Write Error:");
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
