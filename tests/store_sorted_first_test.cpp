// The first rows of a sorted listing whose filter an index serves but whose
// order none does (a lookup by name listed by reading): a small result is
// sorted by the store itself, a larger one by SQLite. Either way the order is
// exactly SQLite's ORDER BY over the folded key, whatever storage class other
// writers left in the key, and the keyset keeps its rules.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "store/collation.h"
#include "store/cursor.h"
#include "store/sqlite/engine.h"
#include "site_fixture.h"

namespace ziriz::store {
namespace {

using ziriz::testing::Site;

class SortedFirstTest : public Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    db_ = &sqlite::connection_at(data() + "ziriz.d");
    users_ = &table_def(u8"ユーザー情報");
    name_ = users_->column_index(u8"ユーザー名");
    reading_ = users_->column_index(u8"よみ");
    ASSERT_EQ(sqlite3_open((data() + "ziriz.d").c_str(), &other_), SQLITE_OK);
    sqlite3_busy_timeout(other_, 5000);
  }
  void TearDown() override {
    sqlite3_close(other_);
    Site::TearDown();
  }
  int64_t add_user(const std::string& name, const Value& reading) {
    Cursor c(*db_, Query{users_, nullptr, {}});
    c.add_new();
    c.set(name_, text_value(name));
    if (!is_null(reading)) c.set(reading_, reading);
    c.update();
    return c.last_modified();
  }
  void other_exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(other_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other_);
  }
  // The ids of the users named `name` (the store's comparison) as SQLite
  // orders them by their folded reading, from a connection of its own.
  std::vector<int64_t> expected(const std::string& name) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other_,
                                 u8"SELECT rowid FROM \"ユーザー情報\" WHERE \"ユーザー名~fold\" = ? "
                                 u8"ORDER BY \"よみ~fold\", rowid",
                                 -1, &st, nullptr),
              SQLITE_OK);
    std::string folded = fold_text(name);
    sqlite3_bind_text(st, 1, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    std::vector<int64_t> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
  }
  // Every user's id.
  std::vector<int64_t> expected_all() {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other_, u8"SELECT rowid FROM \"ユーザー情報\"", -1, &st, nullptr), SQLITE_OK);
    std::vector<int64_t> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
  }
  // The ids a listing of the users named `name` by reading returns.
  std::vector<int64_t> listed(const std::string& name) {
    Cursor c(*db_, Query{users_, equals(name_, text_value(name)), {SortKey{reading_}}});
    std::vector<int64_t> ids;
    for (; !c.eof(); c.move_next()) ids.push_back(c.bookmark());
    return ids;
  }

  sqlite::SqliteConnection* db_ = nullptr;
  const TableDef* users_ = nullptr;
  int name_ = -1, reading_ = -1;
  sqlite3* other_ = nullptr;
};

TEST_F(SortedFirstTest, SmallAndLargeResultsListInSqlitesOrder) {
  // Readings that fold alike (ties go by id), none, double-byte ones whose
  // trail bytes are letters, and keys another writer stored as a number, a
  // real and a blob.
  const std::vector<Value> readings = {text_value("b"),      text_value("B"),    Value{},        text_value("a"),
                                       text_value("\x83\x41"), text_value("\x83\x61"), text_value("ab"), Value{},
                                       text_value("A"),      text_value("10"),   text_value("9")};
  std::vector<int64_t> taro;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    taro.push_back(add_user(i % 3 == 0 ? "taro" : i % 3 == 1 ? "Taro" : "TARO", readings[i]));
    add_user("jiro", readings[i]);
  }
  other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ~fold\" = 7 WHERE rowid = " + std::to_string(taro[9]));
  other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ~fold\" = 6.5 WHERE rowid = " + std::to_string(taro[10]));
  other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ~fold\" = X'41' WHERE rowid = " + std::to_string(taro[3]));

  // The first open learns the plan, the later ones sort here.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(listed("taro"), expected("taro")) << round;
    EXPECT_EQ(listed("jiro"), expected("jiro")) << round;
  }
  EXPECT_EQ(listed("taro").size(), readings.size());
  EXPECT_TRUE(listed("nobody").empty());

  // A result larger than a few rows is left to SQLite, and a small one after
  // it still lists right.
  for (int i = 0; i < 40; ++i) add_user("saburo", text_value(std::to_string(40 - i % 7)));
  EXPECT_EQ(listed("saburo"), expected("saburo"));
  EXPECT_EQ(listed("saburo").size(), 40u);
  EXPECT_EQ(listed("taro"), expected("taro"));
}

TEST_F(SortedFirstTest, ASmallSortedKeysetKeepsItsRules) {
  int64_t a = add_user("taro", text_value("c"));
  int64_t b = add_user("taro", text_value("a"));
  int64_t c = add_user("taro", text_value("b"));
  listed("taro");  // the plan is learnt
  Cursor cursor(*db_, Query{users_, equals(name_, text_value("taro")), {SortKey{reading_}}});
  ASSERT_EQ(cursor.bookmark(), b);
  // Added after the open: stays out. Deleted meanwhile: stepped over.
  // Changed meanwhile: read with its new value.
  add_user("taro", text_value("0"));
  other_exec(u8"DELETE FROM \"ユーザー情報\" WHERE rowid = " + std::to_string(c));
  other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ\" = 'z', \"よみ~fold\" = 'Z' WHERE rowid = " + std::to_string(a));
  cursor.move_next();
  ASSERT_FALSE(cursor.eof());
  EXPECT_EQ(cursor.bookmark(), a);
  EXPECT_EQ(std::get<std::string>(cursor.value(reading_)), "z");
  cursor.move_next();
  EXPECT_TRUE(cursor.eof());
  cursor.move_last();
  EXPECT_EQ(cursor.bookmark(), a);
  cursor.go_to(b);
  EXPECT_EQ(cursor.bookmark(), b);
}

TEST_F(SortedFirstTest, ARowWhoseKeyMovesAheadDuringAListingComesOnce) {
  // A listing of a few rows and one of many (the ids handed out are then
  // kept another way); the rows written by another writer get their keys
  // from the store.
  int added = 0;
  for (int total : {60, 700}) {
    other_exec("BEGIN");
    for (; added < total; ++added) {
      char row[96];
      std::snprintf(row, sizeof row, u8"INSERT INTO \"ユーザー情報\" (\"ユーザー名\", \"よみ\") VALUES ('u%d', 'r%04d')",
                    added, added);
      other_exec(row);
    }
    other_exec("COMMIT");
    Cursor c(*db_, Query{users_, nullptr, {SortKey{reading_}}});
    std::vector<int64_t> ids;
    for (int i = 0; i < 12 && !c.eof(); ++i, c.move_next()) ids.push_back(c.bookmark());
    // A row already listed moves to the end of the order, an unlisted one too.
    other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ\" = 'zz' || rowid, \"よみ~fold\" = 'ZZ' || rowid WHERE rowid = " +
               std::to_string(ids.back()));
    other_exec(u8"UPDATE \"ユーザー情報\" SET \"よみ\" = 'zy' || rowid, \"よみ~fold\" = 'ZY' || rowid "
               u8"WHERE rowid = (SELECT max(rowid) FROM \"ユーザー情報\")");
    for (; !c.eof(); c.move_next()) ids.push_back(c.bookmark());
    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id came twice of " << total;
    EXPECT_EQ(ids.size(), expected_all().size()) << total;
  }
}

}  // namespace
}  // namespace ziriz::store
