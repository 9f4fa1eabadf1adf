/*
 * Runs both directions of the text conversion through one iconv loop that goes on past input it
 * cannot convert.
 */
#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace ziriz::platform {
namespace {

std::string convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  // Without a converter for the pair, the input comes back unchanged, not empty.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[1024];
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      // iconv has moved src past what it converted, so a full buffer only needs emptying: the next
      // round resumes there.
      if (errno == E2BIG) continue;
      out.push_back('?');  // invalid or incomplete sequence: skip one byte
      ++src;
      --src_left;
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) { return convert(sjis, "UTF-8", "CP932"); }
std::string utf8_to_sjis(std::string_view utf8) { return convert(utf8, "CP932", "UTF-8"); }

}  // namespace ziriz::platform
