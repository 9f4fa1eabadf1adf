// Conversion between Shift-JIS (code page 932) and UTF-8, for what the tools
// show on a terminal and read from it. The library's data never passes here.
#pragma once

#include <string>
#include <string_view>

namespace ziriz::platform {

// UTF-8 form of a Shift-JIS text; bytes that do not convert become '?'.
std::string sjis_to_utf8(std::string_view sjis);
// Shift-JIS form of a UTF-8 text; characters that do not convert become '?'.
std::string utf8_to_sjis(std::string_view utf8);

}  // namespace ziriz::platform
