// Address groups through the C interface: one owner's list of names.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using Names = std::vector<std::string>;

// Each test starts with the users taro and hanako in the store and the user listing closed again.
// The helpers read the group lists through the C interface, and deletions looks into the store
// directly.
class AddressGroupTest : public testing::Site {
 protected:
  void SetUp() override {
    testing::Site::SetUp();
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserAppend("taro", "たろう", "", 0, 1), 1);
    ASSERT_EQ(dbUserAppend("hanako", "はなこ", "", 0, 1), 1);
    dbUserClose();
  }
  // The rest of the open list.
  Names rest() {
    // Each successful Get moves on, so this walks from wherever the cursor stands and leaves it at
    // the end.
    Names out;
    char name[256];
    while (dbAddgroupGet(name)) out.push_back(name);
    return out;
  }
  // The open puts the cursor on the first name. The "(not open)" entry keeps a refused open
  // distinct from an empty list.
  Names names(const char* owner) { return dbAddgroupOpen(owner) == 1 ? rest() : Names{"(not open)"}; }
  std::string deletions(const std::string& owner) {
    return testing::Stored(store::DatabaseName::personal(owner)).first(u8"Version", u8"削除数");
  }
};

TEST_F(AddressGroupTest, NamesAreAddedOnceAndListedInStoredOrder) {
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);
  EXPECT_EQ(rest(), Names{});  // an empty list
  // Seven appends leave three names: the repeated one, the one differing in case, the empty one
  // and NULL add nothing.
  dbAddgroupAppend("得意先");
  dbAddgroupAppend("仕入先");
  dbAddgroupAppend("得意先");
  dbAddgroupAppend("family");
  dbAddgroupAppend("FAMILY");  // the store's comparison ignores ASCII case
  dbAddgroupAppend("");
  dbAddgroupAppend(nullptr);
  EXPECT_EQ(names("taro"), (Names{"得意先", "仕入先", "family"}));
  EXPECT_EQ(names("hanako"), Names{});  // every owner has a list of its own
  // First starts the walk again.
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);
  char name[256];
  // Two Gets leave the cursor on the third name, so without dbAddgroupFirst the rest would be
  // "family" alone.
  ASSERT_EQ(dbAddgroupGet(name), 1);
  ASSERT_EQ(dbAddgroupGet(name), 1);
  dbAddgroupFirst();
  EXPECT_EQ(rest(), (Names{"得意先", "仕入先", "family"}));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressGroupTest, FindAndDeleteByNameCountInTheOwnersDatabase) {
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);
  dbAddgroupAppend("得意先");
  dbAddgroupAppend("仕入先");
  EXPECT_EQ(dbAddgroupFind("仕入先"), 1);
  EXPECT_EQ(dbAddgroupFind("取引先"), 0);
  EXPECT_EQ(dbAddgroupFind(""), 0);
  EXPECT_EQ(dbAddgroupFind(nullptr), 0);
  EXPECT_EQ(dbAddgroupDelete(""), 0);
  EXPECT_EQ(dbAddgroupDelete("取引先"), 0);
  // Neither the finds nor the two refused deletes have touched the counter.
  EXPECT_EQ(deletions("taro"), "0");
  // An entry filed under a name keeps it when the name goes.
  ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
  DB_ADDRESS* rec = new DB_ADDRESS{};
  std::snprintf(rec->title, sizeof rec->title, "filed");
  std::snprintf(rec->group, sizeof rec->group, "得意先");
  ASSERT_EQ(dbAddressAppend(rec), 1);
  delete rec;
  EXPECT_EQ(dbAddgroupDelete("得意先"), 1);
  EXPECT_EQ(deletions("taro"), "1");
  testing::Stored shared;
  EXPECT_EQ(shared.first(u8"Version", u8"削除数"), "0");  // not the SharedDatabase's
  // The entry lies in the SharedDatabase and holds the group as text, so deleting the name from
  // taro's list does not reach it.
  EXPECT_EQ(shared.first(u8"アドレス帳", u8"グループ名"), "得意先");
  // Read without reopening, which shows that the delete itself placed the cursor.
  EXPECT_EQ(rest(), Names{"仕入先"});  // the cursor is on the first row
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(dbAddgroupDelete("仕入先"), 1);  // the last one: no row to move to, no line
  EXPECT_EQ(deletions("taro"), "2");
  EXPECT_EQ(names("taro"), Names{});
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressGroupTest, UnknownAndRefusedOwnersOpenNothingAndCreateNothing) {
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);
  dbAddgroupAppend("keep");
  // Covers an unknown user, an empty name, names with path steps, the bare board prefix and a
  // board that has no row.
  for (const char* owner : {"jiro", "", "../taro", "taro/..", "a/b", "\\Board\\", "..", "\\Board\\nothere"}) {
    EXPECT_EQ(dbAddgroupOpen(owner), 0) << owner;
  }
  EXPECT_EQ(dbAddgroupOpen(nullptr), 0);
  // A refused open leaves the open list as it was.
  EXPECT_EQ(dbAddgroupFind("keep"), 1);
  EXPECT_FALSE(platform::is_folder(data() + "USER/jiro"));
  EXPECT_FALSE(platform::is_file(data() + "USER/ziriz.u"));
  EXPECT_FALSE(platform::is_folder(data() + "Board/nothere"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressGroupTest, ABoardKeepsAListOfItsOwn) {
  // A board is a row of the user table with a type of its own. It is stored under the plain name
  // but opened as an owner with the "\Board\" prefix.
  testing::Stored().add(u8"ユーザー情報",
                        {{u8"ユーザー名", store::text_value("news")}, {u8"タイプ", store::text_value(std::string("掲示板"))}});
  EXPECT_EQ(names("\\Board\\news"), Names{});
  dbAddgroupAppend("取材先");
  EXPECT_EQ(names("\\Board\\news"), Names{"取材先"});
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\news")));
  EXPECT_EQ(names("news"), Names{"(not open)"});  // a board is no user
}

TEST_F(AddressGroupTest, WithoutAnOpenListNothingHappens) {
  char name[256] = "";
  EXPECT_EQ(dbAddgroupGet(name), 0);
  EXPECT_EQ(dbAddgroupFind("a"), 0);
  EXPECT_EQ(dbAddgroupDelete("a"), 0);
  dbAddgroupAppend("a");
  dbAddgroupFirst();
  dbAddgroupClose();
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);
  EXPECT_EQ(dbAddgroupGet(nullptr), 0);
  dbAddgroupAppend("a");
  // dbClose drops the open list but not the stored name, as the reopening below shows.
  dbClose();
  EXPECT_EQ(dbAddgroupGet(name), 0);
  EXPECT_EQ(names("taro"), Names{"a"});
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressGroupTest, EightRequestsOfOneOwnerAddANameOnce) {
  ASSERT_EQ(dbAddgroupOpen("taro"), 1);  // the database exists before the race
  // Closed before the fork so that no child inherits an open database; each child opens its own.
  dbClose();
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (dbAddgroupOpen("taro") == 1) dbAddgroupAppend("同時");
      dbClose();
      // _exit ends the child without running the exit handlers and test teardown inherited from
      // the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Catches a child killed by a signal. The exit code is 0 whether or not its append took
    // effect, so the list below decides.
    EXPECT_TRUE(WIFEXITED(status));
  }
  EXPECT_EQ(names("taro"), Names{"同時"});
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
