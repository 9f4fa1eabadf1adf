// The record store: dynaset behaviour, values, errors, units and the text
// comparison, on a provisioned SharedDatabase.
#include <sqlite3.h>

#include <functional>
#include <string>

#include "platform/files.h"

#include "store/collation.h"
#include "store/cursor.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"
#include "group_store_fixture.h"
#include "site_fixture.h"

namespace ziriz::store {
namespace {

// Runs cursors and connection calls of the record store against a test database and checks the
// row, value or error number each leaves behind. Most tests seed groups with add_group, open a
// cursor on them and step, search or write through it, while other() changes the same rows behind
// the cursor's back. Together they pin down the keyset rule: which rows a cursor holds is settled
// when it opens, but their values are read as it moves. The rest covers text and date comparison,
// units, the first-row counter and unreadable files.
class StoreTest : public testing::GroupStoreTest {};

using testing::error_of;

// With no rows both ends are true at once, and even move_first raises an error instead of quietly
// staying put.
TEST_F(StoreTest, EmptyCursorIsAtBothEndsAndMovesFailWithNoCurrentRecord) {
  Cursor c(*db_, Query{groups_, nullptr, {}});
  EXPECT_TRUE(c.bof());
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(error_of([&] { c.move_first(); }), kNoCurrentRecord);
  EXPECT_EQ(error_of([&] { c.move_last(); }), kNoCurrentRecord);
  EXPECT_EQ(error_of([&] { c.move_next(); }), kNoCurrentRecord);
  EXPECT_EQ(error_of([&] { c.value(0); }), kNoCurrentRecord);
  EXPECT_EQ(error_of([&] { c.edit(); }), kNoCurrentRecord);
}

TEST_F(StoreTest, AddedRowJoinsAtTheEndAndTheCursorReturnsToItsRow) {
  add_group("a", 1);
  add_group("b", 2);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  ASSERT_EQ(name_at(c), "a");
  c.add_new();
  c.set(name_, text_value("c"));
  c.update();
  EXPECT_EQ(name_at(c), "a");  // back on the row current before the add
  EXPECT_NE(c.last_modified(), 0);
  c.move_last();
  EXPECT_EQ(name_at(c), "c");
  // The cursor went back to "a" after the add, so last_modified is what names the new row; here it
  // equals the bookmark of the row at the end.
  EXPECT_EQ(c.bookmark(), c.last_modified());
  // Stepping off the last row is allowed and only sets eof; the step after that is the one that
  // fails.
  c.move_next();
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(error_of([&] { c.move_next(); }), kNoCurrentRecord);
}

TEST_F(StoreTest, ChangedRowStaysInTheCursorThoughItNoLongerMatches) {
  add_group("a", 1);
  add_group("b", 1);
  // The filter picks rows at the open and is not applied again: "a" gets level 9, yet move_first
  // still lands on it.
  Cursor c(*db_, Query{groups_, equals(level_, long_value(1)), {}});
  c.edit();
  c.set(level_, long_value(9));
  c.update();
  EXPECT_EQ(std::get<int64_t>(c.value(level_)), 9);
  c.move_next();
  c.move_first();
  EXPECT_EQ(name_at(c), "a");
}

TEST_F(StoreTest, MovesStepOverRowsDeletedByAnotherProcess) {
  for (const char* n : {"a", "b", "c", "d"}) add_group(n, 1);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  other_remove({"b", "c"});
  c.move_next();  // over the hole
  EXPECT_EQ(name_at(c), "d");
  c.move_prev();
  EXPECT_EQ(name_at(c), "a");
  // The current row, deleted meanwhile, is reported where it is changed.
  other_remove({"a"});
  EXPECT_EQ(error_of([&] { c.edit(); }), kRecordDeleted);
  EXPECT_EQ(error_of([&] { c.remove(); }), kRecordDeleted);
  // The deleted "a" is stepped over like any other hole, so the first row is now "d".
  c.move_first();
  EXPECT_EQ(name_at(c), "d");
  // With the whole table emptied, a move finds no row to land on and reports that there is no
  // current record, not that the record was deleted.
  other().remove(u8"グループ一覧");
  EXPECT_EQ(error_of([&] { c.move_last(); }), kNoCurrentRecord);
}

TEST_F(StoreTest, OtherProcessesChangesAreSeenAtTheNextMove) {
  add_group("a", 1);
  add_group("b", 2);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  // The change comes after the open but before the cursor reaches "b", so reading 7 shows that
  // values are not kept from the open.
  other_set_level("b", 7);
  c.move_next();
  EXPECT_EQ(std::get<int64_t>(c.value(level_)), 7);
}

TEST_F(StoreTest, UpdateWritesOnlyTheColumnsThatWereSet) {
  add_group("a", 1);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  c.edit();
  // Written between edit and update: an update that wrote the whole row back would put level 1
  // over this 5.
  other().set_all(u8"グループ一覧", {{u8"レベル", long_value(5)}});
  c.set(name_, text_value("renamed"));
  c.update();
  EXPECT_EQ(name_at(c), "renamed");
  EXPECT_EQ(std::get<int64_t>(c.value(level_)), 5);  // the other writer's column survives
}

TEST_F(StoreTest, DeleteThroughTheCursorSkipsTheRowAndLastRowLeavesItEmpty) {
  add_group("a", 1);
  add_group("b", 2);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  c.remove();
  // The cursor stays on the row it removed, so reads fail as deleted until a move finds another
  // row.
  EXPECT_EQ(error_of([&] { c.value(name_); }), kRecordDeleted);
  c.move_first();
  EXPECT_EQ(name_at(c), "b");
  c.remove();
  // Removing the only row left puts the cursor at both ends without a move.
  EXPECT_TRUE(c.bof() && c.eof());
  EXPECT_EQ(error_of([&] { c.move_first(); }), kNoCurrentRecord);
}

TEST_F(StoreTest, FindsRunInCursorOrderAndAMissLeavesTheCursor) {
  for (auto [n, l] : {std::pair{"x", 1}, {"y", 2}, {"z", 1}}) add_group(n, l);
  Cursor c(*db_, Query{groups_, nullptr, {SortKey{name_, true}}});  // z, y, x
  ASSERT_TRUE(c.find_first(*equals(level_, long_value(1))));
  EXPECT_EQ(name_at(c), "z");
  // The search goes on after the current row: from "z" it passes "y", whose level is 2, and stops
  // at "x".
  ASSERT_TRUE(c.find_next(*equals(level_, long_value(1))));
  EXPECT_EQ(name_at(c), "x");
  EXPECT_FALSE(c.find_next(*equals(level_, long_value(1))));
  EXPECT_EQ(name_at(c), "x");
  EXPECT_FALSE(c.find_first(*equals(name_, text_value("nothing"))));
  EXPECT_EQ(name_at(c), "x");
}

TEST_F(StoreTest, BookmarksReturnToTheirRow) {
  add_group("a", 1);
  add_group("b", 2);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  // The bookmark is the row's id and not a position, so it can be kept while the cursor moves
  // elsewhere.
  int64_t mark = c.bookmark();
  c.move_last();
  c.go_to(mark);
  EXPECT_EQ(name_at(c), "a");
}

TEST_F(StoreTest, TextLongerThanItsColumnIsRefusedAndNothingIsStored) {
  Cursor c(*db_, Query{groups_, nullptr, {}});
  c.add_new();
  c.set(name_, text_value(std::string(256, 'x')));
  // The length is checked at update, not at set. The refused add is then dropped with
  // cancel_update before a new one begins.
  EXPECT_EQ(error_of([&] { c.update(); }), kFieldTooSmall);
  c.cancel_update();
  c.add_new();
  c.set(name_, text_value(std::string(255, 'x')));
  c.update();
  // A second cursor reads what was really stored: its first row has 255 bytes, so the refused 256
  // did not get in ahead of it.
  Cursor check(*db_, Query{groups_, nullptr, {}});
  EXPECT_EQ(name_at(check).size(), 255u);
  c.move_last();
  EXPECT_TRUE(c.eof() == false);
}

TEST_F(StoreTest, EmptyTextIsStoredAsNoValueAndUnsetColumnsStayNull) {
  Cursor c(*db_, Query{groups_, nullptr, {}});
  c.add_new();
  c.set(name_, text_value(""));
  c.update();
  // The cursor was opened on an empty table and had no row to return to after the add, so it must
  // be moved to the new one.
  c.move_first();
  EXPECT_TRUE(is_null(c.value(name_)));
  EXPECT_TRUE(is_null(c.value(level_)));
  // Given a column number, is_null builds a search condition; given a value, as above, it tests
  // that value.
  EXPECT_TRUE(c.find_first(*is_null(name_)));
}

TEST_F(StoreTest, UpdateWithoutAddOrEditFails) {
  Cursor c(*db_, Query{groups_, nullptr, {}});
  EXPECT_EQ(error_of([&] { c.update(); }), kUpdateWithoutEdit);
  // Setting a value needs a pending add or edit too, and fails with the same number as update.
  EXPECT_EQ(error_of([&] { c.set(name_, text_value("a")); }), kUpdateWithoutEdit);
}

TEST_F(StoreTest, DateTimeValuesRoundTripWithTheNullState) {
  const TableDef& users = table_def(u8"ユーザー情報");
  int when = users.column_index(u8"戻り予定時刻");
  Cursor c(*db_, Query{&users, nullptr, {}});
  c.add_new();
  c.set(when, date_value(DateTime{2001, 8, 15, 23, 59, 30}));
  c.update();
  // An add with no column set still makes a row, here one whose date is null.
  c.add_new();
  c.update();
  c.move_first();
  EXPECT_EQ(DateTime::from_text(std::get<std::string>(c.value(when))), (DateTime{2001, 8, 15, 23, 59, 30}));
  c.move_next();
  EXPECT_TRUE(is_null(c.value(when)));
  // Dates compare on the time line.
  EXPECT_TRUE(c.find_first(*compare(when, CompareOp::kGt, date_value(DateTime{2001, 8, 15, 23, 59, 0}))));
  // The stored 23:59:30 lies before the next midnight, and the row without a date does not match
  // either, so nothing is found.
  EXPECT_FALSE(c.find_first(*compare(when, CompareOp::kGt, date_value(DateTime{2001, 8, 16, 0, 0, 0}))));
}

TEST_F(StoreTest, DateTimeValidity) {
  struct Case { DateTime d; bool valid; };
  // 2000 is a leap year, being divisible by 400, and 1900 is not; hour 24 and a date of all -1 are
  // refused as well.
  for (const Case& k : {Case{{2000, 2, 29, 0, 0, 0}, true}, Case{{1900, 2, 29, 0, 0, 0}, false},
                        Case{{2001, 13, 1, 0, 0, 0}, false}, Case{{2001, 1, 32, 0, 0, 0}, false},
                        Case{{2001, 1, 1, 24, 0, 0}, false}, Case{{-1, -1, -1, -1, -1, -1}, false}}) {
    EXPECT_EQ(k.d.is_valid(), k.valid) << k.d.year << "-" << k.d.month << "-" << k.d.day;
  }
  // Seconds are dropped before subtracting: the times are 20 seconds apart, but 10:01 less 10:00
  // gives 1.
  EXPECT_EQ((DateTime{2001, 8, 15, 10, 1, 10}.minute_number() - DateTime{2001, 8, 15, 10, 0, 50}.minute_number()), 1);
  EXPECT_EQ((DateTime{2001, 3, 1, 0, 0, 0}.minute_number() - DateTime{2001, 2, 28, 0, 0, 0}.minute_number()), 24 * 60);
}

TEST_F(StoreTest, TextEqualityIgnoresAsciiCaseButNotDoubleByteCharacters) {
  // "ア" (83 41) and "ャ" (83 61) differ only in a trail byte that NOCASE would fold.
  add_group("\x83\x41", 1);
  add_group("Sales", 2);
  Cursor c(*db_, Query{groups_, nullptr, {}});
  EXPECT_FALSE(c.find_first(*equals(name_, text_value("\x83\x61"))));
  EXPECT_TRUE(c.find_first(*equals(name_, text_value("\x83\x41"))));
  EXPECT_TRUE(c.find_first(*equals(name_, text_value("sALES"))));
  // The search ignores case, but the value read keeps the case it was stored in.
  EXPECT_EQ(name_at(c), "Sales");
}

TEST(TextComparison, OrderFoldsSingleByteLettersOnly) {
  struct Case { std::string a, b; int sign; };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"a", "ab", -1},
      {"Z", "[", -1},             // letters fold up: a reading range A..Z lies below "["
      {"z", "[", -1},
      {"\x83\x41", "\x83\x61", -1},  // trail bytes compared exactly
      {"\x83\x61", "\x83\x41", 1},
      {"\x83\x41x", "\x83\x41X", 0},
      {"\xb1", "A", 1},           // half-width kana above ASCII
      {"", "a", -1},
  };
  for (const Case& k : cases) {
    int r = compare_text(k.a, k.b);
    // Only the sign of the result is compared, so compare_text may return any size of number.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
  }
  // Capitals have lower byte values than small letters, so raising the single-byte letters gives
  // the lowest spelling that compares equal and lowering them the highest. The trail bytes 61 and
  // 41 stay as they are.
  EXPECT_EQ(lowest_equal_text("ab\x83\x61"), "AB\x83\x61");
  EXPECT_EQ(highest_equal_text("AB\x83\x41"), "ab\x83\x41");
}

