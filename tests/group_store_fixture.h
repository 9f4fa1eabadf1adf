// The store's own tests on the group table of a provisioned SharedDatabase:
// the connection the store uses, a second connection of the same engine
// standing for another process, and a few helpers.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "site_fixture.h"
#include "store/cursor.h"
#include "store/predicate.h"
#include "frame/store_engine.h"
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
    db_ = &store_engine().connect(store::DatabaseName::shared());
    groups_ = &store::table_def(u8"グループ一覧");
    name_ = groups_->column_index(u8"グループ名");
    level_ = groups_->column_index(u8"レベル");
  }
  void TearDown() override {
    other_.reset();
    if (sqlite_other_ != nullptr) sqlite3_close(sqlite_other_);
    Site::TearDown();
  }
  void add_group(const std::string& name, int level) {
    store::Cursor c(*db_, store::Query{groups_, nullptr, {}});
    c.add_new();
    c.set(name_, store::text_value(name));
    c.set(level_, store::long_value(level));
    c.update();
  }
  // Another process's view of the SharedDatabase: what it changes there is
  // changed through a connection of the engine under test of its own.
  const Stored& other() {
    if (!other_) other_ = std::make_unique<Stored>(Stored::apart());
    return *other_;
  }
  // Another process changes the groups named `names` (one unit each).
  void other_remove(std::initializer_list<const char*> names) {
    for (const char* n : names) other().remove(u8"グループ一覧", {{u8"グループ名", store::text_value(n)}});
  }
  void other_set_level(const char* name, int level) {
    other().set(u8"グループ一覧", {{u8"グループ名", store::text_value(name)}}, {{u8"レベル", store::long_value(level)}});
  }
  void other_add(const char* name, int level) {
    other().add(u8"グループ一覧", {{u8"グループ名", store::text_value(name)}, {u8"レベル", store::long_value(level)}});
  }
  // SQL run by a connection that knows nothing of the store, as the sqlite3
  // shell or another program would (for the tests of the SQLite engine's
  // files and triggers).
  void sqlite_exec(const std::string& sql) {
    if (sqlite_other_ == nullptr) {
      ASSERT_EQ(sqlite3_open((data() + "ziriz.d").c_str(), &sqlite_other_), SQLITE_OK);
      sqlite3_busy_timeout(sqlite_other_, 5000);
    }
    ASSERT_EQ(sqlite3_exec(sqlite_other_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(sqlite_other_);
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

  store::Connection* db_ = nullptr;
  const store::TableDef* groups_ = nullptr;
  int name_ = -1, level_ = -1;
  std::unique_ptr<Stored> other_;
  sqlite3* sqlite_other_ = nullptr;
};

}  // namespace ziriz::testing
