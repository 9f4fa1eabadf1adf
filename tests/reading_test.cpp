// Readings in their single-byte index form, row by row of the kana table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "address/reading.h"
#include "base/sjis.h"

namespace ziriz {
namespace {

struct Case {
  std::string in;
  std::string out;
};

// The double-byte character with these two bytes.
std::string dbcs(unsigned lead, unsigned trail) {
  return std::string{static_cast<char>(lead), static_cast<char>(trail)};
}

// The characters of `from` (double-byte each) paired with the `width`-byte
// pieces of `to` at the same position.
std::vector<Case> by_position(const std::string& from, const std::string& to, std::size_t width) {
  std::vector<Case> cases;
  EXPECT_EQ(from.size() / 2 * width, to.size()) << "the test's own row does not pair up";
  for (std::size_t i = 0; i + 1 < from.size(); i += 2) cases.push_back({from.substr(i, 2), to.substr(i / 2 * width, width)});
  return cases;
}

// Every character the table maps, with its replacement, written out from
// the mapping as the address book's readings use it.
std::vector<Case> every_mapped_character() {
  std::vector<Case> all;
  auto add = [&](std::vector<Case> cases) { all.insert(all.end(), cases.begin(), cases.end()); };
  add(by_position("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん",
                  "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ", 1));
  add(by_position("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン",
                  "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝ", 1));
  add(by_position("ぁぃぅぇぉっゃゅょ", "ｧｨｩｪｫｯｬｭｮ", 1));
  add(by_position("ァィゥェォッャュョ", "ｧｨｩｪｫｯｬｭｮ", 1));
  for (unsigned i = 0; i < 26; ++i) {
    all.push_back({dbcs(0x82, 0x60 + i), std::string(1, static_cast<char>('A' + i))});
    all.push_back({dbcs(0x82, 0x81 + i), std::string(1, static_cast<char>('a' + i))});
  }
  for (unsigned i = 0; i < 10; ++i) all.push_back({dbcs(0x82, 0x4F + i), std::string(1, static_cast<char>('0' + i))});
  // The signs by their bytes: second byte after 81, replacement byte.
  const std::pair<unsigned, unsigned> signs[] = {
      {0x49, 0x21}, {0x68, 0x22}, {0x94, 0x23}, {0x90, 0x24}, {0x93, 0x25}, {0x95, 0x26}, {0x66, 0x27},
      {0x69, 0x28}, {0x6A, 0x29}, {0x81, 0x3D}, {0x60, 0x7E}, {0x62, 0x7C}, {0x7C, 0x2D}, {0x4F, 0x5E},
      {0x8F, 0x5C}, {0x97, 0x40}, {0x6D, 0x5B}, {0x47, 0x3B}, {0x46, 0x3A}, {0x6E, 0x5D}, {0x43, 0x2C},
      {0x44, 0x2E}, {0x5E, 0x2F}, {0x65, 0x60}, {0x6F, 0x7B}, {0x7B, 0x2B}, {0x96, 0x2A}, {0x70, 0x7D},
      {0x83, 0x3C}, {0x84, 0x3E}, {0x48, 0x3F}, {0x51, 0x5F}, {0x41, 0xA4}, {0x42, 0xA1}, {0x45, 0xA5},
      {0x5B, 0xB0},
  };
  for (auto [trail, out] : signs) all.push_back({dbcs(0x81, trail), std::string(1, static_cast<char>(out))});
  add(by_position("がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ",
                  "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", 2));
  add(by_position("ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ",
                  "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞ", 2));
  return all;
}

TEST(ReadingNormalisation, EveryMappedCharacterBecomesItsReplacement) {
  std::vector<Case> all = every_mapped_character();
  ASSERT_EQ(all.size(), 153u + 55u + 25u + 26u);  // hiragana and signs, katakana, voiced of both
  for (const Case& c : all) {
    EXPECT_EQ(normalize_reading(c.in), c.out) << "bytes " << std::hex << (static_cast<unsigned>(c.in[0]) & 0xFF) << " "
                                              << (static_cast<unsigned>(c.in[1]) & 0xFF);
    // Inside a text too, between single-byte characters.
    EXPECT_EQ(normalize_reading("x" + c.in + "y"), "x" + c.out + "y");
  }
}

TEST(ReadingNormalisation, EveryOtherDoubleByteCharacterIsDropped) {
  std::vector<Case> all = every_mapped_character();
  std::size_t kept = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_lead_byte(static_cast<unsigned char>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      std::string out = normalize_reading(dbcs(lead, trail));
      if (!out.empty()) ++kept;
    }
  }
  EXPECT_EQ(kept, all.size());  // nothing beyond the mapping has a single-byte form
}

TEST(ReadingNormalisation, EdgeCases) {
  const Case cases[] = {
      {"やまだ たろう", "ﾔﾏﾀﾞ ﾀﾛｳ"},  // an inner ASCII space stays
      {"　やまだ", "ﾔﾏﾀﾞ"},           // the full-width space is no space to skip but is dropped
      {"  ABC", "ABC"},               // leading ASCII spaces vanish
      {"ABC  ", "ABC  "},             // trailing ones stay
      {"山田", ""},
      {"ヤマダ", "ﾔﾏﾀﾞ"},             // full-width katakana as its hiragana
      {"カトウ", "ｶﾄｳ"},
      {"かとう", "ｶﾄｳ"},
      {"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ"},
      {"キャット", "ｷｬｯﾄ"},
      {"ヵヶヰヱヮ", ""},             // katakana without a single-byte form
      {"ﾔﾏﾀﾞ", "ﾔﾏﾀﾞ"},               // half-width katakana and marks are kept
      {"ぱぴぷ", "ﾊﾟﾋﾟﾌﾟ"},
      {"きゃっと", "ｷｬｯﾄ"},
      {"Ｔｅｌ０３", "Tel03"},
      {"￥", "\\"},
      {"ー", "\xB0"},
      {"", ""},
      {"   ", ""},
      {"ゐゑゎ", ""},                 // kana without a single-byte form
      {"\x82\xF2", ""},               // ゔ's code, outside the mapping
      {"ab\x82", "ab"},               // a lead byte without its second byte
      {"あ\x82", "ｱ"},
      {"\x82", ""},
      {"たなか\x81\x5C", "ﾀﾅｶ"},      // a sign outside the mapping (―)
      {"ﾔﾏ だ", "ﾔﾏ ﾀﾞ"},
      {"a\x82\x5C" "b", "ab"},        // a trail byte 5C is not a backslash
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_reading(c.in), c.out) << c.in;
}

TEST(ReadingNormalisation, TheResultIsNeverLongerThanTheText) {
  std::string every;
  for (const Case& c : every_mapped_character()) every += c.in;
  std::string out = normalize_reading(every);
  EXPECT_LE(out.size(), every.size());
  EXPECT_EQ(out.size(), 153u + 55u + (25u + 26u) * 2u);
}

}  // namespace
}  // namespace ziriz
