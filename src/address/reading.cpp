#include "address/reading.h"

#include <cstdint>
#include <unordered_map>

#include "base/sjis.h"

namespace ziriz {
namespace {

// One row of the kana table: the double-byte characters of `from`, each
// replaced by the `width` bytes at its position in `to`.
struct KanaRow {
  const char* from;
  const char* to;
  std::size_t width;
};

// Every double-byte character that has a single-byte form. No character is in
// two rows.
constexpr KanaRow kKanaTable[] = {
    {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん",
     "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ", 1},
    // Full-width katakana, as the hiragana of the same sound (フリガナ as
    // forms ask for it): カトウ and かとう are one reading.
    {"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン",
     "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ", 1},
    // Small kana.
    {"ぁぃぅぇぉっゃゅょ", "ｧｨｩｪｫｯｬｭｮ", 1},
    {"ァィゥェォッャュョ", "ｧｨｩｪｫｯｬｭｮ", 1},
    {"ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1},
    {"ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ", "abcdefghijklmnopqrstuvwxyz", 1},
    {"０１２３４５６７８９", "0123456789", 1},
    // Signs, the long vowel mark among them (ー as ｰ).
    {"！”＃＄％＆’（）＝～｜－＾￥＠［；：］，．／‘｛＋＊｝＜＞？＿、。・ー",
     "!\"#$%&'()=~|-^\\@[;:],./`{+*}<>?_､｡･ｰ", 1},
    // Voiced and semi-voiced kana: the plain kana and its mark.
    {"がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ",
     "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", 2},
    {"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ",
     "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞ", 2},
    // ヵ, ヶ, ゐ, ゑ, ゎ and their katakana have no single-byte form: dropped.
};

// Each row pairs up: one replacement per character, and every character of
// `from` is double-byte (a lead byte and its second byte).
constexpr bool rows_pair_up() {
  for (const KanaRow& row : kKanaTable) {
    std::string_view from(row.from), to(row.to);
    if (from.size() % 2 != 0 || to.size() != from.size() / 2 * row.width) return false;
    for (std::size_t i = 0; i < from.size(); i += 2)
      if (!is_lead_byte(static_cast<unsigned char>(from[i]))) return false;
  }
  return true;
}
static_assert(rows_pair_up(), "a row of the kana table does not pair up");

uint16_t char_code(unsigned char lead, unsigned char trail) { return static_cast<uint16_t>(lead << 8 | trail); }

// The table by character code, built once.
const std::unordered_map<uint16_t, std::string_view>& replacements() {
  static const auto table = [] {
    std::unordered_map<uint16_t, std::string_view> map;
    for (const KanaRow& row : kKanaTable) {
      std::string_view from(row.from), to(row.to);
      for (std::size_t i = 0; i + 1 < from.size(); i += 2) {
        auto code = char_code(static_cast<unsigned char>(from[i]), static_cast<unsigned char>(from[i + 1]));
        map.emplace(code, to.substr(i / 2 * row.width, row.width));
      }
    }
    return map;
  }();
  return table;
}

}  // namespace

std::string normalize_reading(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  std::string out;
  out.reserve(text.size() - i);
  const auto& table = replacements();
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!is_lead_byte(c)) {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 1 == text.size()) break;  // a lead byte without its second byte
    auto found = table.find(char_code(c, static_cast<unsigned char>(text[i + 1])));
    if (found != table.end()) out.append(found->second);
    i += 2;
  }
  return out;
}

}  // namespace ziriz
