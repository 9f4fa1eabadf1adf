// The Shift-JIS form of a text read from a file, with what --replace and the
// yen sign ask for, counted into the file's report.
#pragma once

#include <string>

#include "import_report.h"

namespace ziriz::admin::exchange {

// As to_sjis (text_codec.h), and: the yen sign U+00A5, which Shift-JIS
// writes as the byte 0x5C that reads back as a backslash, is stored as the
// full-width ￥ (U+FFE5) and counted; with `options.replace`, a character
// without a Shift-JIS form is stored as 〓 (U+3013) and noted with `entry`
// instead of refusing.
std::string to_sjis(const std::string& utf8, const std::string& entry, const ReadOptions& options, FileReport& report);

}  // namespace ziriz::admin::exchange
