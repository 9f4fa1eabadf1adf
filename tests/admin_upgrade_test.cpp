// ziriz-admin upgrade: every database of a site of an earlier schema is
// brought to the current one at once, rows kept, and the site passes check.
#include <string>

#include "admin_run.h"
#include "frame/data_location.h"
#include "store/schema.h"
#include "store/sqlite/engine.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::run_admin;

class AdminUpgrade : public testing::Site {};

TEST_F(AdminUpgrade, BringsEveryDatabaseOfAnEarlierSchemaToTheCurrentOne) {
  ASSERT_EQ(dbOpen("", "admin-upgrade"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("営業", 1), 1);
  dbGroupClose();
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);  // an append adds through the open listing
  ASSERT_EQ(dbUserAppend("taro", "たろう", "secret", 0, 1), 1);
  dbUserClose();
  ASSERT_TRUE(ensure_personal_database("taro"));
  dbClose();
  store::sqlite::close_all_files();
  // As a library of schema version 2 left them: no owner index by start, and
  // an index without a keyed column with a twin of its own.
  sql(u8"DROP INDEX \"idx_スケジュール_所有者_開始\"");
  sql(u8"DROP INDEX \"idx_スケジュール_所有者_開始~fold\"");
  sql(u8"CREATE INDEX \"idx_設備予約_開始日時~fold\" ON \"設備予約\" (\"開始日時\")");
  for (const char* db : {"ziriz.d", "ziriz.u", "USER/taro/ziriz.u"}) {
    sql("UPDATE Version SET Version = 2", db);
    sql("PRAGMA user_version = 2", db);
  }

  auto run = run_admin("upgrade " + site());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, site() + ": 3 databases at the current schema\n");
  const std::string version = std::to_string(store::kSchemaVersion);
  for (const char* db : {"ziriz.d", "ziriz.u", "USER/taro/ziriz.u"}) {
    EXPECT_EQ(sql("PRAGMA user_version", db), version) << db;
    EXPECT_EQ(sql("SELECT Version FROM Version", db), version) << db;
  }
  EXPECT_EQ(sql(u8"SELECT count(*) FROM sqlite_schema WHERE name = 'idx_スケジュール_所有者_開始'"), "1");
  EXPECT_EQ(sql(u8"SELECT count(*) FROM sqlite_schema WHERE name = 'idx_設備予約_開始日時~fold'"), "0");
  EXPECT_EQ(sql(u8"SELECT グループ名 FROM グループ一覧"), "営業");
  auto check = run_admin("check " + site());
  EXPECT_EQ(check.status, 0) << check.out;
  // A current site: nothing to do, and it says so the same way.
  run = run_admin("upgrade " + site());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, site() + ": 3 databases at the current schema\n");
}

TEST(AdminUpgradeUse, AFolderWithoutASiteIsRefused) {
  testing::TempFolder dir;
  auto run = run_admin("upgrade " + dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("holds no site"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ziriz
