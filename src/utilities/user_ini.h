// The settings file of one owner: user.ini in the owner's folder beside its
// PersonalDatabase (data/USER/<user>/ or data/Board/<board>/), section "ziriz".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ziriz {

// The value of `key` in the owner's user.ini, cut to 4095 bytes; nothing when
// the owner name is refused, or the file, the key or a value is missing (an
// empty value counts as missing).
std::optional<std::string> read_user_ini(std::string_view owner, std::string_view key);

// Writes `key` = `value` into the owner's user.ini, creating the file, and for
// a user the folders data/, data/USER/ and the user's folder; a board's folder
// is created only inside an existing data/Board/. False when the owner name is
// refused, the key could change other lines of the file ('=', '[', ']' or a
// line break), the value holds a line break, or the file cannot be written;
// a refused write creates nothing.
bool write_user_ini(std::string_view owner, std::string_view key, std::string_view value);

}  // namespace ziriz
