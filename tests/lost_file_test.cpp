// A long-lived process whose database file is replaced or removed under its
// connection: its next open fails with an ErrorLog line instead of writing
// rows into a file nobody will read, and the open after that uses the file
// that is there now.
#include <unistd.h>

#include <cstdio>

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

// A PersonalDatabase is looked at once per call (its existence and its
// identity together): one replaced between two calls is noticed at the
// next, whose owner test and open run in the same call.
TEST_F(LostFileTest, AReplacedPersonalDatabaseIsNoticedAtTheNextCall) {
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(dbUserAppend("taro", "t", nullptr, 0, 1), 1);
  dbUserClose();
  dbOpen("taro", "daemon");
  static DB_MAIL mail;
  std::snprintf(mail.folder, sizeof mail.folder, "%s", "受信トレイ");
  std::snprintf(mail.title, sizeof mail.title, "%s", "before");
  ASSERT_EQ(dbMailOpen("taro", "受信トレイ", nullptr, nullptr), 1);
  ASSERT_GT(dbMailAppend(&mail), 0);
  dbMailClose();
  const std::string db = "USER/taro/ziriz.u";
  sql(u8"DELETE FROM メール", db);
  sql("VACUUM INTO '" + data() + "USER/taro/fresh.u'", db);
  ASSERT_TRUE(platform::move_file(data() + "USER/taro/fresh.u", data() + db));

  EXPECT_EQ(dbMailOpen("taro", "受信トレイ", nullptr, nullptr), 0);
  EXPECT_TRUE(logged("was replaced"));
  ASSERT_EQ(dbMailOpen("taro", "受信トレイ", nullptr, nullptr), 1);
  std::snprintf(mail.title, sizeof mail.title, "%s", "after");
  ASSERT_GT(dbMailAppend(&mail), 0);
  dbMailClose();
  EXPECT_EQ(sql(u8"SELECT group_concat(タイトル) FROM メール", db), "after");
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
