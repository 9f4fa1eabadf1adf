// The engine's copy of a site's data into a new site: every database and
// every owner's settings, as the copy's own store then shows them.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// The fixture supplies the source site. The test builds the target in a TempFolder, copies between
// two maintenance objects and then points the library at the target, so the Stored helpers that
// filled the source also read the copy.
class SiteCopyTest : public testing::Site {};

TEST_F(SiteCopyTest, TheCopyHoldsEveryDatabaseAndEveryOwnersSettings) {
  ASSERT_EQ(dbOpen("", "test"), 1);
  for (const char* owner : {"taro", "\\Board\\news"}) {
    ASSERT_TRUE(ensure_personal_database(owner));
    testing::Stored(store::DatabaseName::personal(owner)).add(u8"メモ", {{u8"タイトル", store::text_value(owner)}});
  }
  ASSERT_EQ(set_user_info("taro", "key", "taro's"), 1);
  ASSERT_EQ(set_user_info("hanako", "key", "hanako's"), 1);  // settings without a database
  testing::Stored().add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value("taro")}, {u8"よみ", store::text_value("t")}});
  // The library's session on the source ends before the maintenance objects are made for the same
  // data folder.
  dbClose();

  testing::TempFolder copy;
  // The folders are made by hand and not provisioned, so a database found in the copy later was
  // not put there by the test's setup.
  for (const char* folder : {"data", "data/USER", "data/Board", "Log"})
    ASSERT_TRUE(platform::make_folder(copy.path() + folder));
  // The same description, so the same engine.
  auto conf = platform::read_file(site() + "ziriz.conf");
  ASSERT_TRUE(conf && platform::replace_file(copy.path() + "ziriz.conf", *conf, 0600));
  const SiteDescription description = read_site_description(site());
  auto source = make_store_maintenance(data(), description);
  auto into = make_store_maintenance(copy.path() + "data/", read_site_description(copy.path()));
  ASSERT_TRUE(source && into);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  store::SiteCopy copied;
  try {
    copied = source->copy_site(*into, [&](std::uint64_t done, std::uint64_t total) { told.emplace_back(done, total); });
  } catch (const store::SiteCopyError& error) {
    // GTEST_SKIP returns from the test, so only errors of another kind reach the throw. The
    // library still points at the source here, and nothing has to be put back.
    if (error.kind == store::SiteCopyError::Kind::kNotSupported) GTEST_SKIP() << error.what();
    throw;
  }
  EXPECT_EQ(copied.databases, 4);  // the SharedDatabase, the template, taro's, the board's
  // One setting each for taro and hanako; the board was given none.
  EXPECT_EQ(copied.settings, 2);
  EXPECT_GT(copied.bytes, 0u);
  ASSERT_FALSE(told.empty());
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_LE(told[i].first, told[i].second);
    if (i > 0) EXPECT_LE(told[i - 1].first, told[i].first) << "progress never goes back";
  }

  // The copy, as a site of its own.
  platform::set_library_folder(copy.path());
  for (const auto& name : {store::DatabaseName::shared(), store::DatabaseName::personal_template(),
                           store::DatabaseName::personal("taro"), store::DatabaseName::personal("\\Board\\news")})
    EXPECT_EQ(testing::check_database(copy.path() + "data/", name), std::vector<std::string>{}) << name.owner;
  EXPECT_EQ(testing::Stored().first(u8"ユーザー情報", u8"ユーザー名"), "taro");
  for (const char* owner : {"taro", "\\Board\\news"})
    EXPECT_EQ(testing::Stored(store::DatabaseName::personal(owner)).first(u8"メモ", u8"タイトル"), owner);
  EXPECT_STREQ(get_user_info("taro", "key"), "taro's");
  EXPECT_STREQ(get_user_info("hanako", "key"), "hanako's");
  // Hanako's settings came across, and neither the copy nor the reading above made a personal
  // database for her.
  EXPECT_FALSE(testing::exists(store::DatabaseName::personal("hanako")));
  // The copy's folder is removed when this function returns, before TearDown runs. The library
  // must have closed it and point at the fixture's site again by then.
  dbClose();
  platform::set_library_folder(site());
}

}  // namespace
}  // namespace ziriz
