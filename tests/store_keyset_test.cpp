// The store's keysets gathered as the cursor advances, the folded keys of
// indexed texts (written by the store, by other writers, and added to files
// made before them), stale write-backs refused with 3197, and moves over
// rows other processes deleted; through the store and the C interface.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "store/collation.h"
#include "store/cursor.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"
#include "group_store_fixture.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz::store {
namespace {

using ziriz::testing::Site;

using testing::error_of;

class KeysetTest : public testing::GroupStoreTest {};

TEST_F(KeysetTest, AStaleWriteBackOfAChangedColumnFailsWithDataChanged) {
  add_group("a", 1);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  other().set_all(u8"グループ一覧", {{u8"グループ名", text_value("renamed")}});
  c.edit();
  EXPECT_EQ(name_at(c), "renamed");  // edit starts from the row as stored now
  c.set(name_, text_value("a"));
  EXPECT_EQ(error_of([&] { c.update(); }), kDataChanged);
  EXPECT_EQ(testing::Stored().first(u8"グループ一覧", u8"グループ名"), "renamed");
  EXPECT_NE(error_description(kDataChanged).find("change the same data at the same time"), std::string::npos);

  // Moving to the row again reads it anew: the write then goes through. A
  // column the update does not write never conflicts.
  c.move_first();
  other().set_all(u8"グループ一覧", {{u8"レベル", long_value(7)}});
  c.edit();
  c.set(name_, text_value("b"));
  EXPECT_EQ(error_of([&] { c.update(); }), 0);
  EXPECT_EQ(name_at(c), "b");
  EXPECT_EQ(std::get<int64_t>(c.value(level_)), 7);
}

TEST_F(KeysetTest, ListingsStepOverRowsDeletedMeanwhile) {
  for (int i = 0; i < 40; ++i) add_group("g" + std::to_string(100 + i), i);
  for (bool sorted : {false, true}) {
    Query q{groups_, nullptr, {}};
    if (sorted) q.order = {SortKey{name_}};
    Cursor c(*db_, q);
    c.move_next();
    other_remove({"g102", "g103", "g130"});  // levels 2, 3 and 30
    std::vector<std::string> seen;
    for (; !c.eof(); c.move_next()) seen.push_back(name_at(c));
    EXPECT_EQ(seen.size(), 36u) << sorted;  // g101 to g139 but three
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "g102"), 0);
    EXPECT_EQ(seen.back(), "g139");
    // Put them back for the next round (new ids, after the open: not listed then).
    add_group("g102", 2);
    add_group("g103", 3);
    add_group("g130", 30);
  }
}

// Rows read ahead by a listing serve its moves only while nobody changed the
// store: every move shows the row as it is at that move.
TEST_F(KeysetTest, RowsReadAheadNeverHideAChange) {
  for (int i = 0; i < 60; ++i) add_group("r" + std::to_string(100 + i), i);
  // By id, by one indexed key, and by two keys (gathered whole at the open,
  // the first rows read with the ids): the same order here.
  for (int sorted : {0, 1, 2}) {
    Query q{groups_, nullptr, {}};
    if (sorted == 1) q.order = {SortKey{name_}};
    if (sorted == 2) q.order = {SortKey{level_}, SortKey{name_}};
    Cursor c(*db_, q);
    for (int i = 0; i < 6; ++i) c.move_next();  // into a batch read ahead
    ASSERT_EQ(name_at(c), "r106");
    other_set_level("r107", 1000);
    c.move_next();
    EXPECT_EQ(std::get<int64_t>(c.value(level_)), 1000) << sorted;
    other_remove({"r108"});
    c.move_next();
    EXPECT_EQ(name_at(c), "r109") << sorted;
    {
      // A change of this process inside a unit, through another cursor.
      Connection::Unit unit(*db_);
      Cursor other(*db_, Query{groups_, equals(name_, text_value("r110")), {}});
      other.edit();
      other.set(level_, long_value(2000));
      other.update();
      c.move_next();
      EXPECT_EQ(std::get<int64_t>(c.value(level_)), 2000) << sorted;
    }  // rolled back
    c.move_next();
    c.move_prev();
    EXPECT_EQ(std::get<int64_t>(c.value(level_)), 10) << sorted;
    // Backward moves read ahead too.
    other_set_level("r109", 900);
    c.move_prev();
    EXPECT_EQ(std::get<int64_t>(c.value(level_)), 900) << sorted;
    other_remove({"r107"});
    c.move_prev();
    EXPECT_EQ(name_at(c), "r106") << sorted;
    other_set_level("r109", 9);
    add_group("r107", 7);
    add_group("r108", 8);
  }
}

