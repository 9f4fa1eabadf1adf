// Names that become folder names: a user's or a board's name is the name of
// its folder under data/, so a name with a control byte (a tab or a line
// break ends a line of every listing and log that shows the folder) or a
// blank name is refused wherever such a name could make a folder, as a
// path-like name is.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;

class FolderNameTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    ASSERT_EQ(dbOpen("taro", "folder_name_test"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    ASSERT_EQ(dbUserAppend("taro", "ﾀﾛｳ", nullptr, 0, 1), 1);
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
  }

  // Every file and folder under data/, by its path there, but the lock files
  // that a rename or a settings write takes before it looks at the name.
  std::set<std::string> data_entries() const {
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(data()))
      if (e.path().extension() != ".lock") entries.insert(fs::relative(e.path(), data()).string());
    return entries;
  }

  testing::Stored stored;
};

// The names refused, each as a user's and as a board's name.
const std::vector<std::string> kRefusedNames = {
    "a\tb", "a\rb", "a\nb", "line\r\n", "\x01", "x\x1f", "\x7f", "del\x7f", "\x1b[31mred", "表\t",
    " ", "   ", "\x81\x40", " \x81\x40 ",  // blank: single-byte and full-width spaces
};

// What every entry point that makes an owner's folder answers for such a
// name; `name` is the user's or board's name (a board entry point puts the
// "\Board\" prefix in front itself where the interface wants it).
struct EntryPoint {
  const char* what;
  std::function<int(const std::string& name)> call;
};

const std::vector<EntryPoint> kEntryPoints = {
    {"dbUserAppend", [](const std::string& n) { return dbUserAppend(n.c_str(), "x", nullptr, 0, 1); }},
    {"dbUserNameChange (user)", [](const std::string& n) { return dbUserNameChange("taro", n.c_str(), nullptr); }},
    {"dbUserNameChange (board)", [](const std::string& n) { return dbUserNameChange("news", n.c_str(), "掲示板"); }},
    {"dbBoardGroupAppend", [](const std::string& n) {
       if (dbBoardGroupOpen() != 1) return -1;
       return dbBoardGroupAppend(n.c_str(), 1);
     }},
    {"dbBoardOpen", [](const std::string& n) { return dbBoardOpen(n.c_str(), 0); }},
    {"dbBoardOpenUser", [](const std::string& n) { return dbBoardOpenUser(n.c_str(), "taro"); }},
    {"dbMailOpenID", [](const std::string& n) { return dbMailOpenID(n.c_str(), 0); }},
    {"dbMailOpenID (board)", [](const std::string& n) { return dbMailOpenID(("\\Board\\" + n).c_str(), 0); }},
    {"dbMailOpen", [](const std::string& n) { return dbMailOpen(n.c_str(), nullptr, nullptr, nullptr); }},
    {"dbMailFolderOpen", [](const std::string& n) { return dbMailFolderOpen(n.c_str()); }},
    {"dbMemoOpen", [](const std::string& n) { return dbMemoOpen(n.c_str(), 0); }},
    {"dbDiaryOpenID", [](const std::string& n) { return dbDiaryOpenID(n.c_str(), 0); }},
    {"dbStatusOpen", [](const std::string& n) { return dbStatusOpen(n.c_str(), 0); }},
    {"dbAddgroupOpen", [](const std::string& n) { return dbAddgroupOpen(n.c_str()); }},
    {"dbAddgroupOpen (board)", [](const std::string& n) { return dbAddgroupOpen(("\\Board\\" + n).c_str()); }},
    {"set_user_info", [](const std::string& n) { return set_user_info(n.c_str(), "k", "v"); }},
    {"set_user_info (board)", [](const std::string& n) { return set_user_info(("\\Board\\" + n).c_str(), "k", "v"); }},
    {"set_user_ninfo", [](const std::string& n) { return set_user_ninfo(n.c_str(), "k", 1); }},
};

TEST_F(FolderNameTest, ControlBytesAndBlankNamesMakeNoFolderAnywhere) {
  // Make the data of taro and news first, so that what follows may only add.
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  dbMailClose();
  dbBoardClose();
  const std::set<std::string> before = data_entries();
  const std::size_t log_before = log_lines().size();
  for (const EntryPoint& entry : kEntryPoints) {
    for (const std::string& name : kRefusedNames) {
      SCOPED_TRACE(std::string(entry.what) + " of \"" + name + "\"");
      EXPECT_EQ(entry.call(name), 0);
      EXPECT_EQ(data_entries(), before);
    }
  }
  // No row has such a name, and taro and news keep theirs.
  std::vector<std::string> names = stored.all(u8"ユーザー情報", u8"ユーザー名");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"news", "taro"}));
  // As for a path-like name, nothing of the name reaches the ErrorLog.
  std::vector<std::string> lines = log_lines();
  for (std::size_t i = log_before; i < lines.size(); ++i) {
    for (const std::string& name : kRefusedNames) {
      if (name.find_first_of("\t\r\n\x01\x1f\x7f\x1b") == std::string::npos) continue;
      EXPECT_EQ(lines[i].find(name), std::string::npos) << lines[i];
    }
  }
}

TEST_F(FolderNameTest, SpacesAroundOrInsideANameAreKept) {
  for (const char* name : {"a b", " lead", "trail ", "全\x81\x40角", "\x81\x40x", "表示"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    EXPECT_EQ(dbBoardGroupAppend(name, 1), 1);
    EXPECT_EQ(dbBoardOpen(name, 0), 1);
    EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\" + std::string(name))));
    EXPECT_EQ(set_user_info(name, "k", "v"), 1);
    EXPECT_STREQ(get_user_info(name, "k"), "v");
    // The name is the owner's as given: no space of it is dropped.
    std::string squeezed;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
      if (name[i] == ' ') continue;
      if (name[i] == '\x81' && name[i + 1] == '\x40') {
        ++i;
        continue;
      }
      squeezed += name[i];
    }
    if (squeezed != name) {
      EXPECT_EQ(get_user_info(squeezed.c_str(), "k"), nullptr);
      EXPECT_FALSE(testing::exists(store::DatabaseName::personal("\\Board\\" + squeezed)));
    }
  }
}

}  // namespace
}  // namespace ziriz
