// The scramble of stored passwords: the rings, the key setting and the
// failure without a usable key.
#include "users/password_scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/files.h"
#include "site_fixture.h"

namespace {

using ziriz::forget_password_key;
using ziriz::scramble_password;
using ziriz::shift_char;
using ziriz::ShiftDirection;
using ziriz::unscramble_password;

constexpr ShiftDirection kForward = ShiftDirection::kForward;
constexpr ShiftDirection kBackward = ShiftDirection::kBackward;

struct ShiftCase {
  const char* what;
  unsigned char c;
  int key;
  ShiftDirection direction;
  unsigned char expected;
};

TEST(ShiftChar, MovesAroundTheTwoRings) {
  const ShiftCase cases[] = {
      {"'z' one forward wraps to '0'", 'z', 1, kForward, '0'},
      {"'0' one backward wraps to 'z'", '0', 1, kBackward, 'z'},
      {"ﾝ one forward wraps to ｦ", 0xDD, 1, kForward, 0xA6},
      {"ｦ one backward wraps to ﾝ", 0xA6, 1, kBackward, 0xDD},
      {"'a' three forward", 'a', 3, kForward, 'd'},
      {"75 steps turn class A once", 'A', 75, kForward, 'A'},
      {"75 steps turn class A once, backward", 'z', 75, kBackward, 'z'},
      {"75 steps move class B 19", 0xA6, 75, kForward, 0xA6 + 19},
      {"75 steps back move class B 19 back", 0xA6 + 19, 75, kBackward, 0xA6},
      {"127 steps move class A 52", '0', 127, kForward, '0' + 52},
      {"a key of 0 moves nothing", 'a', 0, kForward, 'a'},
      {"a negative key moves nothing", 'a', -128, kForward, 'a'},
      {"a negative key moves nothing, class B", 0xB1, -1, kBackward, 0xB1},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shift_char(c.c, static_cast<char>(c.key), c.direction), c.expected);
  }
}

TEST(ShiftChar, BytesOfNeitherClassStay) {
  for (unsigned char c : {0x00, 0x0D, 0x0A, 0x20, 0x21, 0x2F, 0x7B, 0x7E, 0x7F, 0x80, 0x81, 0x9F,
                          0xA0, 0xA5, 0xDE, 0xE0, 0xFC, 0xFF}) {
    for (int key : {1, 32, 75, 126, 127}) {
      EXPECT_EQ(shift_char(c, static_cast<char>(key), kForward), c) << int{c} << " " << key;
      EXPECT_EQ(shift_char(c, static_cast<char>(key), kBackward), c) << int{c} << " " << key;
    }
  }
}

TEST(ShiftChar, BackwardUndoesForward) {
  for (int c = 0; c < 256; ++c) {
    for (int key = -128; key < 128; ++key) {
      const auto b = static_cast<unsigned char>(c);
      const auto k = static_cast<char>(key);
      ASSERT_EQ(shift_char(shift_char(b, k, kForward), k, kBackward), b) << c << " " << key;
    }
  }
}

// A site whose ziriz.conf the test writes; the key cache is dropped around each test.
class Scrambler : public ziriz::testing::BareSite {
 protected:
  static constexpr const char* kKey = "0123456789abcdefghij";

  void SetUp() override {
    BareSite::SetUp();
    forget_password_key();
  }
  void TearDown() override {
    forget_password_key();
    BareSite::TearDown();
  }
  void write_conf(const std::string& text) {
    ASSERT_TRUE(ziriz::platform::replace_file(site() + "ziriz.conf", text, 0600));
  }
  void use_key(const std::string& key) { write_conf("# site\nPasswordScrambleKey=" + key + "\n"); }

  static std::string scrambled(const std::string& plain) {
    const char* s = scramble_password(plain.c_str());
    return s != nullptr ? s : "<NULL>";
  }
  static std::string unscrambled(const std::string& text) {
    const char* s = unscramble_password(text.c_str());
    return s != nullptr ? s : "<NULL>";
  }
};