TEST_F(KeysetTest, RowsAddedAfterTheOpenStayOutOfAGatheredKeyset) {
  for (int i = 0; i < 30; ++i) add_group("m" + std::to_string(100 + i), 1);
  for (bool sorted : {false, true}) {
    Query q{groups_, nullptr, {}};
    if (sorted) q.order = {SortKey{name_}};
    Cursor c(*db_, q);
    other_add("zz-late", 1);
    other_add("m115b", 1);
    add_group("zz-later", 1);  // by another cursor of this process
    std::vector<std::string> seen = names(c);
    EXPECT_EQ(seen.size(), 30u) << sorted;
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.starts_with("zz") || s == "m115b"; }), 0);
    other_remove({"zz-late", "zz-later", "m115b"});
  }
}

// The highest rows deleted after the open do not free their ids for rows
// the store adds later, which would then fall under the open's highest id.
TEST_F(KeysetTest, IdsOfDeletedRowsAreNotGivenToRowsAddedAfterTheOpen) {
  for (int i = 0; i < 10; ++i) add_group("n" + std::to_string(100 + i), i);
  for (bool sorted : {false, true}) {
    Query q{groups_, nullptr, {}};
    if (sorted) q.order = {SortKey{name_}};
    Cursor c(*db_, q);
    other_remove({"n108", "n109"});  // the two highest rows
    add_group("n1000", 1);
    add_group("n1001", 1);
    std::vector<std::string> seen = names(c);
    EXPECT_EQ(seen.size(), 8u) << sorted;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "n1000") + std::count(seen.begin(), seen.end(), "n1001"), 0);
    other_remove({"n1000", "n1001"});
    add_group("n108", 8);
    add_group("n109", 9);
  }
}

// A sorted keyset gathered in batches comes out in the store's comparison,
// ties in stored order, exactly as one sorted all at once.
TEST_F(KeysetTest, GatheredSortOrderIsTheTextComparisonWithTiesInStoredOrder) {
  std::vector<std::string> texts = {"b", "B", "abc", "ABC", "Abc", "[x", "Zz", "zz", "\x83\x41", "\x83\x61", "\x83\x41" "a",
                                    "a\x83\x41", "A\x83\x61", "_", "~", "\x82\xA0", "abc", "ab", "", "\xE0\x40", "Z"};
  for (int i = 0; i < 12; ++i) texts.push_back(i % 2 ? "tie" : "TIE");
  for (const std::string& t : texts) add_group(t, 0);
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    bool nx = texts[x].empty(), ny = texts[y].empty();  // no value sorts first
    if (nx || ny) return nx && !ny;
    return compare_text(texts[x], texts[y]) < 0;
  });
  std::vector<std::string> expected;
  for (std::size_t i : order) expected.push_back(texts[i].empty() ? "(null)" : texts[i]);
  Cursor c(*db_, Query{groups_, nullptr, {SortKey{name_}}});
  EXPECT_EQ(names(c), expected);
  // Equality and ranges on the key agree with the comparison.
  Cursor tie(*db_, Query{groups_, equals(name_, text_value("Tie")), {}});
  EXPECT_EQ(names(tie).size(), 12u);
  Cursor range(*db_, Query{groups_, both(compare(name_, CompareOp::kGe, text_value("a")), compare(name_, CompareOp::kLt, text_value("B"))), {}});
  EXPECT_EQ(names(range).size(), 7u);  // abc ABC Abc a\x83\x41 A\x83\x61 abc ab
}

