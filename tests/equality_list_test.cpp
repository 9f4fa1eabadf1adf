// An OR of equalities of one column, rendered as one IN list, selects the
// rows the OR selects: the store's text comparison through the folded keys,
// numbers as they are, a value-less operand never equal, and a list mixed with
// other conditions left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "store/cursor.h"
#include "store/sqlite/engine.h"
#include "store/sqlite/sql_render.h"

namespace ziriz::store {
namespace {

class EqualityList : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    db_ = &sqlite::connection_at(data() + "ziriz.d");
    groups_ = &table_def(u8"グループ一覧");
    name_ = groups_->column_index(u8"グループ名");
    level_ = groups_->column_index(u8"レベル");
    int level = 1;
    for (const char* name : {"Sales", "sales", "SALES", "Support", "\x83\x41", "\x83\x61", "営業", ""}) {
      Cursor c(*db_, Query{groups_, nullptr, {}});
      c.add_new();
      c.set(name_, text_value(name));
      c.set(level_, long_value(level++));
      c.update();
    }
  }

  // Levels of the rows of `p`, in row order.
  std::vector<int64_t> levels(const Predicate& p) {
    Cursor c(*db_, Query{groups_, p, {}});
    std::vector<int64_t> out;
    for (c.move_first(); !c.eof(); c.move_next()) out.push_back(std::get<int64_t>(c.value(level_)));
    return out;
  }

  std::string rendered(const Predicate& p) {
    std::string sql;
    std::vector<Value> binds;
    sqlite::render_predicate(*groups_, *p, sql, binds);
    return sql;
  }

  Connection* db_ = nullptr;
  const TableDef* groups_ = nullptr;
  int name_ = -1, level_ = -1;
};

TEST_F(EqualityList, SelectsWhatTheOrSelects) {
  auto name = [&](const char* n) { return equals(name_, text_value(n)); };
  auto level = [&](int64_t n) { return equals(level_, long_value(n)); };
  struct Case {
    Predicate p;
    std::vector<int64_t> levels;
    bool list;  // rendered as one IN list
  } cases[] = {
      {either(name("sALES"), name("support")), {1, 2, 3, 4}, true},
      // ア (83 41) and ャ (83 61): a trail byte is no letter.
      {either(either(name("\x83\x41"), name("営業")), name("nobody")), {5, 7}, true},
      {either(name("sales"), name("")), {1, 2, 3}, false},  // no value: never equal
      {either(level(2), either(level(5), level(99))), {2, 5}, true},
      {either(name("Support"), level(1)), {1, 4}, false},   // two columns
      {either(name("Support"), is_null(name_)), {4, 8}, false},
      {negate(either(name("sales"), name("support"))), {5, 6, 7}, true},  // no value is neither
  };
  for (const Case& c : cases) {
    std::string sql = rendered(c.p);
    EXPECT_EQ(levels(c.p), c.levels) << sql;
    EXPECT_EQ(sql.find(" IN (") != std::string::npos, c.list) << sql;
    std::vector<int64_t> ids = db_->matching_ids(*groups_, *c.p);
    EXPECT_EQ(ids.size(), c.levels.size()) << sql;
  }
}

}  // namespace
}  // namespace ziriz::store
