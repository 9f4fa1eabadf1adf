#include "text_replacing.h"

#include "text_codec.h"

namespace ziriz::admin::exchange {
namespace {

const char kYen[] = u8"\u00A5";
const char kFullWidthYen[] = u8"\uFFE5";
const char kGeta[] = u8"\u3013";

// The length of the UTF-8 sequence that begins with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string to_sjis(const std::string& utf8, const std::string& entry, const ReadOptions& options, FileReport& report) {
  std::string text = utf8;
  if (text.find(kYen) != std::string::npos) {
    for (std::size_t at; (at = text.find(kYen)) != std::string::npos;) text.replace(at, 2, kFullWidthYen);
    report.convert(u8"¥ stored as ￥ in texts");
  }
  if (!options.replace) return to_sjis(text, entry);
  // Character by character only when the text as a whole has no Shift-JIS form.
  try {
    return to_sjis(text, entry);
  } catch (const Refusal&) {
  }
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    std::string character = text.substr(i, length);
    try {
      out += to_sjis(character, entry);
    } catch (const Refusal&) {
      out += to_sjis(kGeta, entry);
      report.convert(u8"characters without a Shift-JIS form stored as 〓");
      report.note(entry + u8": \"" + shown(character) + u8"\" stored as 〓");
    }
    i += length;
  }
  return out;
}

}  // namespace ziriz::admin::exchange
