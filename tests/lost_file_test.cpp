// A long-lived process whose database file is replaced or removed under its
// connection: its next open fails with an ErrorLog line instead of writing
// rows into a file nobody will read, and the open after that uses the file
// that is there now.
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

class LostFileTest : public testing::Site {
 protected:
  bool logged(const std::string& part) const {
    for (const std::string& line : log_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string groups() { return sql(u8"SELECT count(*) FROM グループ一覧"); }
};

TEST_F(LostFileTest, AReplacedSharedDatabaseIsNoticedAtTheNextOpen) {
  dbOpen("", "daemon");
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("before", 1), 1);
  dbGroupClose();
  // Another database is put in its place (a restore, say): the copy has no rows.
  std::string db = data() + "ziriz.d";
  sql(u8"DELETE FROM グループ一覧");
  sql("VACUUM INTO '" + data() + "fresh.d'");
  sql(u8"INSERT INTO グループ一覧 (グループ名) VALUES ('lost')");
  ASSERT_TRUE(platform::move_file(data() + "fresh.d", db));
  EXPECT_EQ(groups(), "0");

  EXPECT_EQ(dbGroupOpen(), 0);
  EXPECT_TRUE(logged("\tStore\tOpen Error:"));
  EXPECT_TRUE(logged("was replaced"));
  // The stale connection is gone: the next open writes into the new file.
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("after", 1), 1);
  dbGroupClose();
  EXPECT_EQ(groups(), "1");
}

TEST_F(LostFileTest, ARemovedSharedDatabaseFailsEveryOpenWithALine) {
  dbOpen("", "daemon");
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  dbUserClose();
  ASSERT_TRUE(platform::move_file(data() + "ziriz.d", site() + "moved-away.d"));
  EXPECT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(logged("was removed"));
  EXPECT_TRUE(logged("\tUser\tOpen Error:"));
  EXPECT_EQ(dbGroupOpen(), 0);
  EXPECT_EQ(dbUserAppend("taro", "t", nullptr, 0, 1), 0);
}

// A file cut short keeps its identity, but an empty database file is never
// one of ours: the open fails instead of "storing" into nothing.
TEST_F(LostFileTest, ATruncatedSharedDatabaseFailsTheNextOpen) {
  dbOpen("", "daemon");
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("before", 1), 1);
  dbGroupClose();
  ASSERT_EQ(::truncate((data() + "ziriz.d").c_str(), 0), 0);
  EXPECT_EQ(dbGroupOpen(), 0);
  EXPECT_TRUE(logged("was truncated"));
  EXPECT_EQ(dbGroupAppend("after", 1), 0);
}

}  // namespace
}  // namespace ziriz
