// Files of schema version 2 (the address book's reading index without the ID,
// no owner index by start of the schedules, twins identical to their index) are brought to the current index
// set on their first open, keep their rows and pass the admin check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "site_fixture.h"
#include "store/schema.h"
#include "store/sqlite/engine.h"
#include "store/sqlite/integrity.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::query;

class SchemaUpgrade : public testing::Site {
 protected:
  // Makes the site's files as version 2 made them.
  void back_to_version_2() {
    dbClose();
    store::sqlite::close_all_files();
    for (const char* statement :
         {u8"DROP INDEX \"idx_アドレス帳_よみ_ID_所有者_公開\"", u8"DROP INDEX \"idx_アドレス帳_よみ_ID_所有者_公開~fold\"",
          u8"DROP INDEX \"idx_スケジュール_所有者_開始\"", u8"DROP INDEX \"idx_スケジュール_所有者_開始~fold\"",
          u8"CREATE INDEX \"idx_アドレス帳_よみ_所有者_公開\" ON \"アドレス帳\" (\"よみ\", \"所有者\", \"公開\")",
          u8"CREATE INDEX \"idx_アドレス帳_よみ_所有者_公開~fold\" ON \"アドレス帳\" (\"よみ~fold\", \"所有者~fold\", \"公開\")",
          // Versions 2 and 3 gave an index without a keyed column a twin identical to it.
          u8"CREATE INDEX \"idx_スケジュール_開始~fold\" ON \"スケジュール\" (\"開始\", \"終了\")",
          u8"CREATE INDEX \"idx_設備予約_開始日時~fold\" ON \"設備予約\" (\"開始日時\")"})
      sql(statement);
    set_version_2("ziriz.d");
    set_version_2("ziriz.u");
    // Rows a version 2 writer left, in the order that the old index did not give.
    sql(u8"INSERT INTO アドレス帳 (タイトル, 所有者, よみ, 公開) VALUES ('b', 'taro', 'ｶﾄｳ', 0), ('a', NULL, 'ｶﾄｳ', 0), "
        u8"('c', 'taro', 'ｱｵｷ', 0)");
    sql(u8"INSERT INTO スケジュール (件名, 所有者, 開始, 終了) VALUES ('s', 'taro', '2026-04-01 10:00:00', "
        u8"'2026-04-01 11:00:00')");
  }

  void set_version_2(const std::string& db) {
    sql("UPDATE Version SET Version = 2", db);
    sql("PRAGMA user_version = 2", db);
  }

  std::string indexes(const char* table, const std::string& db = "ziriz.d") const {
    return sql(std::string("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE type = 'index' AND "
                           "tbl_name = '") + table + "' AND sql IS NOT NULL ORDER BY name)", db);
  }
};

TEST_F(SchemaUpgrade, AVersion2FileGetsTheNewIndexesOnItsFirstOpenAndKeepsItsRows) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);  // taro's personal file
  dbMailClose();
  back_to_version_2();
  set_version_2("USER/taro/ziriz.u");
  const std::string before = indexes(u8"アドレス帳");
  ASSERT_NE(before.find(u8"idx_アドレス帳_よみ_所有者_公開"), std::string::npos) << before;
  // Not yet opened: the check knows that its first open upgrades it.
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
            std::vector<std::string>{});

  dbOpen("taro", "schema_upgrade_test");
  ASSERT_EQ(dbAddressOpen("taro", 0, nullptr, 0, 0), 1);
  auto rec = std::make_unique<DB_ADDRESS>();
  std::string titles;
  while (dbAddressGet(rec.get(), 1) == 1) titles += rec->title;
  dbAddressClose();
  EXPECT_EQ(titles, "cba");  // by reading, then by ID
  ASSERT_EQ(dbScheduleOpenDay("taro", 2026, 4, 1, 2026, 4, 1), 1);
  auto s = std::make_unique<DB_SCHEDULE>();
  EXPECT_EQ(dbSchaduleGet(s.get(), 1), 1);
  EXPECT_STREQ(s->subject, "s");
  dbSchaduleClose();
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  dbMailClose();

  const std::string version = std::to_string(store::kSchemaVersion);
  for (const char* db : {"ziriz.d", "USER/taro/ziriz.u"}) {
    EXPECT_EQ(sql("PRAGMA user_version", db), version) << db;
    EXPECT_EQ(sql("SELECT Version FROM Version", db), version) << db;
  }
  EXPECT_EQ(indexes(u8"アドレス帳"),
            u8"idx_アドレス帳_よみ_ID_所有者_公開 idx_アドレス帳_よみ_ID_所有者_公開~fold idx_アドレス帳_グループ名 "
            u8"idx_アドレス帳_グループ名~fold アドレス帳~unfolded");
  EXPECT_NE(indexes(u8"スケジュール").find(u8"idx_スケジュール_所有者_開始~fold"), std::string::npos);
  EXPECT_EQ(indexes(u8"スケジュール").find(u8"idx_スケジュール_開始~fold"), std::string::npos);
  EXPECT_EQ(indexes(u8"設備予約").find(u8"idx_設備予約_開始日時~fold"), std::string::npos);
  EXPECT_NE(indexes(u8"設備予約").find(u8"idx_設備予約_設備名_開始日時~fold"), std::string::npos);
  dbClose();
  store::sqlite::close_all_files();
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
            std::vector<std::string>{});
  EXPECT_EQ(store::sqlite::check_database_file(data() + "USER/taro/ziriz.u", store::DatabaseKind::kPersonal),
            std::vector<std::string>{});
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.u", store::DatabaseKind::kPersonal),
            std::vector<std::string>{});
}