TEST_F(KeysetTest, RowsWrittenByOtherWritersGetTheirKeys) {
  add_group("one", 1);
  sqlite_exec(u8"INSERT INTO \"グループ一覧\" (\"グループ名\", \"レベル\") VALUES ('Taro', 2)");
  {
    Cursor c(*db_, Query{groups_, equals(name_, text_value("TARO")), {}});
    ASSERT_FALSE(c.eof());
    EXPECT_EQ(name_at(c), "Taro");
  }
  sqlite_exec(u8"UPDATE \"グループ一覧\" SET \"グループ名\" = 'Jiro' WHERE \"グループ名\" = 'Taro'");
  {
    Cursor c(*db_, Query{groups_, equals(name_, text_value("jiro")), {}});
    EXPECT_EQ(names(c), std::vector<std::string>{"Jiro"});
    Cursor gone(*db_, Query{groups_, equals(name_, text_value("taro")), {}});
    EXPECT_TRUE(gone.eof());
  }
  // A change of letter case only, through the store, keeps the row findable.
  {
    Cursor c(*db_, Query{groups_, equals(name_, text_value("jiro")), {}});
    c.edit();
    c.set(name_, text_value("JIRO"));
    c.update();
  }
  Cursor c(*db_, Query{groups_, equals(name_, text_value("Jiro")), {SortKey{name_}}});
  EXPECT_EQ(names(c), std::vector<std::string>{"JIRO"});
  EXPECT_EQ(testing::query(data() + "ziriz.d", "PRAGMA integrity_check"), "ok");
}

