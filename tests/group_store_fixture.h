// The store's own tests on the group table of a provisioned SharedDatabase:
// the SQLite connection the store uses, a second connection standing for
// another process that knows nothing of the store, and a few helpers.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "site_fixture.h"
#include "store/cursor.h"
#include "store/predicate.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"

namespace ziriz::testing {

// The store error number `f` throws (0: none).
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const store::StoreError& e) {
    return e.number();
  }
  return 0;
}

class GroupStoreTest : public Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    db_ = &store::sqlite::connection_at(data() + "ziriz.d");
    groups_ = &store::table_def(u8"グループ一覧");
    name_ = groups_->column_index(u8"グループ名");
    level_ = groups_->column_index(u8"レベル");
  }
  void TearDown() override {
    if (other_ != nullptr) sqlite3_close(other_);
    Site::TearDown();
  }
  void add_group(const std::string& name, int level) {
    store::Cursor c(*db_, store::Query{groups_, nullptr, {}});
    c.add_new();
    c.set(name_, store::text_value(name));
    c.set(level_, store::long_value(level));
    c.update();
  }
  // SQL run by another process's connection.
  void other_exec(const std::string& sql) {
    if (other_ == nullptr) {
      ASSERT_EQ(sqlite3_open((data() + "ziriz.d").c_str(), &other_), SQLITE_OK);
      sqlite3_busy_timeout(other_, 5000);
    }
    ASSERT_EQ(sqlite3_exec(other_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": "
                                                                                        << sqlite3_errmsg(other_);
  }
  // The current row's name ("(null)" for no value).
  std::string name_at(store::Cursor& c) {
    const store::Value& v = c.value(name_);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "(null)";
  }
  // The names from the current row to the end.
  std::vector<std::string> names(store::Cursor& c) {
    std::vector<std::string> out;
    for (; !c.eof(); c.move_next()) out.push_back(name_at(c));
    return out;
  }

  store::sqlite::SqliteConnection* db_ = nullptr;
  const store::TableDef* groups_ = nullptr;
  int name_ = -1, level_ = -1;
  sqlite3* other_ = nullptr;
};

}  // namespace ziriz::testing
