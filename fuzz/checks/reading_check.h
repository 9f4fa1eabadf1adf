// The normalisation of readings to their single-byte index form. An input is
// a split position (its first byte) and a Shift-JIS text (the rest). The
// form of a text:
// - is never longer than the text and holds no lead byte of a double-byte
//   character (every character of it is single-byte);
// - is its own form again, but for leading spaces, which are skipped;
// - is made character by character: the form of a text split at any
//   character boundary is the form of the head followed by that of the tail
//   (the tail's leading spaces kept unless the head was only spaces).
#pragma once

#include <string>
#include <string_view>

#include "address/reading.h"
#include "base/sjis.h"
#include "fuzz/checks/check.h"

namespace ziriz::fuzz {
namespace reading_detail {

inline std::string_view without_leading_spaces(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The form of `s` with its leading spaces kept: behind a letter that is its
// own form, nothing is leading.
inline std::string form_in_place(std::string_view s) { return normalize_reading("X" + std::string(s)).substr(1); }

}  // namespace reading_detail

inline void check_reading(const uint8_t* data, std::size_t size) {
  using namespace reading_detail;
  if (size == 0) return;
  const std::string_view text = as_text(data + 1, size - 1);
  const std::string form = normalize_reading(text);
  const std::string what = "normalize_reading(\"" + escaped(text) + "\") = \"" + escaped(form) + "\"";
  if (form.size() > text.size()) fail_check(what + " is longer than the text");
  for (unsigned char c : form)
    if (is_lead_byte(c)) fail_check(what + " holds a lead byte");
  if (normalize_reading(form) != without_leading_spaces(form)) fail_check(what + " is not its own form");

  // A split at the character boundary nearest to the first byte's share of the text.
  std::size_t want = text.empty() ? 0 : data[0] % (text.size() + 1), split = 0;
  while (split < want && split < text.size()) split += char_length(text, split);
  const std::string_view head = text.substr(0, split), tail = text.substr(split);
  const std::string joined = without_leading_spaces(head).empty() ? normalize_reading(tail)
                                                                    : normalize_reading(head) + form_in_place(tail);
  if (joined != form)
    fail_check(what + ", but split after " + std::to_string(split) + " bytes it is \"" + escaped(joined) + "\"");
}

}  // namespace ziriz::fuzz
