// Texts in the charsets that mail and address-book programs declare.
#pragma once

#include <string>

namespace ziriz::admin::exchange {

// The UTF-8 form of `bytes` in `charset`, a MIME charset name (Shift_JIS and
// its aliases read as code page 932, EUC-JP and ISO-2022-JP with the
// extensions their writers use, anything else as iconv knows it). An empty
// or US-ASCII charset takes UTF-8 bytes as they are, else guesses the
// Japanese charset. A Refusal naming `entry` and `what` when the charset is
// unknown or the bytes are not in it; with `replace`, bytes that are not in
// it become U+FFFD instead (which --replace then stores as 〓, reported).
std::string charset_to_utf8(const std::string& bytes, std::string charset, const std::string& entry, const std::string& what,
                            bool replace = false);

}  // namespace ziriz::admin::exchange
