#include "users/password_scrambler.h"

#include <optional>
#include <string>
#include <string_view>

#include "frame/error_log.h"
#include "frame/settings.h"
#include "base/sjis.h"

namespace ziriz {
namespace {

constexpr std::size_t kKeyLength = 20;
constexpr std::size_t kMaxTextBytes = 255;  // the result buffers hold this and a terminator

struct Ring {
  unsigned char first;
  unsigned char last;
};
constexpr Ring kAlphanumeric{0x30, 0x7A};  // "0" .. "z"
constexpr Ring kKatakana{0xA6, 0xDD};      // half-width katakana

// The key as read at the first use in this process: empty when it was
// missing or invalid (which was logged once then).
struct KeyCache {
  bool loaded = false;
  std::string key;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

// A key is 20 printable ASCII characters, 0x20 (space) to 0x7E, so every
// character is a step of 32 to 126 in both rings.
bool is_valid_key(std::string_view key) {
  if (key.size() != kKeyLength) return false;
  for (char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The key, or empty when the deployment has none that can be used. The
// setting is read once per process; a problem is logged once, and neither
// the key nor any password ever appears in the ErrorLog.
const std::string& scramble_key() {
  KeyCache& cache = key_cache();
  if (!cache.loaded) {
    cache.loaded = true;
    auto key = deployment_setting("PasswordScrambleKey");
    if (!key) {
      write_error_log("Password", "Key Error: ", "PasswordScrambleKey is missing from ziriz.conf");
    } else if (!is_valid_key(*key)) {
      write_error_log("Password", "Key Error: ",
                      "PasswordScrambleKey of ziriz.conf is not 20 printable ASCII characters");
    } else {
      cache.key = std::move(*key);
    }
  }
  return cache.key;
}

// Shifts every byte of `text` (cut to the buffer) by the key into `out`.
const char* shift_text(const char* text, ShiftDirection direction, char (&out)[kMaxTextBytes + 1]) {
  if (text == nullptr) return nullptr;
  const std::string& key = scramble_key();
  if (key.empty()) return nullptr;
  // Scrambling never changes whether a byte is a lead byte (neither ring holds
  // one), so plain and scrambled forms are cut at the same place.
  std::size_t length = 0;  // up to one byte past what fits: enough to place the cut
  while (length <= kMaxTextBytes && text[length] != '\0') ++length;
  const std::string_view cut = cut_at_char(std::string_view(text, length), kMaxTextBytes);
  for (std::size_t i = 0; i < cut.size(); ++i)
    out[i] = static_cast<char>(
        shift_char(static_cast<unsigned char>(cut[i]), key[i % kKeyLength], direction));
  out[cut.size()] = '\0';
  return out;
}

}  // namespace

unsigned char shift_char(unsigned char c, char key, ShiftDirection direction) {
  const int steps = static_cast<signed char>(key);
  if (steps <= 0) return c;
  for (const Ring& ring : {kAlphanumeric, kKatakana}) {
    if (c < ring.first || c > ring.last) continue;
    const int size = ring.last - ring.first + 1;
    const int offset = c - ring.first;
    const int moved = direction == ShiftDirection::kForward ? (offset + steps) % size
                                                            : ((offset - steps) % size + size) % size;
    return static_cast<unsigned char>(ring.first + moved);
  }
  return c;
}

const char* scramble_password(const char* plain) {
  static char buffer[kMaxTextBytes + 1];  // the last scrambled text
  return shift_text(plain, ShiftDirection::kForward, buffer);
}

const char* unscramble_password(const char* scrambled) {
  static char buffer[kMaxTextBytes + 1];  // the last unscrambled text
  return shift_text(scrambled, ShiftDirection::kBackward, buffer);
}

void forget_password_key() { key_cache() = KeyCache{}; }

}  // namespace ziriz
