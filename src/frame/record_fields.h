// Copying between the fixed-width text fields of the caller records and the
// stored texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ziriz {

// Copies `text` into `field`, cut to the field's width minus one byte (a cut
// falls on a byte) and terminated.
template <std::size_t N>
void copy_to_field(char (&field)[N], std::string_view text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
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