// Expected forms computed by hand from the rings for the key above.
TEST_F(Scrambler, ScramblesByteByByteWithTheKey) {
  use_key(kKey);
  struct Case {
    std::string plain, scrambled;
  };
  const Case cases[] = {
      {"", ""},
      {"password", "UGZ[`Y]P"},
      {"Taro 2001!", "9GYW gfgi!"},  // space and '!' stay
      {"\xB1\xB2\xB3\x95\x5C", "\xA9\xAB\xAD\x95" "E"},  // ｱｲｳ and the trail byte of 表
      // 21 bytes: the last byte uses the first key character again.
      {std::string(21, 'z'), "_`abcdefghEFGHIJKLMN_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(scrambled(c.plain), c.scrambled);
    EXPECT_EQ(unscrambled(c.scrambled), c.plain);
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(Scrambler, RoundTripOfAnyText) {
  use_key("k3Y w1th Sp@ce~!{}()");  // spaces and punctuation are key characters too
  std::mt19937 random(20010815);
  std::uniform_int_distribution<int> length(0, 255), byte(1, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string plain(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : plain) c = static_cast<char>(byte(random));
    const char* s = scramble_password(plain.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(std::string(s).size(), plain.size());
    const char* back = unscramble_password(s);  // straight from the other buffer
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(std::string(back), plain);
  }
}

// Results hold 255 bytes: a longer text is cut there, or before a double-byte
// character that would be split, and the cut form still round-trips.
TEST_F(Scrambler, LongTextsAreCutOnACharacterBoundary) {
  use_key(kKey);
  const std::string long_text(300, 'a');
  EXPECT_EQ(unscrambled(scrambled(long_text)), long_text.substr(0, 255));
  const std::string split = std::string(254, 'a') + "表b";
  EXPECT_EQ(scrambled(split).size(), 254u);
  EXPECT_EQ(unscrambled(scrambled(split)), split.substr(0, 254));
}

TEST_F(Scrambler, TheKeyIsReadOncePerProcess) {
  use_key(kKey);
  const std::string first = scrambled("password");
  use_key("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(scrambled("password"), first);
  forget_password_key();
  EXPECT_NE(scrambled("password"), first);
}

// Without a usable key nothing is scrambled or unscrambled, no key is made up,
// and the ErrorLog gets one line that names neither key nor password.
TEST_F(Scrambler, MissingOrInvalidKeyFails) {
  struct Case {
    const char* what;
    std::string conf;
    const char* secret;  // a text of the bad setting that must not be logged
  };
  const Case cases[] = {
      {"no ziriz.conf", "", nullptr},
      {"no key line", "Other=1\n", nullptr},
      {"empty key", "PasswordScrambleKey=\n", nullptr},
      {"19 characters", "PasswordScrambleKey=0123456789abcdefghi\n", "0123456789abcdefghi"},
      {"21 characters", "PasswordScrambleKey=0123456789abcdefghijk\n", "0123456789abcdefghijk"},
      {"a tab", "PasswordScrambleKey=0123456789abcdefgh\tj\n", "0123456789abcdefgh"},
      {"DEL", "PasswordScrambleKey=0123456789abcdefgh\x7Fj\n", "0123456789abcdefgh"},
      {"a double-byte character", "PasswordScrambleKey=0123456789abcdefgh表\n", "0123456789abcdefgh"},
      {"half-width katakana", "PasswordScrambleKey=0123456789abcdefgh\xB1j\n", "0123456789abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_password_key();
    ziriz::platform::remove_file(site() + "ziriz.conf");
    ziriz::platform::remove_file(site() + "Log/Error.log");
    if (!c.conf.empty()) write_conf(c.conf);

    EXPECT_EQ(scramble_password("secret-password"), nullptr);
    EXPECT_EQ(unscramble_password("secret-password"), nullptr);
    EXPECT_EQ(scramble_password(""), nullptr);

    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tPassword\tKey Error: PasswordScrambleKey"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("secret-password"), std::string::npos);
    if (c.secret != nullptr) {
      EXPECT_EQ(lines[0].find(c.secret), std::string::npos) << lines[0];
    }
  }
}

TEST_F(Scrambler, NullTextGivesNull) {
  use_key(kKey);
  EXPECT_EQ(scramble_password(nullptr), nullptr);
  EXPECT_EQ(unscramble_password(nullptr), nullptr);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
