// The exported text utilities: a copy that never splits a double-byte
// Shift-JIS character, and the check of the characters a user name may hold.
#include <cstring>
#include <string_view>

#include "frame/export.h"
#include "base/sjis.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

// The single-byte characters that a user name may not contain: they separate
// paths, ini keys and mail addresses, or are wildcards of the file system.
constexpr std::string_view kRefusedInUserName = "\\/:,;*?\"<>|@";

}  // namespace

extern "C" {

// A source shorter than n is copied whole, a lone lead byte at its end
// included. A longer one is cut to the whole characters that fit in n - 1
// bytes. Nothing is written for a NULL pointer or n <= 0.
ZIRIZ_API int strnjcpy(char* dst, const char* src, int32_t n) {
  return guarded(0, [&] {
    if (dst == nullptr || src == nullptr || n <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(n);
    // Only the first n bytes of the source decide; a source may be far longer.
    std::size_t length = 0;
    while (length < size && src[length] != '\0') ++length;
    if (length < size) {
      std::memcpy(dst, src, length + 1);
      return static_cast<int>(length);
    }
    // The first n bytes hold no terminator here, so the byte after a lead
    // byte within them is always its real partner.
    std::size_t copied = 0;
    for (;;) {
      const std::size_t need = is_lead_byte(static_cast<unsigned char>(src[copied])) ? 2 : 1;
      if (copied + need > size - 1) break;
      copied += need;
    }
    std::memcpy(dst, src, copied);
    dst[copied] = '\0';
    return static_cast<int>(copied);
  });
}

// The second byte of a double-byte character is never looked at, so 0x5C
// ('\') and ASCII letters as trail bytes are fine. NULL is no name: refused.
ZIRIZ_API int dbCheckUserID(const char* text) {
  return guarded(0, [&] {
    if (text == nullptr) return 0;
    for (const char* p = text; *p != '\0'; ++p) {
      if (is_lead_byte(static_cast<unsigned char>(*p))) {
        if (p[1] == '\0') break;
        ++p;
        continue;
      }
      if (kRefusedInUserName.find(*p) != std::string_view::npos) return 0;
    }
    return 1;
  });
}

}  // extern "C"
