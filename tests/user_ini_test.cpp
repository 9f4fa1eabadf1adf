// The per-owner settings files through the C interface.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>

#include "frame/store_engine.h"
#include "platform/files.h"
#include "utilities/user_ini.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace {

namespace fs = std::filesystem;
using ziriz::platform::is_file;
using ziriz::platform::is_folder;
using ziriz::platform::read_file;

// The text of get_user_info as a std::string, or "<NULL>".
std::string info(const char* owner, const char* key) {
  const char* value = get_user_info(owner, key);
  return value != nullptr ? std::string(value) : "<NULL>";
}

// Every path under a folder, to see that a refused call created nothing.
std::set<std::string> tree(const std::string& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path().string());
  return paths;
}

class UserIni : public ziriz::testing::BareSite {};

TEST_F(UserIni, UserRoundTrip) {
  EXPECT_EQ(info("taro", "Color"), "<NULL>");  // no file yet
  ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
  EXPECT_EQ(info("taro", "Color"), "blue");
  EXPECT_EQ(info("taro", "COLOR"), "blue");  // keys without regard to case
  EXPECT_EQ(info("taro", "Size"), "<NULL>");  // a key never written
  EXPECT_EQ(info("hanako", "Color"), "<NULL>");

  ASSERT_NE(set_user_info("taro", "Color", "red"), 0);
  EXPECT_EQ(info("taro", "Color"), "red");

  ASSERT_NE(set_user_info("taro", "Color", ""), 0);  // an empty value reads as none
  EXPECT_EQ(info("taro", "Color"), "<NULL>");
}

// On a site that keeps files, an owner's settings are the file user.ini in
// its folder, section [ziriz].
TEST_F(UserIni, SettingsAreUserIniFilesInTheOwnersFolders) {
  ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
  ASSERT_NE(set_user_info("taro", "Color", "red"), 0);
  EXPECT_EQ(read_file(data() + "USER/taro/user.ini"), "[ziriz]\nColor=red\n");
  ASSERT_NE(set_user_ninfo("\\Board\\news", "Board\\MaxCount", 100), 0);
  EXPECT_TRUE(is_file(data() + "Board/news/user.ini"));
  ASSERT_NE(set_user_info("表ソ", "ソフト", "値"), 0);
  ASSERT_NE(set_user_info("\\Board\\表示", "データー", "掲示板"), 0);
  EXPECT_TRUE(is_file(data() + "USER/表ソ/user.ini"));
  EXPECT_TRUE(is_file(data() + "Board/表示/user.ini"));
}

TEST_F(UserIni, NumbersAreWrittenAsDecimalText) {
  for (int value : {42, 0, -7, INT_MAX, INT_MIN}) {
    ASSERT_NE(set_user_ninfo("taro", "Count", value), 0);
    EXPECT_EQ(info("taro", "Count"), std::to_string(value));
  }
}

TEST_F(UserIni, BoardsUseTheirFolderInsideBoard) {
  ASSERT_NE(set_user_ninfo("\\Board\\news", "Board\\MaxCount", 100), 0);
  EXPECT_EQ(info("\\Board\\news", "Board\\MaxCount"), "100");
  EXPECT_EQ(info("\\board\\NEWS", "board\\maxcount"), "100");  // prefix, folder and key in any case
  EXPECT_EQ(info("news", "Board\\MaxCount"), "<NULL>");  // the user "news" is someone else
}

