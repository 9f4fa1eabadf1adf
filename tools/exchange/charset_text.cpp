#include "charset_text.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "text_codec.h"

namespace ziriz::admin::exchange {

std::string charset_to_utf8(const std::string& bytes, std::string charset, const std::string& entry, const std::string& what,
                            bool replace) {
  std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) { return std::tolower(c); });
  if (charset.empty() || charset == "us-ascii") {
    // Undeclared: ISO-2022-JP by its escapes, UTF-8 (ASCII among it) when the
    // bytes are UTF-8, else Shift-JIS, the charset of Japanese 8-bit mail.
    if (bytes.find("\x1b$") != std::string::npos || bytes.find("\x1b(") != std::string::npos) charset = "iso-2022-jp";
    else if (shown(bytes) == bytes) return bytes;
    else charset = "cp932";
  }
  if (charset == "utf-8" || charset == "utf8") {
    std::string text = shown(bytes);
    if (text != bytes && !replace) throw Refusal(entry + ": " + what + " is not UTF-8 as declared");
    return text;
  }
  // The names Japanese mail uses, read with the extensions their writers use.
  std::vector<std::string> tries;
  if (charset == "shift_jis" || charset == "shift-jis" || charset == "sjis" || charset == "x-sjis" ||
      charset == "windows-31j" || charset == "cp932" || charset == "ms_kanji" || charset == "x-ms-cp932")
    tries = {"CP932"};
  else if (charset == "euc-jp" || charset == "x-euc-jp" || charset == "eucjp")
    tries = {"EUC-JP-MS", "EUC-JP"};
  else if (charset == "iso-2022-jp")
    tries = {"ISO-2022-JP", "ISO-2022-JP-3", "ISO-2022-JP-2"};
  else
    tries = {charset};
  bool known = false;
  // With `replace`, the last try goes on past what it cannot read.
  for (std::size_t t = 0; t < tries.size() + (replace ? 1 : 0); ++t) {
    const std::string& from = tries[t < tries.size() ? t : 0];
    bool lenient = t == tries.size();
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    known = true;
    std::string out;
    char* src = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    bool ok = true;
    std::vector<char> buffer(bytes.size() * 4 + 16);
    while (left > 0 && ok) {
      char* dst = buffer.data();
      std::size_t room = buffer.size();
      std::size_t done = iconv(cd, &src, &left, &dst, &room);
      out.append(buffer.data(), dst - buffer.data());
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        if (!lenient) {
          ok = false;
        } else {
          out += "\xEF\xBF\xBD";  // U+FFFD for the byte, and on after it
          ++src, --left;
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
      }
    }
    if (ok) {
      char* dst = buffer.data();
      std::size_t room = buffer.size();
      iconv(cd, nullptr, nullptr, &dst, &room);  // a stateful charset's return to ASCII
      out.append(buffer.data(), dst - buffer.data());
    }
    iconv_close(cd);
    if (ok) return out;
  }
  if (!known) throw Refusal(entry + ": " + what + " is in the charset " + shown(charset) + ", which is not known here");
  throw Refusal(entry + ": " + what + " is not in " + shown(charset) + " as declared");
}

}  // namespace ziriz::admin::exchange
