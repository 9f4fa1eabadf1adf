// Deployment settings: ziriz.conf in the library folder, lines "Key=Value".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ziriz {

// The value of `key` in the site description (frame/site_description.h), or
// nothing when the file or the key is missing, or the key is given twice.
std::optional<std::string> deployment_setting(std::string_view key);

}  // namespace ziriz
