// Shift-JIS (code page 932) character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ziriz {

// True for the first byte of a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool is_lead_byte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Length in bytes of the character that starts at s[i]: 2 for a lead byte that
// has a byte after it, else 1.
constexpr std::size_t char_length(std::string_view s, std::size_t i) {
  return (is_lead_byte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// The longest prefix of s of at most n bytes that does not split a character.
constexpr std::string_view cut_at_char(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = char_length(s, i);
    if (i + len > n) break;
    i += len;
  }
  return s.substr(0, i);
}

// The text fold, the one rule of the record store's text comparison: the
// ASCII letters a-z of single-byte characters become A-Z; the bytes of
// double-byte characters are kept. Two texts are equal for the record store
// exactly when their folds are equal, and ordered as their folds' bytes.
// Walks a text byte by byte, knowing whether each byte is the trail byte of
// a double-byte character, and yields each byte of the fold.
class FoldedBytes {
 public:
  explicit FoldedBytes(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  unsigned char next() {
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    bool single = !in_trail_;
    in_trail_ = single && is_lead_byte(c) && i_ + 1 < s_.size();
    ++i_;
    if (single && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  bool in_trail_ = false;  // the next byte completes a double-byte character
};

// The fold of `s` (see FoldedBytes) into `out`.
inline void fold_text(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (FoldedBytes x(s); !x.done();) out.push_back(static_cast<char>(x.next()));
}

// Position of the first occurrence of `needle` in `hay` that starts on a
// character boundary, or npos.
inline std::size_t find_on_boundary(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); i += char_length(hay, i)) {
    if (hay.compare(i, needle.size(), needle) == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace ziriz