// A version 4 file (the user name index without the reading, no index of
// one owner's tasks by due date) gets the new indexes on its first open,
// without the old one, and lists its users and tasks as before.
TEST_F(SchemaUpgrade, AVersion4FileGetsTheUserAndTaskIndexesOnItsFirstOpen) {
  dbClose();
  store::sqlite::close_all_files();
  sql(u8"INSERT INTO タスク (タイトル, 所有者, 期限) VALUES ('late', 'taro', '2026-05-02 00:00:00'), "
      u8"('early', 'taro', '2026-05-01 00:00:00'), ('other', 'jiro', '2026-04-01 00:00:00')");
  for (const char* statement :
       {u8"DROP INDEX \"idx_ユーザー情報_ユーザー名_よみ\"", u8"DROP INDEX \"idx_ユーザー情報_ユーザー名_よみ~fold\"",
        u8"DROP INDEX \"idx_タスク_所有者_期限\"", u8"DROP INDEX \"idx_タスク_所有者_期限~fold\"",
        u8"CREATE INDEX \"idx_ユーザー情報_ユーザー名\" ON \"ユーザー情報\" (\"ユーザー名\")",
        u8"CREATE INDEX \"idx_ユーザー情報_ユーザー名~fold\" ON \"ユーザー情報\" (\"ユーザー名~fold\")",
        "UPDATE Version SET Version = 4", "PRAGMA user_version = 4"})
    sql(statement);
  dbOpen("taro", "schema_upgrade_test");
  ASSERT_EQ(dbTaskOpenOrder("taro", nullptr, "期限"), 1);
  auto task = std::make_unique<DB_TASK>();
  std::string titles;
  while (dbTaskGet(task.get(), 1) == 1) titles += std::string(task->title) + " ";
  dbTaskClose();
  EXPECT_EQ(titles, "early late ");
  dbClose();
  store::sqlite::close_all_files();
  EXPECT_EQ(sql("PRAGMA user_version"), std::to_string(store::kSchemaVersion));
  EXPECT_EQ(indexes(u8"ユーザー情報"),
            u8"idx_ユーザー情報_よみ idx_ユーザー情報_よみ~fold idx_ユーザー情報_ユーザー名_よみ "
            u8"idx_ユーザー情報_ユーザー名_よみ~fold ユーザー情報~unfolded");
  EXPECT_NE(indexes(u8"タスク").find(u8"idx_タスク_所有者_期限~fold"), std::string::npos);
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
            std::vector<std::string>{});
}

// A version 2 file that already holds an index of the current set (made by
// hand, or by an upgrade that another process began) upgrades all the same.
TEST_F(SchemaUpgrade, AnIndexAlreadyThereIsKept) {
  back_to_version_2();
  sql(u8"CREATE INDEX \"idx_スケジュール_所有者_開始\" ON \"スケジュール\" (\"所有者\", \"開始\", \"終了\")");
  dbOpen("taro", "schema_upgrade_test");
  ASSERT_EQ(dbScheduleOpenDay(nullptr, 2026, 4, 1, 2026, 4, 1), 1);
  dbSchaduleClose();
  dbClose();
  store::sqlite::close_all_files();
  EXPECT_EQ(sql("PRAGMA user_version"), std::to_string(store::kSchemaVersion));
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
            std::vector<std::string>{});
}

// In a file of the current version, the index of version 2 is one too many,
// and a missing index of the catalogue is damage.
TEST_F(SchemaUpgrade, TheCheckOfACurrentFileWantsTheCurrentIndexes) {
  dbClose();
  store::sqlite::close_all_files();
  sql(u8"CREATE INDEX \"idx_アドレス帳_よみ_所有者_公開\" ON \"アドレス帳\" (\"よみ\", \"所有者\", \"公開\")");
  sql(u8"DROP INDEX \"idx_スケジュール_所有者_開始~fold\"");
  sql(u8"CREATE INDEX \"idx_設備予約_開始日時~fold\" ON \"設備予約\" (\"開始日時\")");
  EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
            (std::vector<std::string>{
                u8"table アドレス帳: index idx_アドレス帳_よみ_所有者_公開 is not in the catalogue",
                u8"table スケジュール: index idx_スケジュール_所有者_開始~fold of the folded keys is missing",
                u8"table 設備予約: index idx_設備予約_開始日時~fold is not in the catalogue"}));
}

}  // namespace
}  // namespace ziriz
