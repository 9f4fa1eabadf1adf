// Deployment settings: ziriz.conf in the library folder, lines "Key=Value".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ziriz {

// The value of `key` in ziriz.conf (text after the first '=', with a trailing CR
// removed), or nothing when the file or the key is missing. Lines starting with
// '#' or ';' are comments. The file is read again on every call.
std::optional<std::string> deployment_setting(std::string_view key);

}  // namespace ziriz
