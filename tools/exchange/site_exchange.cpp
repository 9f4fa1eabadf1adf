/*
 * Turns an owner or board name into a file stem and back, using percent escapes: "a/b" becomes
 * "a%2Fb", and "%" itself becomes "%25" so that decoding is unambiguous.
 */
#include "site_exchange.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ziriz::admin::exchange {

std::string file_stem(const std::string& name) {
  std::string stem;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '/' || c == '%' || (i == 0 && (c == '.' || c == '_'))) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      stem += code;
    } else {
      stem += c;
    }
  }
  return stem;
}

std::string name_of_stem(const std::string& stem) {
  std::string name;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    // Without two hex digits after it, a '%' is kept literally, so hand-made file names still
    // read.
    if (stem[i] == '%' && i + 2 < stem.size() && std::isxdigit(static_cast<unsigned char>(stem[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(stem[i + 2]))) {
      name += static_cast<char>(std::strtol(stem.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      name += stem[i];
    }
  }
  return name;
}

}  // namespace ziriz::admin::exchange
