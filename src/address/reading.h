// Readings of address entries in their single-byte index form: hiragana and
// full-width katakana as half-width katakana, full-width letters, digits and signs as ASCII, and
// nothing of what has no single-byte form.
#pragma once

#include <string>
#include <string_view>

namespace ziriz {

// The single-byte form of a Shift-JIS reading: leading ASCII spaces skipped,
// single-byte characters kept, each double-byte character replaced by its
// entry in the kana table or dropped, a lead byte without its second byte
// dropped. Never longer than `text`.
std::string normalize_reading(std::string_view text);

}  // namespace ziriz
