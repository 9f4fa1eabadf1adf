// strnjcpy and dbCheckUserID with Shift-JIS texts. Literals here are their
// Shift-JIS bytes (the tests are compiled with -fexec-charset=CP932).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ziriz.h"

namespace {

// Characters whose second byte looks like an ASCII character.
constexpr const char* kSo = "ソ";         // 0x83 0x5C: '\'
constexpr const char* kHyo = "表";        // 0x95 0x5C: '\'
constexpr const char* kSpace = "　";      // 0x81 0x40: '@', the ideographic space
constexpr const char* kKatakanaA = "ア";  // 0x83 0x41: 'A'

TEST(ShiftJisLiterals, AreTheirCodePageBytes) {
  EXPECT_EQ(std::string(kSo), "\x83\x5C");
  EXPECT_EQ(std::string(kHyo), "\x95\x5C");
  EXPECT_EQ(std::string(kSpace), "\x81\x40");
  EXPECT_EQ(std::string(kKatakanaA), "\x83\x41");
}

struct CopyCase {
  const char* name;
  std::string source;
  int n;
  std::string copied;  // what the destination holds before its terminator
};

// The destination is a buffer of exactly n bytes between guard bytes, so a
// byte written past n (or before the start) is seen.
TEST(Strnjcpy, CopiesWholeCharactersOnly) {
  const std::string so = kSo, hyo = kHyo;
  const CopyCase cases[] = {
      {"shorter than n: whole", "abcd", 5, "abcd"},
      {"n bytes: cut to n-1", "abcde", 5, "abcd"},
      {"double-byte character fits", "ab" + so + "c", 5, "ab" + so},
      {"second double-byte character does not fit", "a" + so + hyo, 5, "a" + so},
      {"trail byte 0x5C is no separator", so + hyo + so, 5, so + hyo},
      {"empty source", "", 5, ""},
      {"n = 1 leaves only the terminator", "abc", 1, ""},
      {"n = 2 cannot hold a double-byte character", so, 2, ""},
      {"n = 3 holds one", so + "x", 3, so},
      {"lone lead byte of a short source is copied", "ab\x83", 5, "ab\x83"},
      {"lone lead byte at the cut is not", "abc\x83", 4, "abc"},
      {"lead byte followed by a letter as trail", std::string(kKatakanaA) + "bc", 3, kKatakanaA},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = static_cast<std::size_t>(c.n);
    std::vector<char> buffer(n + 2, '#');
    char* dst = buffer.data() + 1;
    EXPECT_EQ(strnjcpy(dst, c.source.c_str(), c.n), static_cast<int>(c.copied.size()));
    EXPECT_EQ(std::string(dst), c.copied);
    EXPECT_EQ(buffer.front(), '#');
    EXPECT_EQ(buffer.back(), '#');
  }
}

TEST(Strnjcpy, WritesNothingWithoutRoomOrPointers) {
  char dst[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(strnjcpy(dst, "abc", 0), 0);
  EXPECT_EQ(strnjcpy(dst, "abc", -1), 0);
  EXPECT_EQ(strnjcpy(dst, "abc", INT32_MIN), 0);
  EXPECT_EQ(strnjcpy(dst, nullptr, 4), 0);
  EXPECT_EQ(std::string(dst, 4), "####");
  EXPECT_EQ(strnjcpy(nullptr, "abc", 4), 0);
}

// Only the first n bytes of a long source are ever read.
TEST(Strnjcpy, LongSourceIsCut) {
  const std::string source(1 << 20, 'x');
  char dst[16];
  EXPECT_EQ(strnjcpy(dst, source.c_str(), sizeof dst), 15);
  EXPECT_EQ(std::string(dst), std::string(15, 'x'));
}

struct NameCase {
  std::string name;
  int allowed;
};

TEST(CheckUserId, RefusesSeparatorsOutsideDoubleByteCharacters) {
  const std::string so = kSo, hyo = kHyo, space = kSpace;
  std::vector<NameCase> cases = {
      {"taro", 1},
      {"", 1},
      {"山田" + space + "太郎", 1},  // trail byte '@'
      {so + hyo, 1},                 // trail bytes '\'
      {"ソフト表", 1},
      {"a\x83", 1},  // a lone lead byte at the end ends the walk
      {"taro@example", 0},
      {"a/b", 0},
      {so + "\\", 0},  // a '\' after a whole character is a '\'
  };
  for (char refused : std::string("\\/:,;*?\"<>|@")) cases.push_back({std::string("ab") + refused, 0});
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dbCheckUserID(c.name.c_str()), c.allowed);
  }
  EXPECT_EQ(dbCheckUserID(nullptr), 0);
}

}  // namespace
