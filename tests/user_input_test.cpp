// Names the user and group families refuse: a user or board name must be one
// its folder can carry, on one line; a group needs a name.
#include <cstring>
#include <memory>
#include <string>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

class UserInputTest : public testing::Site {
 protected:
  std::string rows() {
    std::string joined;
    for (const std::string& name : stored.all(u8"ユーザー情報", u8"ユーザー名")) joined += (joined.empty() ? "" : "|") + name;
    return joined;
  }
  testing::Stored stored;
};

TEST_F(UserInputTest, PathLikeAndMultiLineUserNamesAreRefused) {
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
  ASSERT_EQ(dbUserAppend("taro", "t", nullptr, 0, 1), 1);
  const char* refused[] = {"../evil", "a/b", "\\Board\\", "\\Board\\x", "..", ".", "a\r\nb", "a\nb", "a\rb", "",
                           "a\tb", "\x7f", " ", "\x81\x40"};
  for (const char* name : refused) {
    EXPECT_EQ(dbUserAppend(name, "x", nullptr, 0, 1), 0) << name;
    // Nor can an update give a row such a name.
    ASSERT_EQ(dbUserOpen(nullptr, "taro", nullptr), 1);
    auto rec = std::make_unique<DB_USER>();
    ASSERT_EQ(dbUserGet(rec.get(), 0), 1);
    std::strcpy(rec->name, name);
    EXPECT_EQ(dbUserUpdate("taro", rec.get()), 0) << name;
    EXPECT_EQ(dbUserUpdate(nullptr, rec.get()), 0) << name;
  }
  EXPECT_EQ(rows(), "taro");
  // Double-byte names whose trail byte is 0x5C are names like any other.
  EXPECT_EQ(dbUserAppend("表示", "h", nullptr, 0, 1), 1);
  // A row that already has a name the rule refuses can still be updated.
  ASSERT_EQ(stored.set(u8"ユーザー情報", {{u8"ユーザー名", "taro"}}, {{u8"ユーザー名", std::string("old/name")}}), 1u);
  ASSERT_EQ(dbUserOpen(nullptr, "old/name", nullptr), 1);
  auto rec = std::make_unique<DB_USER>();
  ASSERT_EQ(dbUserGet(rec.get(), 0), 1);
  rec->level = 7;
  EXPECT_EQ(dbUserUpdate(nullptr, rec.get()), 1);
  EXPECT_EQ(stored.first(u8"ユーザー情報", u8"レベル", {{u8"ユーザー名", "old/name"}}), "7");
  for (const std::string& line : log_lines()) EXPECT_NE(line.find("Re Open"), std::string::npos) << line;
}

TEST_F(UserInputTest, NamelessGroupsAreRefused) {
  ASSERT_EQ(dbGroupOpen(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dbGroupAppend("", 1), 0);
  ASSERT_EQ(dbGroupAppend("営業", 1), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  DB_GROUP g{};
  ASSERT_EQ(dbGroupFind("営業", &g), 1);
  g.name[0] = '\0';
  EXPECT_EQ(dbGroupUpdate(&g), 0);
  EXPECT_EQ(stored.all(u8"グループ一覧", u8"グループ名"), std::vector<std::string>{"営業"});  // no nameless row
}

}  // namespace
}  // namespace ziriz
