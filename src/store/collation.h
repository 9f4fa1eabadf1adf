// The store's text comparison: ASCII letters of single-byte characters
// without regard to case, everything else (double-byte characters whole) as
// unsigned bytes.
#pragma once

#include <string>
#include <string_view>

namespace ziriz::store {

// <0, 0 or >0 as a sorts before, equal to or after b.
int compare_text(std::string_view a, std::string_view b);

// The bytes compare_text compares: the text fold of base/sjis.h (every
// single-byte letter upper-cased, double-byte characters as they are). compare_text(a, b) is the byte-wise
// comparison of fold_text(a) and fold_text(b), so an engine can index and
// compare the folded bytes instead of calling the comparison.
std::string fold_text(std::string_view s);

// The lowest and highest byte-wise texts equal to `s` under compare_text:
// every single-byte letter upper-cased, respectively lower-cased. Every text
// equal to `s` lies between the two byte-wise, so an ordinary index can narrow
// an equality search before the collation decides.
std::string lowest_equal_text(std::string_view s);
std::string highest_equal_text(std::string_view s);

// A text above, byte-wise, every text that compare_text puts at or before
// `s`, so that an ordinary index can narrow an upper bound of a range before
// the collation decides (lowest_equal_text narrows a lower bound: every text
// at or after `s` is byte-wise at or after it).
std::string byte_bound_above(std::string_view s);

}  // namespace ziriz::store