TEST_F(StoreTest, SortOrderUsesTheTextComparison) {
  for (const char* n : {"b", "C", "a"}) add_group(n, 0);
  Cursor c(*db_, Query{groups_, nullptr, {SortKey{name_}}});
  std::string order;
  for (; !c.eof(); c.move_next()) order += name_at(c);
  // Plain byte order would give "Cab", as "C" is 43 and "a" is 61 in hex.
  EXPECT_EQ(order, "abC");
}

TEST_F(StoreTest, UnitRollsBackWhenNotCommitted) {
  {
    // This unit is never committed, so leaving the block takes its row back.
    Connection::Unit unit(*db_);
    add_group("gone", 1);
  }
  {
    Connection::Unit unit(*db_);
    add_group("kept", 1);
    unit.commit();
  }
  Cursor c(*db_, Query{groups_, nullptr, {}});
  EXPECT_EQ(name_at(c), "kept");
  c.move_next();
  EXPECT_TRUE(c.eof());
}

TEST_F(StoreTest, CounterIncrementAddsTheRowWhenTheTableIsEmpty) {
  const TableDef& version = table_def("Version", DatabaseKind::kShared);
  other().remove("Version");
  // On the emptied table this adds a row holding 1; the next call finds that row and adds 2,
  // giving 3 in a single row. The first column was given no value and stays null.
  db_->add_to_first_row(version, 1, 1);
  db_->add_to_first_row(version, 1, 2);
  Cursor c(*db_, Query{&version, nullptr, {}});
  EXPECT_EQ(std::get<int64_t>(c.value(1)), 3);
  EXPECT_TRUE(is_null(c.value(0)));
  c.move_next();
  EXPECT_TRUE(c.eof());
}

