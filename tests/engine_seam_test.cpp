// What an engine provides beside its connections, through the engine's own
// operations only: the databases of a site and the owner data kept with
// them. These run on every engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "frame/data_location.h"
#include "frame/store_engine.h"
#include "site_fixture.h"
#include "store/engine.h"
#include "store/store_error.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using store::DatabaseName;

class EngineSeam : public testing::Site {
 protected:
  store::Engine& engine() { return store_engine(); }
  bool owned(const std::string& owner) {
    std::vector<std::string> owners = engine().personal_owners();
    return std::find(owners.begin(), owners.end(), owner) != owners.end();
  }
  // Runs `body` in a child process; its answer (true/false).
  static bool in_child(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_F(EngineSeam, DatabasesAreMadeListedCopiedAndRemovedByTheEngine) {
  EXPECT_TRUE(engine().exists(DatabaseName::shared()));
  EXPECT_TRUE(engine().exists(DatabaseName::personal_template()));
  EXPECT_FALSE(engine().exists(DatabaseName::personal("taro")));
  EXPECT_FALSE(owned("taro"));

  // An owner's database is made from the template, once.
  ASSERT_TRUE(ensure_personal_database("taro"));
  ASSERT_TRUE(ensure_personal_database("\\Board\\news"));
  testing::Stored taro(DatabaseName::personal("taro"));
  EXPECT_EQ(taro.count(u8"メールトレイ一覧"), 5u);
  taro.add(u8"メモ", {{u8"タイトル", store::text_value("kept")}});
  ASSERT_TRUE(ensure_personal_database("TARO"));  // one owner in any ASCII case
  EXPECT_EQ(taro.first(u8"メモ", u8"タイトル"), "kept");
  EXPECT_TRUE(owned("taro"));
  EXPECT_TRUE(owned("\\Board\\news"));

  // An existing database is never made again.
  engine().create(DatabaseName::shared(), [](store::Connection&) { ADD_FAILURE() << "seeded again"; });

  // A copy holds everything of its original, which stays.
  ASSERT_TRUE(engine().owners().prepare_owner("jiro"));
  engine().copy_personal("taro", "jiro");
  EXPECT_EQ(testing::Stored(DatabaseName::personal("jiro")).first(u8"メモ", u8"タイトル"), "kept");
  EXPECT_EQ(taro.first(u8"メモ", u8"タイトル"), "kept");
  EXPECT_TRUE(owned("jiro"));

  engine().remove(DatabaseName::personal("jiro"));
  EXPECT_FALSE(engine().exists(DatabaseName::personal("jiro")));
  EXPECT_FALSE(owned("jiro"));
  EXPECT_TRUE(engine().exists(DatabaseName::personal("taro")));
  EXPECT_EQ(testing::check_database(data(), DatabaseName::personal("taro")), std::vector<std::string>{});
}

// A connection apart is another writer: what each commits, the other sees.
TEST_F(EngineSeam, AConnectionApartSeesAndIsSeenAsAnotherProcess) {
  testing::Stored mine, other = testing::Stored::apart();
  other.add(u8"グループ一覧", {{u8"グループ名", store::text_value("theirs")}});
  mine.add(u8"グループ一覧", {{u8"グループ名", store::text_value("mine")}});
  EXPECT_EQ(mine.all(u8"グループ一覧", u8"グループ名"), (std::vector<std::string>{"theirs", "mine"}));
  EXPECT_EQ(other.all(u8"グループ一覧", u8"グループ名"), (std::vector<std::string>{"theirs", "mine"}));
  EXPECT_THROW(engine().connect_apart(DatabaseName::personal("nobody")), store::StoreError);
}

// An owner's settings text as the site keeps it, seen by the C interface.
TEST_F(EngineSeam, OwnerSettingsAreReadWrittenCopiedAndRemoved) {
  store::OwnerStore& owners = engine().owners();
  EXPECT_EQ(owners.read_settings("taro"), std::nullopt);
  EXPECT_FALSE(owners.has_settings("taro"));
  owners.prepare_settings("taro");
  ASSERT_TRUE(owners.write_settings("taro", "[ziriz]\nColor=blue\n"));
  EXPECT_EQ(owners.read_settings("TARO"), "[ziriz]\nColor=blue\n");
  EXPECT_STREQ(get_user_info("taro", "color"), "blue");
  ASSERT_EQ(set_user_info("taro", "Size", "9"), 1);
  EXPECT_EQ(owners.read_settings("taro"), "[ziriz]\nColor=blue\nSize=9\n");

  ASSERT_TRUE(owners.prepare_owner("jiro"));
  ASSERT_TRUE(owners.copy_settings("taro", "jiro"));
  EXPECT_STREQ(get_user_info("jiro", "Size"), "9");
  EXPECT_TRUE(owners.copy_settings("nobody", "jiro"));  // nothing to copy
  EXPECT_STREQ(get_user_info("jiro", "Size"), "9");
  EXPECT_TRUE(owners.remove_settings("jiro"));
  EXPECT_FALSE(owners.has_settings("jiro"));
  EXPECT_EQ(get_user_info("jiro", "Size"), nullptr);
  EXPECT_TRUE(owners.has_settings("taro"));

  // Refused owner names have no settings and get none.
  EXPECT_EQ(owners.read_settings("../x"), std::nullopt);
  EXPECT_FALSE(owners.write_settings("a/b", "[ziriz]\n"));
}

// The rename record outlives its writer; the site's locks exclude other
// processes while they are held and are free again once let go.
TEST_F(EngineSeam, TheRenameRecordAndTheLocksAreTheSites) {
  store::OwnerStore& owners = engine().owners();
  EXPECT_FALSE(owners.has_rename_record());
  ASSERT_TRUE(owners.write_rename_record("old=61\nnew=62\n"));
  EXPECT_TRUE(in_child([] { return store_engine().owners().read_rename_record() == "old=61\nnew=62\n"; }));
  ASSERT_TRUE(owners.remove_rename_record());
  EXPECT_FALSE(owners.has_rename_record());
  EXPECT_TRUE(owners.remove_rename_record());  // none left is removed

  for (bool settings : {true, false}) {
    SCOPED_TRACE(settings ? "settings" : "renames");
    auto take = [settings](int patience) {
      store::OwnerStore& o = store_engine().owners();
      return settings ? o.lock_settings(patience) : o.lock_renames(patience);
    };
    {
      std::unique_ptr<store::SiteLock> held = take(0);
      ASSERT_TRUE(held->held());
      EXPECT_FALSE(in_child([&] { return take(0)->held(); }));
      EXPECT_FALSE(in_child([&] { return take(50)->held(); }));
    }
    EXPECT_TRUE(in_child([&] { return take(0)->held(); }));
  }
}

}  // namespace
}  // namespace ziriz
