// The Group family through the C interface.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// Drives the dbGroup calls and checks their return values, the rows they leave in グループ一覧 and the
// lines they log. The calls share one cursor: dbGroupOpen puts it on the first row, dbGroupGet
// copies a row and steps on, and dbGroupUpdate writes the row that dbGroupFind or dbGroupAppend
// left current. listing() reopens that cursor and reads to the end, so a test that updates
// afterwards has to position it again.
class GroupTest : public testing::Site {
 protected:
  std::vector<std::string> listing() {
    std::vector<std::string> rows;
    EXPECT_EQ(dbGroupOpen(), 1);
    DB_GROUP g;
    while (dbGroupGet(&g)) rows.push_back(std::string(g.name) + ":" + std::to_string(g.level));
    return rows;
  }
};

TEST_F(GroupTest, AppendKeepsNamesUniqueAndListsInStoredOrder) {
  ASSERT_EQ(dbGroupOpen(), 1);
  DB_GROUP g;
  EXPECT_EQ(dbGroupGet(&g), 0);  // empty table
  EXPECT_EQ(dbGroupAppend("営業", 1), 1);
  EXPECT_EQ(dbGroupAppend("総務", 2), 1);
  EXPECT_EQ(dbGroupAppend("sales", 3), 1);
  EXPECT_EQ(dbGroupAppend("営業", 9), 0);
  EXPECT_EQ(dbGroupAppend("SALES", 9), 0);  // the store's comparison ignores ASCII case
  EXPECT_EQ(listing(), (std::vector<std::string>{"営業:1", "総務:2", "sales:3"}));
  // A refused append leaves the cursor on the existing row.
  EXPECT_EQ(dbGroupAppend("総務", 5), 0);
  DB_GROUP rec{};
  std::strcpy(rec.name, "人事");
  rec.level = 7;
  // The update looks nothing up by name: it overwrites the cursor's row, so 総務:2 becomes 人事:7 and
  // the refused level 5 is stored nowhere.
  EXPECT_EQ(dbGroupUpdate(&rec), 1);
  EXPECT_EQ(listing(), (std::vector<std::string>{"営業:1", "人事:7", "sales:3"}));
}

TEST_F(GroupTest, FindThenUpdateRenamesAndMayDuplicate) {
  ASSERT_EQ(dbGroupOpen(), 1);
  dbGroupAppend("A", 1);
  dbGroupAppend("B", 2);
  DB_GROUP g{};
  ASSERT_EQ(dbGroupFind("B", &g), 1);
  EXPECT_STREQ(g.name, "B");
  EXPECT_EQ(g.level, 2);
  std::strcpy(g.name, "A");
  g.level = 5;
  // Unlike dbGroupAppend, the update does not check for an existing name: B:2 turns into A:5
  // beside A:1.
  EXPECT_EQ(dbGroupUpdate(&g), 1);
  EXPECT_EQ(listing(), (std::vector<std::string>{"A:1", "A:5"}));
  EXPECT_EQ(dbGroupFind("none", &g), 0);
}

TEST_F(GroupTest, DeleteFindsByNameAndTheLastDeleteLogsTheEmptyMove) {
  ASSERT_EQ(dbGroupOpen(), 1);
  dbGroupAppend("only", 1);
  EXPECT_EQ(dbGroupDelete("missing"), 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(dbGroupDelete("only"), 1);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tGroup\tMoveFirst Error:(3021) "), std::string::npos) << lines[0];
  EXPECT_EQ(testing::Stored().count(u8"グループ一覧"), 0u);
}

TEST_F(GroupTest, LongNamesAreCutTo99BytesAndOverlongOnesRefused) {
  ASSERT_EQ(dbGroupOpen(), 1);
  std::string name(120, 'g');
  EXPECT_EQ(dbGroupAppend(name.c_str(), 1), 1);
  DB_GROUP g;
  ASSERT_EQ(dbGroupFind(name.c_str(), &g), 1);
  // The name field has 100 bytes, so 99 of the 120 fit in front of the NUL.
  EXPECT_EQ(std::strlen(g.name), 99u);
  EXPECT_EQ(dbGroupAppend(std::string(256, 'x').c_str(), 1), 0);  // wider than the column
  EXPECT_EQ(testing::Stored().count(u8"グループ一覧"), 1u);
}

TEST_F(GroupTest, WithoutAnOpenCursorEverythingGivesZero) {
  DB_GROUP g{};
  EXPECT_EQ(dbGroupGet(&g), 0);
  EXPECT_EQ(dbGroupAppend("a", 1), 0);
  EXPECT_EQ(dbGroupFind("a", &g), 0);
  EXPECT_EQ(dbGroupUpdate(&g), 0);
  EXPECT_EQ(dbGroupDelete("a"), 0);
  dbGroupClose();
  ASSERT_EQ(dbGroupOpen(), 1);
  EXPECT_EQ(dbGroupAppend(nullptr, 1), 0);
  EXPECT_EQ(dbGroupFind(nullptr, &g), 0);
  EXPECT_EQ(dbGroupGet(nullptr), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(GroupTest, EightProcessesAppendingOneNameAddItOnce) {
  std::vector<pid_t> children;
  // The test body makes no db call before forking, so each child opens its own connection; a
  // SQLite connection must not be carried across fork().
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int added = 0;
      if (dbGroupOpen() == 1) added = dbGroupAppend("開発", i);
      dbClose();
      // _exit keeps the child out of the test runner's own cleanup, and the exit status carries
      // its 0 or 1 to the parent's sum.
      _exit(added);
    }
    children.push_back(pid);
  }
  int added = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    added += WEXITSTATUS(status);
  }
  EXPECT_EQ(added, 1);
  EXPECT_EQ(testing::Stored().count(u8"グループ一覧"), 1u);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
