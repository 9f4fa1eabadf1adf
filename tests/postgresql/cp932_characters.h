// The characters of code page 932 that the server tests store and compare.
#pragma once

#include <string>
#include <vector>

namespace ziriz {

// Every double-byte character of code page 932 (lead 0x81-0x9F, 0xE0-0xFC;
// trail 0x40-0x7E, 0x80-0xFC).
inline std::vector<std::string> double_byte_characters() {
  std::vector<std::string> all;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      all.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return all;
}

}  // namespace ziriz