TEST_F(UserIni, BoardWithoutBoardFolderFails) {
  ASSERT_TRUE(ziriz::platform::remove_folder(data() + "Board"));
  EXPECT_EQ(set_user_info("\\Board\\news", "Board\\MaxCount", "10"), 0);
  EXPECT_FALSE(is_folder(data() + "Board"));
  EXPECT_EQ(info("\\Board\\news", "Board\\MaxCount"), "<NULL>");

  fs::remove_all(data());
  EXPECT_EQ(set_user_info("\\Board\\news", "Board\\MaxCount", "10"), 0);
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(UserIni, UserFoldersAreCreated) {
  ASSERT_TRUE(ziriz::platform::remove_folder(data() + "USER"));
  ASSERT_NE(set_user_info("taro", "a", "1"), 0);
  EXPECT_TRUE(is_file(data() + "USER/taro/user.ini"));

  fs::remove_all(data());
  ASSERT_NE(set_user_info("taro", "a", "2"), 0);
  EXPECT_EQ(info("taro", "a"), "2");
  EXPECT_TRUE(is_file(data() + "USER/taro/user.ini"));
}

// Folders are found in any ASCII case, as on the groupware's first platform.
TEST_F(UserIni, ExistingFoldersInAnotherCaseAreUsed) {
  fs::rename(data() + "USER", data() + "user");
  ASSERT_TRUE(ziriz::platform::make_folder(data() + "user/Taro"));
  ASSERT_NE(set_user_info("taro", "a", "1"), 0);
  EXPECT_TRUE(is_file(data() + "user/Taro/user.ini"));
  EXPECT_FALSE(is_folder(data() + "USER"));
  EXPECT_EQ(info("TARO", "a"), "1");
}

// The settings are the site's whatever the current directory is.
TEST_F(UserIni, CurrentDirectoryDoesNotMatter) {
  ziriz::testing::TempFolder elsewhere;
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere.path());
  const int written = set_user_info("taro", "a", "1");
  const std::string read = info("taro", "a");
  fs::current_path(before);
  EXPECT_NE(written, 0);
  EXPECT_EQ(read, "1");
  EXPECT_TRUE(ziriz::store_engine().owners().has_settings("taro"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Double-byte names whose second bytes are '\' (ソ, 表) or '[' (ー) are
// ordinary names, for owners and for keys.
TEST_F(UserIni, DoubleByteOwnersAndKeys) {
  ASSERT_NE(set_user_info("表ソ", "ソフト", "値"), 0);
  ASSERT_NE(set_user_info("\\Board\\表示", "データー", "掲示板"), 0);
  EXPECT_EQ(info("表ソ", "ソフト"), "値");
  EXPECT_EQ(info("\\Board\\表示", "データー"), "掲示板");
}

TEST_F(UserIni, ValuesAreCutAt4095Bytes) {
  const std::string value(6000, 'x');
  ASSERT_NE(set_user_info("taro", "long", value.c_str()), 0);
  EXPECT_EQ(info("taro", "long"), value.substr(0, 4095));
}

TEST_F(UserIni, RefusedOwnersCreateNothing) {
  const auto before = tree(site());
  for (const char* owner : {"", "../x", "a/b", "..", ".", "a\\b", "\\Board\\", "\\Board\\..",
                            "\\Board\\a/b", "\\Board\\a\\b", "\\x", "\\..\\USER\\taro"}) {
    SCOPED_TRACE(owner);
    EXPECT_EQ(set_user_info(owner, "a", "1"), 0);
    EXPECT_EQ(set_user_ninfo(owner, "a", 1), 0);
    EXPECT_EQ(get_user_info(owner, "a"), nullptr);
  }
  EXPECT_EQ(set_user_info(nullptr, "a", "1"), 0);
  EXPECT_EQ(set_user_ninfo(nullptr, "a", 1), 0);
  EXPECT_EQ(get_user_info(nullptr, "a"), nullptr);
  EXPECT_EQ(tree(site()), before);
}

// Keys and values that could add lines to the file are refused before
// anything is created, and an existing file keeps its content.
TEST_F(UserIni, InjectingKeysAndValuesAreRefused) {
  const auto before = tree(site());
  for (auto [key, value] : {std::pair<const char*, const char*>{"a=b", "1"},
                            {"[ziriz]", "1"},
                            {"a]", "1"},
                            {"a\nMaxCount", "1"},
                            {"a", "1\nMaxCount=9"},
                            {"a", "1\r[other]"},
                            {"", "1"}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(set_user_info("taro", key, value), 0);
  }
  EXPECT_EQ(set_user_ninfo("taro", "a=b", 1), 0);
  EXPECT_EQ(set_user_info("taro", nullptr, "1"), 0);
  EXPECT_EQ(set_user_info("taro", "a", nullptr), 0);
  EXPECT_EQ(tree(site()), before);

  ASSERT_NE(set_user_info("taro", "MaxCount", "5"), 0);
  EXPECT_EQ(set_user_info("taro", "a", "1\nMaxCount=9"), 0);
  EXPECT_EQ(info("taro", "MaxCount"), "5");
  EXPECT_EQ(get_user_info("taro", nullptr), nullptr);
}

// The internal operations the families use answer as the C functions do.
TEST_F(UserIni, InternalOperations) {
  EXPECT_TRUE(ziriz::write_user_ini("\\Board\\news", "Board\\MaxCount", "30"));
  EXPECT_EQ(ziriz::read_user_ini("\\Board\\news", "Board\\MaxCount"), "30");
  EXPECT_EQ(ziriz::read_user_ini("\\Board\\news", "other"), std::nullopt);
  EXPECT_FALSE(ziriz::write_user_ini("../news", "a", "1"));
}

}  // namespace
