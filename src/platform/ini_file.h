// Private-profile (ini) files: "[section]" lines followed by "key=value" lines.
// Section and key names match without regard to the case of ASCII letters
// (the bytes of double-byte characters exactly); spaces and tabs around
// names and values are not part of them; lines starting with ';' are comments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ziriz::platform {

// The longest value a read returns; longer values are cut to this many bytes.
inline constexpr std::size_t kMaxIniValueBytes = 4095;

// True when `name` can be a section or key name without changing how the
// rest of the file reads: not blank, no '=', CR, LF or NUL byte, no '[' or ']'
// outside a double-byte character, not starting with ';' and not ending in a
// lead byte without its second byte.
bool is_valid_ini_name(std::string_view name);

// True when `value` can be written on one line: no CR, LF or NUL byte.
bool is_valid_ini_value(std::string_view value);

// The value of `key` in the first section named `section` of the file at
// `path`, cut to kMaxIniValueBytes; nothing when the file, the section or the
// key is missing.
std::optional<std::string> read_ini_value(const std::string& path, std::string_view section,
                                          std::string_view key);

// Sets `key` = `value` in `section` of the file at `path`, creating the file
// and the section when missing and keeping every other line as it was. The
// new content replaces the old in one rename, so a reader or a crash never
// sees a torn file. False when a name or the value is not valid (nothing is
// written then) or the file cannot be written.
bool write_ini_value(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view value);

// The same two on the content of a file, for callers that read and write it
// themselves (an owner store, through a SiteFolder): the value as read_ini_value finds it,
// and the content with `key` = `value` set as write_ini_value writes it
// (nothing when a name or the value is not valid).
std::optional<std::string> ini_value(std::string_view text, std::string_view section, std::string_view key);
std::optional<std::string> with_ini_value(std::string_view text, std::string_view section, std::string_view key,
                                          std::string_view value);

}  // namespace ziriz::platform
