// Ini files. An input holds a file's content, a section, a key, a value and a
// second key, cut at its first four NUL bytes:
// - reading any key of any file works;
// - a write is accepted exactly when the names and the value are valid, and a
//   refused write leaves the file as it was;
// - an accepted value reads back, without the spaces and tabs around it
//   (which are never part of a value) and cut to kMaxIniValueBytes;
// - the second key of the same section keeps its value, unless it names the
//   written key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "base/sjis.h"
#include "fuzz/checks/check.h"

namespace ziriz::fuzz {
namespace ini_detail {

inline std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

inline bool same_name(std::string_view a, std::string_view b) {
  std::string fa, fb;
  fold_text(trimmed(a), fa);
  fold_text(trimmed(b), fb);
  return fa == fb;
}

inline std::string shown(const std::optional<std::string>& v) { return v ? "\"" + escaped(*v) + "\"" : "nothing"; }

}  // namespace ini_detail

// Works on the file fuzz.ini in `folder` (ending in '/').
inline void check_ini(const std::string& folder, const uint8_t* data, std::size_t size) {
  using namespace ini_detail;
  const auto f = nul_fields(as_text(data, size), 5);
  const std::string_view content = f[0], section = f[1], key = f[2], value = f[3], other_key = f[4];
  const std::string path = folder + "fuzz.ini";
  if (!platform::replace_file(path, content)) fail_check("cannot write " + path);
  const std::string what = "[" + escaped(section) + "] " + escaped(key) + "=" + escaped(value) + " in \"" +
                           escaped(content) + "\"";

  platform::read_ini_value(path, key, section);  // names in the wrong places: any answer will do
  const auto other_before = platform::read_ini_value(path, section, other_key);
  const bool valid = platform::is_valid_ini_name(section) && platform::is_valid_ini_name(key) &&
                     platform::is_valid_ini_value(value);
  const bool written = platform::write_ini_value(path, section, key, value);
  if (written != valid) fail_check(std::string(written ? "accepted " : "refused ") + what);
  if (!written) {
    if (platform::read_file(path) != std::string(content)) fail_check("a refused write changed the file: " + what);
    return;
  }
  const auto read = platform::read_ini_value(path, section, key);
  const std::string expected(trimmed(value).substr(0, platform::kMaxIniValueBytes));
  if (read != expected) fail_check("wrote " + what + ", read " + shown(read));
  const auto other_after = platform::read_ini_value(path, section, other_key);
  if (!same_name(other_key, key) && other_after != other_before)
    fail_check("writing " + what + " changed " + escaped(other_key) + " from " + shown(other_before) + " to " +
               shown(other_after));
}

}  // namespace ziriz::fuzz
