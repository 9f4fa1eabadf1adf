// The SQLite engine's own test: the plans SQLite makes for the store's hot
// statements (a user by name, one owner's tasks by due date, a mail folder,
// a board's posts of its folders) use the indexes made for them, on a file
// without planner statistics and on one whose statistics were taken while a
// writer outside the store had left the folded keys empty (the store removes
// statistics it finds: its plans are made for none). The statements are
// written here as the store's keysets make them.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "site_fixture.h"
#include "store/sqlite/engine.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// The details of SQLite's plan of `sql` on the file at `path`, one line each.
std::string plan_of(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string plan;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
    } else {
      plan = std::string("cannot prepare: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return plan;
}

// Runs `sql` with a connection of its own, as a writer outside the store.
void run_raw(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

struct HotStatement {
  const char* what;
  const char* db;      // relative to data/
  const char* sql;
  const char* index;   // the index the plan must search
  bool sorts;          // whether the plan may sort (the ids alone)
};

const HotStatement kHot[] = {
    {"a user by name, by reading", "ziriz.d",
     u8"SELECT rowid, \"よみ~fold\" FROM \"ユーザー情報\" WHERE ((\"種別\" IS NULL) AND (\"ユーザー名~fold\" = 'U42')) "
     u8"ORDER BY \"よみ~fold\", rowid",
     u8"idx_ユーザー情報_ユーザー名_よみ~fold", false},
    {"one owner's tasks by due date", "ziriz.d",
     u8"SELECT rowid, \"期限\" FROM \"タスク\" WHERE (\"所有者~fold\" = 'OWNER3') ORDER BY \"期限\", rowid",
     u8"idx_タスク_所有者_期限~fold", false},
    {"a mail folder", "USER/taro/ziriz.u",
     u8"SELECT rowid, rowid FROM \"メール\" WHERE (\"フォルダー~fold\" = 'OUTBOX') ORDER BY rowid",
     u8"idx_メール_フォルダー_ID~fold", false},
    {"a board's posts of its folders (ids)", "USER/taro/ziriz.u",
     u8"SELECT rowid FROM \"メール\" WHERE (\"フォルダー~fold\" IN ('INBOX', 'OUTBOX', 'SENT')) ORDER BY rowid",
     u8"COVERING INDEX idx_メール_フォルダー_ID~fold", true},
};

class SqlitePlans : public testing::Site, public ::testing::WithParamInterface<bool> {
 protected:
  // Rows as a writer outside the store leaves them: without folded keys.
  void fill_raw() {
    std::string users = "BEGIN;", tasks, mail = "BEGIN;";
    for (int i = 0; i < 2000; ++i) {
      std::string n = std::to_string(i);
      users += u8"INSERT INTO \"ユーザー情報\" (\"ユーザー名\", \"よみ\") VALUES ('u" + n + "', 'r" + std::to_string(i % 50) + "');";
      tasks += u8"INSERT INTO \"タスク\" (\"タイトル\", \"所有者\", \"期限\") VALUES ('t', 'owner" + std::to_string(i % 20) +
               "', '2026-05-" + std::to_string(10 + i % 18) + " 00:00:00');";
      const char* folder = i % 100 == 0 ? "outbox" : "inbox";  // the outbox holds few
      mail += u8"INSERT INTO \"メール\" (\"タイトル\", \"フォルダー\") VALUES ('m', '" + std::string(folder) + "');";
    }
    run_raw(data() + "ziriz.d", users + tasks + "COMMIT;");
    run_raw(data() + "USER/taro/ziriz.u", mail + "COMMIT;");
  }
};

TEST_P(SqlitePlans, HotStatementsSearchTheirIndexes) {
  const bool stale = GetParam();
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);  // taro's personal file
  dbMailClose();
  dbClose();
  store::sqlite::close_all_files();
  fill_raw();
  if (stale) {
    // Statistics taken now describe every key's index as holding no value.
    run_raw(data() + "ziriz.d", "ANALYZE");
    run_raw(data() + "USER/taro/ziriz.u", "ANALYZE");
  }
  // The store fills the keys at its first statements on each table.
  dbOpen("taro", "store_plan_test");
  ASSERT_EQ(dbUserOpen(nullptr, "u42", nullptr), 1);
  dbUserClose();
  ASSERT_EQ(dbTaskOpenOrder("owner3", nullptr, "期限"), 1);
  dbTaskClose();
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  dbMailClose();
  dbClose();
  store::sqlite::close_all_files();
  EXPECT_EQ(sql(u8"SELECT count(*) FROM \"ユーザー情報\" WHERE \"ユーザー名~fold\" IS NULL"), "0");
  for (const char* db : {"ziriz.d", "USER/taro/ziriz.u"})
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'", db), "0") << db;

  for (const HotStatement& h : kHot) {
    std::string plan = plan_of(data() + h.db, h.sql);
    EXPECT_NE(plan.find(h.index), std::string::npos) << h.what << ":\n" << plan;
    if (!h.sorts) EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << h.what << ":\n" << plan;
  }
}

INSTANTIATE_TEST_SUITE_P(Statistics, SqlitePlans, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stale" : "None"; });

}  // namespace
}  // namespace ziriz
