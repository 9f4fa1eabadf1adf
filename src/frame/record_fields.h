// Copying between the fixed-width text fields of the caller records and the
// stored texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/sjis.h"

namespace ziriz {

// Copies `text` into the caller's buffer of `width` bytes (width >= 1), cut to
// the whole characters that fit in width - 1 bytes and terminated. A stored
// text may be longer than its column (another program may have written it),
// so the buffer's width, never the text's length, bounds the copy.
inline void copy_to_buffer(char* buffer, std::size_t width, std::string_view text) {
  const std::string_view cut = cut_at_char(text, width - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

// The width of the name buffers that the listing Gets (folders, boards,
// facilities, destinations, address groups) and dbIsMail fill.
inline constexpr std::size_t kNameBufferBytes = 256;

// Copies `text` into `field`, cut on a character boundary to at most the
// field's width minus one byte, and terminated.
template <std::size_t N>
void copy_to_field(char (&field)[N], std::string_view text) {
  copy_to_buffer(field, N, text);
}

// The text of a caller's field: up to its terminator, and never past the
// field's end when the caller left it unterminated.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

// A caller's text argument; NULL reads as empty.
inline std::string_view arg_text(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace ziriz
