// The reversible scramble of the stored passwords of the user table: each byte
// is moved around its character class by the steps of one character of the
// deployment's PasswordScrambleKey.
#pragma once

namespace ziriz {

enum class ShiftDirection {
  kForward,   // scrambling: towards higher byte values
  kBackward,  // unscrambling
};

// Moves `c` by the code value of `key` (as a signed byte) around its ring:
// "0".."z" (0x30-0x7A) or the half-width katakana 0xA6-0xDD. Bytes of neither
// class, and keys of value 0 or below, leave `c` as it is.
unsigned char shift_char(unsigned char c, char key, ShiftDirection direction);

// The scrambled form of `plain` in a static 256-byte buffer that the next call
// overwrites; texts longer than 255 bytes are cut before the first character
// that does not fit. Null when `plain` is null or the key is unavailable.
const char* scramble_password(const char* plain);

// The plain form of `scrambled`, as scramble_password: its own static buffer,
// the same cut, null when `scrambled` is null or the key is unavailable.
const char* unscramble_password(const char* scrambled);

// Drops the key read from ziriz.conf (and the fact that a key problem was
// logged), so the next scramble reads the settings again. For tests.
void forget_password_key();

}  // namespace ziriz
