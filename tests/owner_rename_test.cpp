// The engine's rename of an owner as an operation: whatever the caller's
// part does (no row found, a name the row refuses), the owner ends under one
// name with all its data, at once or after the engine finishes what was left.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "frame/owner_rename.h"
#include "frame/store_engine.h"
#include "site_fixture.h"
#include "store/cursor.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr const char* kUsers = u8"ユーザー情報";
constexpr const char* kName = u8"ユーザー名";

class EngineRenameTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    users_.add(kUsers, {{kName, store::text_value("taro")}, {u8"よみ", store::text_value("t")}});
    ASSERT_EQ(dbOpen("", "test"), 1);
    ASSERT_TRUE(ensure_personal_database("taro"));
    testing::Stored(store::DatabaseName::personal("taro")).add(u8"メモ", {{u8"タイトル", store::text_value("kept")}});
    ASSERT_EQ(set_user_info("taro", "key", "value"), 1);
    row_ = row_of("taro");
    ASSERT_GT(row_, 0);
  }

  // The store's id of the User row named `name`.
  int64_t row_of(const std::string& name) {
    const store::TableDef& users = store::table_def(kUsers, store::DatabaseKind::kShared);
    store::Cursor cursor(store_engine().connect(store::DatabaseName::shared()), store::Query{&users, nullptr, {}});
    for (; !cursor.eof(); cursor.move_next())
      if (cursor.value(users.column_index(kName)) == store::text_value(name)) return cursor.bookmark();
    return 0;
  }

  // A caller's part that finds taro's row (unless `found` is false) and
  // stores every name but the `refused` ones.
  store::RenameOfRow caller(bool found, std::set<std::string> refused) {
    store::RenameOfRow row;
    row.find = [this, found]() -> std::optional<store::OwnerRenaming> {
      if (!found) return std::nullopt;
      return store::OwnerRenaming{"taro", "jiro", false, row_};
    };
    row.name_row = [this, refused](const std::string& name) {
      if (refused.count(name) != 0) return false;
      if (users_.set(kUsers, {{kName, store::text_value(current_)}}, {{kName, store::text_value(name)}}) != 1) return false;
      current_ = name;
      return true;
    };
    return row;
  }

  // Where taro's data is: "taro", "jiro", or what is wrong.
  std::string owner_of_data() {
    std::string holder;
    for (const char* owner : {"taro", "jiro"}) {
      bool db = testing::exists(store::DatabaseName::personal(owner));
      const char* setting = get_user_info(owner, "key");
      bool ini = setting != nullptr && std::string(setting) == "value";
      if (db != ini) return std::string(owner) + " has half of the data";
      if (!db) continue;
      if (!holder.empty()) return "both have the data";
      if (testing::Stored(store::DatabaseName::personal(owner)).first(u8"メモ", u8"タイトル") != "kept")
        return std::string(owner) + " lost its rows";
      holder = owner;
    }
    return holder.empty() ? "nobody has the data" : holder;
  }

  testing::Stored users_;
  int64_t row_ = 0;
  std::string current_ = "taro";  // the name the caller's part last stored
};

TEST_F(EngineRenameTest, TheOwnerEndsUnderOneNameWithAllItsData) {
  struct Outcome {
    bool renamed;                        // what the rename answers
    store::RenameRecovery left;          // what a finish then finds
    const char* name;                    // the row's name in the end
  };
  struct Case {
    const char* what;
    bool found;
    std::set<std::string> refused;       // names the row does not take
    Outcome in_steps;                    // an engine that keeps files renames in steps
    Outcome at_once;                     // the server engine, in one transaction (no moving name)
  };
  using store::RenameRecovery;
  const Case cases[] = {
      {"renamed", true, {}, {true, RenameRecovery::kNone, "jiro"}, {true, RenameRecovery::kNone, "jiro"}},
      {"no row found", false, {}, {false, RenameRecovery::kNone, "taro"}, {false, RenameRecovery::kNone, "taro"}},
      {"the moving name refused", true, {"--icl--"}, {false, RenameRecovery::kEnded, "taro"},
       {true, RenameRecovery::kNone, "jiro"}},
      {"the new name refused", true, {"jiro"}, {false, RenameRecovery::kNone, "taro"},
       {false, RenameRecovery::kNone, "taro"}},
      {"the new and the old name refused", true, {"jiro", "taro"}, {false, RenameRecovery::kEnded, "taro"},
       {false, RenameRecovery::kNone, "taro"}},
  };
  const bool at_once = testing::test_store() == "postgresql";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome& expected = at_once ? c.at_once : c.in_steps;
    EXPECT_EQ(rename_owner(caller(c.found, c.refused)), expected.renamed);
    EXPECT_EQ(finish_owner_rename(RenameLockWait::kBounded), expected.left);
    EXPECT_EQ(finish_owner_rename(RenameLockWait::kBounded), store::RenameRecovery::kNone) << "nothing is left";
    EXPECT_EQ(users_.all(kUsers, kName), std::vector<std::string>{expected.name});
    EXPECT_EQ(owner_of_data(), expected.name);
    if (expected.renamed) {  // back again for the next case
      ASSERT_EQ(dbUserNameChange("jiro", "taro", nullptr), 1);
      row_ = row_of("taro");
    }
    current_ = "taro";
  }
}

}  // namespace
}  // namespace ziriz
