// strnjcpy and dbCheckUserID, as a request program calls them. An input is a
// size n (its first two bytes: -2 to 509) and a source text (the rest, up to a
// NUL byte). strnjcpy copies into exactly n bytes followed by a guard:
// - it writes nothing for n <= 0 and never anything past the n bytes;
// - its result is the number of bytes copied, and a NUL follows them;
// - a source shorter than n is copied whole; a longer one is cut after the
//   last whole character that fits in n - 1 bytes, never inside a
//   double-byte character.
// dbCheckUserID refuses exactly the texts with one of \ / : , ; * ? " < > | @
// as a character of its own (not as the second byte of a double-byte one).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/sjis.h"
#include "fuzz/checks/check.h"
#include "ziriz.h"

namespace ziriz::fuzz {
namespace text_copy_detail {

constexpr std::size_t kGuardBytes = 32;
constexpr char kUntouched = static_cast<char>(0xA5);

// Length of the character at s[i] of a C string: a lead byte takes the byte
// after it unless that is the terminator.
inline std::size_t c_char_length(const char* s, std::size_t i) {
  return is_lead_byte(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0' ? 2 : 1;
}

inline void check_strnjcpy(const char* src, int32_t n) {
  const std::size_t room = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::unique_ptr<char[]> dst(new char[room + kGuardBytes]);
  std::memset(dst.get(), kUntouched, room + kGuardBytes);
  const int copied = strnjcpy(dst.get(), src, n);
  const std::string what = "strnjcpy(" + std::to_string(n) + ", \"" + escaped(src) + "\")";
  for (std::size_t i = room; i < room + kGuardBytes; ++i)
    if (dst[i] != kUntouched) fail_check(what + " wrote past its size");
  if (n <= 0) {
    if (copied != 0) fail_check(what + " copied into no room");
    return;
  }
  if (copied < 0 || static_cast<std::size_t>(copied) >= room) fail_check(what + " returned " + std::to_string(copied));
  const std::size_t r = static_cast<std::size_t>(copied);
  if (dst[r] != '\0' || std::memcmp(dst.get(), src, r) != 0) fail_check(what + " did not copy its result's bytes");
  const std::size_t length = strnlen(src, room);
  if (length < room) {
    if (r != length) fail_check(what + " cut a source that fits");
    return;
  }
  std::size_t boundary = 0;
  while (boundary < r) boundary += c_char_length(src, boundary);
  if (boundary != r) fail_check(what + " split a double-byte character");
  if (r + c_char_length(src, r) <= room - 1) fail_check(what + " left out a character that fits");
}

inline void check_user_id(const char* text) {
  bool refused = false;
  for (std::size_t i = 0; text[i] != '\0'; i += c_char_length(text, i))
    if (c_char_length(text, i) == 1 && std::strchr("\\/:,;*?\"<>|@", text[i]) != nullptr) refused = true;
  if (dbCheckUserID(text) != (refused ? 0 : 1)) fail_check("dbCheckUserID wrong for \"" + escaped(text) + "\"");
}

}  // namespace text_copy_detail

inline void check_text_copy(const uint8_t* data, std::size_t size) {
  using namespace text_copy_detail;
  int32_t n = -2;
  if (size >= 2) {
    n = static_cast<int32_t>(data[0] | ((data[1] & 1) << 8)) - 2;
    data += 2;
    size -= 2;
  }
  // A buffer of exactly the text and its terminator: a read past it is caught.
  const std::string_view text = as_text(data, size);
  const std::size_t length = std::min(text.find('\0'), text.size());
  std::unique_ptr<char[]> src(new char[length + 1]);
  std::memcpy(src.get(), text.data(), length);
  src[length] = '\0';
  check_strnjcpy(src.get(), n);
  check_user_id(src.get());
}

}  // namespace ziriz::fuzz