TEST_F(StoreTest, StatementsOfManyShapesKeepWorkingOnOneConnection) {
  add_group("a", 1);
  Predicate p = equals(level_, long_value(1));
  for (int n = 0; n < 600; ++n) {  // 600 different statements, more than the cache keeps
    // Each round adds one more alternative, so no statement repeats an earlier one. Levels 100 to
    // 699 match no row, and the result stays "a".
    p = either(p, equals(level_, long_value(100 + n)));
    Cursor c(*db_, Query{groups_, p, {}});
    ASSERT_FALSE(c.eof()) << n;
    ASSERT_EQ(name_at(c), "a");
  }
}

TEST_F(StoreTest, MissingAndDamagedFilesGiveTheirNumbers) {
  EXPECT_EQ(error_of([&] { sqlite::connection_at(data() + "missing.d"); }), kFileNotFound);
  ASSERT_TRUE(platform::replace_file(data() + "junk.d", std::string(4096, 'j')));
  EXPECT_EQ(error_of([&] {
              // Opening and first reading are inside the same call, so the test holds whichever of
              // them notices that the file is no database.
              sqlite::SqliteConnection& junk = sqlite::connection_at(data() + "junk.d");
              Cursor c(junk, Query{groups_, nullptr, {}});
            }),
            kUnrecognizedFormat);
}

}  // namespace
}  // namespace ziriz::store
