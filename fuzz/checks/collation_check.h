// The store's text comparison. An input holds three texts a, b, c (its first
// two bytes say where the rest is cut) and checks that compare_text
// - is a total order: a = a, antisymmetric on (a, b), transitive on (a, b, c);
// - is the byte order of fold_text, the folding every other name and text
//   match of the library uses;
// - bounds its equality by lowest_equal_text and highest_equal_text: both are
//   equal to a and hold a between them byte-wise, and so does every text equal
//   to a, such as a with the case of some letters changed (the index range of
//   an equality search relies on it);
// - bounds its ranges byte-wise: a text at or after another is byte-wise at or
//   after its lowest_equal_text, a text at or before it below its
//   byte_bound_above (the index range of a range search relies on it).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/sjis.h"
#include "store/collation.h"
#include "fuzz/checks/check.h"

namespace ziriz::fuzz {
namespace collation_detail {

inline int sign(int n) { return (n > 0) - (n < 0); }

inline int byte_order(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

inline std::string pair_text(std::string_view a, std::string_view b) { return escaped(a) + " / " + escaped(b); }

inline void check_against_fold(std::string_view a, std::string_view b) {
  std::string fa, fb;
  fold_text(a, fa);
  fold_text(b, fb);
  if (sign(store::compare_text(a, b)) != byte_order(fa, fb))
    fail_check("compare_text and fold_text disagree on " + pair_text(a, b));
}

// `a` with the case of its ASCII letters flipped where `flips` has a bit
// set (bit i for byte i), trail bytes of double-byte characters included.
inline std::string flip_case(std::string_view a, std::string_view flips) {
  std::string out(a);
  for (std::size_t i = 0; i < out.size() && i / 8 < flips.size(); ++i) {
    if (!((static_cast<unsigned char>(flips[i / 8]) >> (i % 8)) & 1)) continue;
    char& c = out[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline void check_bounds(std::string_view a, std::string_view flips) {
  const std::string low = store::lowest_equal_text(a);
  const std::string high = store::highest_equal_text(a);
  if (store::compare_text(low, a) != 0 || store::compare_text(high, a) != 0)
    fail_check("a bound is not equal to " + escaped(a) + ": " + pair_text(low, high));
  const std::string b = flip_case(a, flips);
  for (std::string_view t : {a, std::string_view(b)}) {
    if (store::compare_text(t, a) != 0) continue;  // a flip of a trail byte
    if (byte_order(low, t) > 0 || byte_order(t, high) > 0)
      fail_check(escaped(t) + " is equal to " + escaped(a) + " but outside " + pair_text(low, high));
  }
}

inline void check_range_bounds(std::string_view x, std::string_view bound) {
  int order = store::compare_text(x, bound);
  if (order >= 0 && byte_order(x, store::lowest_equal_text(bound)) < 0)
    fail_check(escaped(x) + " is at or after " + escaped(bound) + " but byte-wise below its lowest spelling");
  if (order <= 0 && byte_order(x, store::byte_bound_above(bound)) >= 0)
    fail_check(escaped(x) + " is at or before " + escaped(bound) + " but not byte-wise below its bound above");
}

}  // namespace collation_detail

inline void check_collation(const uint8_t* data, std::size_t size) {
  using namespace collation_detail;
  std::string_view in = as_text(data, size);
  std::size_t first = 0, second = 0;
  if (in.size() >= 2) {
    first = static_cast<unsigned char>(in[0]);
    second = static_cast<unsigned char>(in[1]);
    in.remove_prefix(2);
  }
  const std::size_t cut1 = std::min(first, in.size());
  const std::size_t cut2 = std::min(cut1 + second, in.size());
  const std::array<std::string_view, 3> t = {in.substr(0, cut1), in.substr(cut1, cut2 - cut1), in.substr(cut2)};
  const auto& [a, b, c] = t;

  for (std::string_view x : t)
    if (store::compare_text(x, x) != 0) fail_check(escaped(x) + " is not equal to itself");
  for (std::string_view x : t)
    for (std::string_view y : t) {
      if (sign(store::compare_text(x, y)) != -sign(store::compare_text(y, x)))
        fail_check("compare_text is not antisymmetric on " + pair_text(x, y));
      check_against_fold(x, y);
      check_range_bounds(x, y);
    }
  // Every ordering of the three, so that each can be the middle one.
  const std::array<std::array<int, 3>, 6> orders = {{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  for (const auto& o : orders) {
    std::string_view x = t[o[0]], y = t[o[1]], z = t[o[2]];
    int xy = store::compare_text(x, y), yz = store::compare_text(y, z), xz = store::compare_text(x, z);
    if (xy > 0 || yz > 0) continue;
    // x <= y <= z: then x <= z, strictly when either step is strict.
    bool strict = xy < 0 || yz < 0;
    if (strict ? xz >= 0 : xz != 0)
      fail_check("compare_text is not transitive on " + pair_text(x, y) + " / " + escaped(z));
  }
  check_bounds(a, c);
  check_bounds(b, c);
}

}  // namespace ziriz::fuzz
