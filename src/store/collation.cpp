#include "store/collation.h"

#include "base/sjis.h"

namespace ziriz::store {
namespace {

std::string with_letters(std::string_view s, bool upper) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += char_length(out, i)) {
    char& c = out[i];
    if (char_length(out, i) != 1) continue;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

int compare_text(std::string_view a, std::string_view b) {
  FoldedBytes x(a), y(b);
  while (!x.done() && !y.done()) {
    unsigned char p = x.next(), q = y.next();
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.done() && y.done()) return 0;
  return x.done() ? -1 : 1;
}

std::string fold_text(std::string_view s) {
  std::string out;
  ziriz::fold_text(s, out);
  return out;
}

std::string lowest_equal_text(std::string_view s) { return with_letters(s, true); }
std::string highest_equal_text(std::string_view s) { return with_letters(s, false); }

std::string byte_bound_above(std::string_view s) {
  // A text at or before `s` agrees with the highest spelling of `s` up to
  // some character and is lower there, or is a prefix of it; so it is below
  // that spelling followed by a zero byte. Where `s` has one of the signs
  // between Z and a ([ \ ] ^ _ `), a lower text may have any letter there,
  // lower case up to z: the bound is then the spelling so far and {, the
  // byte after z.
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += char_length(s, i)) {
    if (char_length(s, i) == 2) {
      out.append(s.substr(i, 2));
      continue;
    }
    char c = s[i];
    if (c >= '[' && c <= '`') return out + '{';
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  out.push_back('\0');
  return out;
}

}  // namespace ziriz::store
