// Texts between the library (Shift-JIS, code page 932) and the exchange
// files (UTF-8), converted with iconv.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "import_report.h"

namespace ziriz::admin::exchange {

// An import refused before anything was added: the message (UTF-8) names the
// file, the entry and what is wrong with it.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The UTF-8 form of a Shift-JIS text. Bytes that are no Shift-JIS character
// (the library never stores them) become U+FFFD.
std::string to_utf8(const std::string& sjis);

// The Shift-JIS form of a UTF-8 text; a Refusal naming `entry` and the
// character when one has no Shift-JIS form or the text is no UTF-8.
std::string to_sjis(const std::string& utf8, const std::string& entry);

// The same for a reader that tells what it changed. A character that code
// page 932 would turn into another one is never stored silently: ¥ (U+00A5,
// which the code page makes the backslash 0x5C) becomes the full-width ￥,
// ‾ (U+203E, made the tilde 0x7E) the full-width ￣, and the characters the
// code page stores as a near twin (— as ―, 〜 as ～, − as －, ...) are
// stored so; each kind is counted in `report` once per text. A character
// without a Shift-JIS form is refused as above or, with `options.replace`,
// becomes 〓 (U+3013) and is reported with `entry`. A byte that is no UTF-8
// is always refused.
std::string to_sjis(const std::string& utf8, const std::string& entry, const ReadOptions& options, FileReport& report);

// `text` as a message may show it: byte sequences that are no UTF-8 become
// U+FFFD.
std::string shown(const std::string& text);

// The library ends every line of a text with CR LF; the exchange formats
// know one line break. Every CR LF, lone CR and lone LF becomes CR LF (a
// Shift-JIS trail byte is never 0x0A or 0x0D).
std::string with_library_line_breaks(const std::string& text);

// Copies the Shift-JIS text, its line breaks made CR LF, into a field of
// `width` bytes (with its terminating zero); a Refusal naming `entry` and
// `field` when it is longer.
void put_field(char* field, std::size_t width, const std::string& sjis, const std::string& entry,
               const char* field_name);

}  // namespace ziriz::admin::exchange
