/*
 * Converts text between UTF-8 and the Shift-JIS that record fields hold, and copies the result
 * into fixed-width fields. Toward UTF-8 nothing is refused: bytes that cannot be read become
 * U+FFFD. Toward Shift-JIS, a character that cannot be stored raises a Refusal naming the entry,
 * unless the caller's options allow a substitute, which is then reported. Both directions run on
 * one long-lived iconv descriptor each, shared by all callers. put_field expects text that is
 * already Shift-JIS, so to_sjis comes first.
 */
#include "text_codec.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace ziriz::admin::exchange {
namespace {

// One conversion descriptor for the process's life, per direction.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open signals failure with the value -1, not null. Throwing here means the destructor
    // never passes that value to iconv_close.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; on a byte sequence it cannot convert, returns false with
  // `bad` at its offset in `in`.
  bool run(const std::string& in, std::string& out, std::size_t& bad) {
    // Returns the shared descriptor to its initial state, so a run that stopped on an error leaves
    // nothing behind for the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    // The size is a guess, not a limit: 100 bytes of half-width katakana become 300 in UTF-8, so
    // the 216-byte buffer is filled once and the loop goes round again after E2BIG. The extra 16
    // leave room for very short inputs.
    std::vector<char> buffer(in.size() * 2 + 16);
    while (left > 0) {
      char* dst = buffer.data();
      std::size_t room = buffer.size();
      std::size_t done = iconv(cd_, &src, &left, &dst, &room);
      // Appended before the error check, so after a failure `out` still holds everything converted
      // ahead of `bad`; to_utf8 relies on that.
      out.append(buffer.data(), dst - buffer.data());
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        bad = src - in.data();
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// The length of the UTF-8 sequence that begins with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string to_utf8(const std::string& sjis) {
  static Converter converter("UTF-8", "CP932");
  std::string result;
  std::string rest = sjis;
  for (;;) {
    std::string part;
    std::size_t bad = 0;
    if (converter.run(rest, part, bad)) return result + part;
    result += part + "\xEF\xBF\xBD";
    // Skips one byte and tries again, so each failure shortens `rest` and the loop ends. "A"
    // followed by a lone lead byte 0x81 fails at offset 1 and gives "A" and U+FFFD.
    rest = rest.substr(bad + 1);
  }
}

namespace {

Converter& to_sjis_converter() {
  static Converter converter("CP932", "UTF-8");
  return converter;
}

// The code point of the UTF-8 sequence `character`.
unsigned long code_point(const std::string& character) {
  unsigned long code = static_cast<unsigned char>(character[0]);
  if (character.size() > 1) {
    // Strips the length bits from the lead byte. For E2 82 AC the mask is 0x7F >> 3 = 0x0F,
    // leaving 2; the two following bytes add six bits each, giving 0x20AC.
    code &= 0x7F >> character.size();
    for (std::size_t i = 1; i < character.size(); ++i) code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  return code;
}

std::string point_text(unsigned long code) {
  char point[24];
  std::snprintf(point, sizeof point, "U+%04lX", code);
  return point;
}

// The refusal of the character at `bad` of `utf8`.
[[noreturn]] void refuse_at(const std::string& utf8, std::size_t bad, const std::string& entry) {
  // Clipped to the text's end, as the last sequence may be cut short.
  std::size_t length = std::min(sequence_length(static_cast<unsigned char>(utf8[bad])), utf8.size() - bad);
  std::string character = utf8.substr(bad, length);
  unsigned long code = code_point(character);
  if (length == 1 && code >= 0x80) {
    char point[24];
    std::snprintf(point, sizeof point, "0x%02lX", code);
    throw Refusal(entry + ": the text is not UTF-8 (byte " + point + ")");
  }
  throw Refusal(entry + ": the character \"" + character + "\" (" + point_text(code) + ") has no Shift-JIS form");
}

// The length of the whole UTF-8 sequence at `i` of `text`, 0 when the bytes
// there are no UTF-8.
std::size_t whole_sequence(const std::string& text, std::size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  // C0, C1 and anything from F5 up never begin valid UTF-8.
  std::size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead < 0xF5) ? sequence_length(lead) : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string to_sjis(const std::string& utf8, const std::string& entry) {
  std::string out;
  std::size_t bad = 0;
  if (to_sjis_converter().run(utf8, out, bad)) return out;
  refuse_at(utf8, bad, entry);
}

// A conversion that succeeds may still have altered a character, so the result is converted back
// and compared. Only a text that fails either test takes the slower path, which finds the
// characters concerned.
std::string to_sjis(const std::string& utf8, const std::string& entry, const ReadOptions& options, FileReport& report) {
  std::string out;
  std::size_t bad = 0;
  // Most texts convert whole and come back as they were.
  if (to_sjis_converter().run(utf8, out, bad) && to_utf8(out) == utf8) return out;

  // Character by character: what the code page changes, and what it lacks.
  static const std::map<std::string, std::string> kFullWidth = {
      {"\xC2\xA5", "\xEF\xBF\xA5"},      // ¥ → ￥
      {"\xE2\x80\xBE", "\xEF\xBF\xA3"},  // ‾ → ￣
  };
  std::set<std::string> changes;  // "¥ stored as ￥", once per text
  std::string replaced;           // the characters stored as 〓, as the note lists them
  long replaced_count = 0;
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = whole_sequence(utf8, i);
    if (length == 0) refuse_at(utf8, i, entry);
    std::string character = utf8.substr(i, length);
    auto full = kFullWidth.find(character);
    std::string stored = full != kFullWidth.end() ? full->second : character;
    std::string bytes;
    if (!to_sjis_converter().run(stored, bytes, bad)) {
      // Passes `i`, since `bad` is here an offset within the single character.
      if (!options.replace) refuse_at(utf8, i, entry);
      if (!replaced.empty()) replaced += ", ";
      replaced += "\"" + character + "\" (" + point_text(code_point(character)) + ")";
      ++replaced_count;
      bytes = "\x81\xAC";  // 〓
    } else if (std::string back = to_utf8(bytes); back != character) {
      // Being a set, it holds one entry even when a text has three ¥.
      changes.insert(character + " stored as " + back);
    }
    out += bytes;
    i += length;
  }
  for (const std::string& change : changes) report.convert("texts with " + change);
  if (replaced_count > 0) {
    // One line per text, naming each character once it was replaced.
    report.note(entry + ": " + replaced + " stored as \xE3\x80\x93");
    report.convert("characters without a Shift-JIS form stored as \xE3\x80\x93", replaced_count);
  }
  return out;
}

// Working bytewise is sound in Shift-JIS because no trail byte is below 0x40. Applying it twice
// changes nothing: CR LF stays one break, while LF CR CR LF counts as three.
std::string with_library_line_breaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead < 0xF5) ? sequence_length(lead) : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (whole) {
      out.append(text, i, length);
      i += length;
    } else {
      // One mark per byte: a three-byte sequence cut after two bytes gives two marks.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void put_field(char* field, std::size_t width, const std::string& sjis, const std::string& entry,
               const char* field_name) {
  // Measured after the line breaks grow: "abc\ndef" is 7 bytes but becomes 8, so a field of width
  // 8, which holds 7 and the terminator, refuses it.
  std::string text = with_library_line_breaks(sjis);
  if (text.size() >= width) {
    throw Refusal(entry + ": " + field_name + " is " + std::to_string(text.size()) + " bytes in Shift-JIS, the library holds " +
                  std::to_string(width - 1));
  }
  // A NUL inside would end the C string early and hide the rest. Both checks come before the copy,
  // so a refused text leaves the field untouched.
  if (text.find('\0') != std::string::npos) throw Refusal(entry + ": " + field_name + " holds a NUL character");
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace ziriz::admin::exchange
