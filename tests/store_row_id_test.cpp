// A row added under a given id, as a copy between databases adds it: it keeps
// the id, it is found as any row is, and the rows added after it are
// numbered above it, in tables with and without an auto-numbered column.
#include <gtest/gtest.h>

#include "frame/store_engine.h"
#include "site_fixture.h"
#include "store/connection.h"
#include "store/predicate.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

class StoreRowId : public testing::Site {};

struct Table {
  const char* name;
  const char* text_column;  // a text column the test writes and finds the row by
};

TEST_F(StoreRowId, ARowKeepsItsIdAndLaterRowsAreNumberedAboveIt) {
  for (const Table& table : {Table{u8"アドレス帳", u8"よみ"}, Table{u8"グループ一覧", u8"グループ名"}}) {
    SCOPED_TRACE(table.name);
    const store::TableDef& t = store::table_def(table.name, store::DatabaseKind::kShared);
    const int text = t.column_index(table.text_column);
    ASSERT_GE(text, 0);
    store::Connection& db = store_engine().connect(store::DatabaseName::shared());
    auto row_with = [&](const char* value) {
      std::vector<store::Value> row(t.columns.size());
      row[static_cast<std::size_t>(text)] = store::text_value(value);
      return row;
    };
    std::vector<bool> set(t.columns.size(), false);
    set[static_cast<std::size_t>(text)] = true;
    {
      store::Connection::Unit unit(db);
      db.insert_row_with_id(t, 40, row_with("copied"), set);
      unit.commit();
    }
    // Found by its text as the store compares texts (ASCII case aside).
    std::vector<int64_t> found = db.matching_ids(t, *store::equals(text, store::text_value("COPIED")));
    ASSERT_EQ(found, std::vector<int64_t>{40});
    std::vector<store::Value> read;
    ASSERT_TRUE(db.fetch_row(t, 40, read));
    EXPECT_EQ(std::get<std::string>(read[static_cast<std::size_t>(text)]), "copied");

    // The same id again is a duplicate, and leaves the row as it was.
    try {
      store::Connection::Unit unit(db);
      db.insert_row_with_id(t, 40, row_with("again"), set);
      unit.commit();
      ADD_FAILURE() << "a second row took id 40";
    } catch (const store::StoreError& error) {
      EXPECT_EQ(error.number(), store::kDuplicateKey);
    }
    ASSERT_TRUE(db.fetch_row(t, 40, read));
    EXPECT_EQ(std::get<std::string>(read[static_cast<std::size_t>(text)]), "copied");

    // Ids stay above every id given, also once the copied row is deleted.
    {
      store::Connection::Unit unit(db);
      ASSERT_TRUE(db.delete_row(t, 40));
      EXPECT_EQ(db.insert_row(t, row_with("next"), set), 41);
      unit.commit();
    }
    // A lower id that is free is taken as given; numbering goes on above 41.
    {
      store::Connection::Unit unit(db);
      db.insert_row_with_id(t, 3, row_with("low"), set);
      EXPECT_EQ(db.insert_row(t, row_with("after"), set), 42);
      unit.commit();
    }
    EXPECT_EQ(db.matching_ids(t, *store::equals(text, store::text_value("low"))), std::vector<int64_t>{3});
  }
}

}  // namespace
}  // namespace ziriz
