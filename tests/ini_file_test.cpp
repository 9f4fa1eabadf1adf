// The private-profile file layer on files written by hand and by itself.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "site_fixture.h"

namespace {

using ziriz::platform::read_file;
using ziriz::platform::read_ini_value;
using ziriz::platform::replace_file;
using ziriz::platform::write_ini_value;

class IniFile : public ::testing::Test {
 protected:
  std::string path() const { return folder_.path() + "test.ini"; }
  void put(std::string_view text) { ASSERT_TRUE(replace_file(path(), text)); }
  std::string content() const { return read_file(path()).value_or("<missing>"); }
  std::optional<std::string> read(std::string_view section, std::string_view key) const {
    return read_ini_value(path(), section, key);
  }

 private:
  ziriz::testing::TempFolder folder_;
};

TEST_F(IniFile, ReadsAsProfileFilesRead) {
  put("; settings\n"
      "[other]\n"
      "key=from other\n"
      "[ZIRIZ] trailing text\n"
      "  Spaced Key  =  spaced value  \n"
      "no equals sign\n"
      ";key=commented\n"
      "key=a=b\n"
      "empty=\n"
      "key=second\n"
      "[ziriz]\n"
      "later=in a second section of the name\n");
  EXPECT_EQ(read("ziriz", "key"), "a=b");          // first match, value keeps '='
  EXPECT_EQ(read("Ziriz", "KEY"), "a=b");          // names without regard to case
  EXPECT_EQ(read("ziriz", "spaced key"), "spaced value");
  EXPECT_EQ(read("ziriz", "empty"), "");
  EXPECT_EQ(read("ziriz", "no equals sign"), std::nullopt);
  EXPECT_EQ(read("ziriz", ";key"), std::nullopt);
  EXPECT_EQ(read("ziriz", "later"), std::nullopt);  // only the first section counts
  EXPECT_EQ(read("other", "key"), "from other");
  EXPECT_EQ(read("missing", "key"), std::nullopt);
}

TEST_F(IniFile, ReadsCrLfFilesAndALastLineWithoutEnd) {
  put("[ziriz]\r\na=1\r\nb=2");
  EXPECT_EQ(read("ziriz", "a"), "1");
  EXPECT_EQ(read("ziriz", "b"), "2");
}

// Letters as second bytes are compared exactly: "ア" (0x83 0x41) and "ャ"
// (0x83 0x61) differ only by the case of their trail byte.
TEST_F(IniFile, DoubleByteNamesMatchExactly) {
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "ア", "upper"));
  EXPECT_EQ(read("ziriz", "ャ"), std::nullopt);
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "ャ", "lower"));
  EXPECT_EQ(read("ziriz", "ア"), "upper");
  EXPECT_EQ(read("ziriz", "ャ"), "lower");
}

TEST_F(IniFile, ValuesAreCutAt4095Bytes) {
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "long", std::string(5000, 'v')));
  EXPECT_EQ(read("ziriz", "long"), std::string(4095, 'v'));
}

TEST_F(IniFile, WriteCreatesFileAndSection) {
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "a", "1"));
  EXPECT_EQ(content(), "[ziriz]\na=1\n");
  ASSERT_TRUE(write_ini_value(path(), "next", "b", "2"));
  EXPECT_EQ(content(), "[ziriz]\na=1\n[next]\nb=2\n");
}

TEST_F(IniFile, WriteKeepsEveryOtherLine) {
  put("; comment\n"
      "[Ziriz]\n"
      "Color = red\n"
      "size=1\n"
      "\n"
      "[other]\n"
      "color=blue");
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "COLOR", "green"));
  ASSERT_TRUE(write_ini_value(path(), "ziriz", "new", "x"));
  ASSERT_TRUE(write_ini_value(path(), "other", "more", "y"));
  EXPECT_EQ(content(),
            "; comment\n"
            "[Ziriz]\n"
            "COLOR=green\n"
            "size=1\n"
            "new=x\n"
            "\n"
            "[other]\n"
            "color=blue\n"
            "more=y\n");
}

TEST_F(IniFile, WriteFollowsTheFilesLineEnds) {
  put("[a]\r\nx=1\r\n");
  ASSERT_TRUE(write_ini_value(path(), "a", "y", "2"));
  ASSERT_TRUE(write_ini_value(path(), "b", "z", "3"));
  EXPECT_EQ(content(), "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n");
}

// A name or value that could add a line, a section or a key is refused and
// leaves the file as it was.
TEST_F(IniFile, RefusesNamesAndValuesThatAddLines) {
  put("[ziriz]\nkeep=1\n");
  struct Case {
    const char* what;
    std::string section, key, value;
  };
  const Case cases[] = {
      {"'=' in key", "ziriz", "keep=2", "x"},
      {"'[' in key", "ziriz", "[other", "x"},
      {"']' in key", "ziriz", "k]", "x"},
      {"line feed in key", "ziriz", "a\nkeep", "2"},
      {"carriage return in key", "ziriz", "a\rkeep", "2"},
      {"NUL in key", "ziriz", std::string("a\0b", 3), "x"},
      {"empty key", "ziriz", "", "x"},
      {"blank key", "ziriz", " \t", "x"},
      {"comment key", "ziriz", ";k", "x"},
      {"line feed in value", "ziriz", "a", "1\nkeep=2"},
      {"carriage return in value", "ziriz", "a", "1\rkeep=2"},
      {"']' in section", "zi]riz", "a", "x"},
      {"'[' in section", "[ziriz", "a", "x"},
      {"'=' in section", "a=b", "a", "x"},
      {"line feed in section", "x\n[ziriz", "a", "x"},
      {"empty section", "", "a", "x"},
      // The ']' after the name would be read as the lead byte's second byte.
      {"lone lead byte ending the section", "ziriz\xE6", "a", "x"},
      {"lone lead byte before spaces", "\xFC \t", "a", "x"},
      {"lone lead byte ending the key", "ziriz", "k\x81", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(write_ini_value(path(), c.section, c.key, c.value));
    EXPECT_EQ(content(), "[ziriz]\nkeep=1\n");
  }
}

// "ー" is 0x81 0x5B, "ゼ" 0x83 0x5B and "ゾ" 0x83 0x5D: brackets as second
// bytes are no brackets, also in a section header.
TEST_F(IniFile, BracketsAsSecondBytesAreNoBrackets) {
  ASSERT_TRUE(write_ini_value(path(), "ゾーン", "データー", "ゼロ"));
  EXPECT_EQ(read("ゾーン", "データー"), "ゼロ");
}

TEST_F(IniFile, AnUnreadableFileIsNotReplaced) {
  ASSERT_TRUE(ziriz::platform::make_folder(path()));
  EXPECT_FALSE(write_ini_value(path(), "ziriz", "a", "1"));
  EXPECT_TRUE(ziriz::platform::is_folder(path()));
}

}  // namespace