TEST_F(KeysetTest, AFileMadeBeforeTheKeysIsUpgradedOnItsFirstOpen) {
  add_group("Sales", 1);
  sqlite::close_all_files();
  // Back to the first schema: no keys, no user_version, Version 1.
  sqlite_exec(u8"DROP TRIGGER \"グループ一覧~グループ名~fold\"; DROP INDEX \"idx_グループ一覧_グループ名~fold\"; "
             u8"DROP INDEX \"グループ一覧~unfolded\"; ALTER TABLE \"グループ一覧\" DROP COLUMN \"グループ名~fold\"; "
             u8"PRAGMA user_version = 0; UPDATE \"Version\" SET \"Version\" = 1");
  for (const TableDef& t : catalogue()) {
    if (t.database != DatabaseKind::kShared || t.name == groups_->name) continue;
    std::string drop;
    for (const IndexDef& x : t.indexes) drop += "DROP INDEX IF EXISTS \"" + std::string(x.name) + "~fold\"; ";
    if (!t.indexes.empty()) drop += "DROP INDEX \"" + std::string(t.name) + "~unfolded\"; ";
    for (const ColumnDef& col : t.columns) {
      std::string key = std::string(col.name) + "~fold";
      if (testing::query(data() + "ziriz.d", "SELECT count(*) FROM pragma_table_info('" + std::string(t.name) +
                                                 "') WHERE name = '" + key + "'") == "1")
        drop += "DROP TRIGGER \"" + std::string(t.name) + "~" + col.name + "~fold\"; ALTER TABLE \"" + t.name +
                "\" DROP COLUMN \"" + key + "\"; ";
    }
    if (!drop.empty()) sqlite_exec(drop);
  }
  ASSERT_EQ(testing::query(data() + "ziriz.d", u8"SELECT count(*) FROM pragma_table_info('ユーザー情報') WHERE name LIKE '%~fold'"), "0");
  sqlite_exec(u8"INSERT INTO \"グループ一覧\" (\"グループ名\", \"レベル\") VALUES ('Support', 2)");
  sqlite3_close(sqlite_other_);
  sqlite_other_ = nullptr;

  db_ = &sqlite::connection_at(data() + "ziriz.d");
  EXPECT_EQ(testing::query(data() + "ziriz.d", "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(testing::query(data() + "ziriz.d", "SELECT Version FROM Version"), std::to_string(kSchemaVersion));
  Cursor c(*db_, Query{groups_, either(equals(name_, text_value("SALES")), equals(name_, text_value("support"))),
                       {SortKey{name_}}});
  EXPECT_EQ(names(c), (std::vector<std::string>{"Sales", "Support"}));
  EXPECT_EQ(testing::query(data() + "ziriz.d", "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(testing::run_command("sqlite3 '" + data() + "ziriz.d' .schema >/dev/null"), 0);
}

TEST(HoldsLine, WholeLinesOnCharacterBoundaries) {
  struct Case {
    const char* text;
    const char* line;
    bool holds;
  } cases[] = {
      {"営業\r\n", "営業", true},
      {"総務\r\n第一営業\r\n", "営業", true},  // a line that ends in the group
      {"営業部\r\n", "営業", false},
      {"総務\r\n営業", "営業", true},  // the last line without its end
      {"x\x83" "ab\r\n", "ab", false},  // 'a' is the second byte of a character
      {"xab\r\n", "ab", true},
      {"", "営業", false},
  };
  for (const Case& c : cases) EXPECT_EQ(text_holds_line(c.text, c.line), c.holds) << c.text;
}

// ---- the C interface ----------------------------------------------------------------

class UserListingTest : public Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    dbOpen("", "test");
  }
  void add(const std::string& name, const std::string& reading, const std::string& groups = "") {
    testing::Stored::Values row{{u8"ユーザー名", text_value(name)}, {u8"よみ", text_value(reading)}, {u8"レベル", long_value(1)}};
    if (!groups.empty()) row.push_back({u8"グループ", text_value(groups)});
    testing::Stored().add(u8"ユーザー情報", row);
  }
  std::vector<std::string> users(const char* column) { return testing::Stored().all(u8"ユーザー情報", column); }
};

TEST_F(UserListingTest, AListingReturnsEveryRowThatStillExists) {
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "a6"}) add(n, n);
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  auto rec = std::make_unique<DB_USER>();
  std::vector<std::string> seen;
  ASSERT_EQ(dbUserGet(rec.get(), 1), 1);
  seen.push_back(rec->name);
  // Another process deletes two of them.
  testing::Stored other = testing::Stored::apart();
  for (const char* n : {"a3", "a5"}) other.remove(u8"ユーザー情報", {{u8"ユーザー名", text_value(n)}});
  while (dbUserGet(rec.get(), 1) == 1) seen.push_back(rec->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "a4", "a6"}));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(UserListingTest, AStaleUpdateDoesNotUndoARename) {
  add("taro", "t");
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  auto rec = std::make_unique<DB_USER>();
  ASSERT_EQ(dbUserGet(rec.get(), 0), 1);
  ASSERT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  EXPECT_EQ(dbUserUpdate(nullptr, rec.get()), 0);
  EXPECT_EQ(users(u8"ユーザー名"), std::vector<std::string>{"jiro"});
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("3197"), std::string::npos) << lines.back();
  // Read again, the row can be changed.
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(dbUserGet(rec.get(), 0), 1);
  rec->level = 5;
  EXPECT_EQ(dbUserUpdate(nullptr, rec.get()), 1);
  EXPECT_EQ(users(u8"ユーザー名"), std::vector<std::string>{"jiro"});
  EXPECT_EQ(users(u8"レベル"), std::vector<std::string>{"5"});
}

TEST_F(UserListingTest, TheGroupFilterListsWholeLinesOnly) {
  add("u1", "1", "営業\r\n");
  add("u2", "2", "総務\r\n第一営業\r\n");
  add("u3", "3", "営業部\r\n");
  add("u4", "4");
  add("u5", "5", "総務\r\n営業");
  ASSERT_EQ(dbUserOpen("営業", nullptr, nullptr), 1);
  auto rec = std::make_unique<DB_USER>();
  std::vector<std::string> seen;
  while (dbUserGet(rec.get(), 1) == 1) seen.push_back(rec->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"u1", "u2", "u5"}));
}

}  // namespace
}  // namespace ziriz::store
