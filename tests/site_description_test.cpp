// The site description: one parser for every reader of ziriz.conf.
#include <gtest/gtest.h>

#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "site_fixture.h"

namespace ziriz {
namespace {

struct Described {
  const char* name;
  const char* text;
  const char* store;       // "-": no Store value
  const char* key;         // "-": no PasswordScrambleKey value
  std::size_t problems;
};

void PrintTo(const Described& d, std::ostream* os) { *os << d.name; }

class SiteDescriptionText : public ::testing::TestWithParam<Described> {};

TEST_P(SiteDescriptionText, GivesEachKeyGivenOnceAndReportsRepeatedOnes) {
  const Described& d = GetParam();
  SiteDescription description = parse_site_description(d.text);
  auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  EXPECT_EQ(shown(description.value(kStoreKey)), d.store);
  EXPECT_EQ(shown(description.value(kPasswordScrambleKey)), d.key);
  EXPECT_EQ(description.problems.size(), d.problems);
}

const Described kTexts[] = {
    {"Empty", "", "-", "-", 0},
    {"KeysWithCrLf", "Store=x\r\nPasswordScrambleKey=a=b\r\n", "x", "a=b", 0},
    {"CommentsAndLinesWithoutEquals", "# Store=no\n; Store=no\njunk\n\nStore=yes", "yes", "-", 0},
    {"EmptyValue", "Store=\n", "", "-", 0},
    {"ARepeatedKeyHasNoValue", "Store=a\nPasswordScrambleKey=k\nStore=a\nStore=b\n", "-", "k", 1},
    {"KeysAreCaseSensitive", "store=a\nStore=b\n", "b", "-", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SiteDescriptionText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// A site description that does not name one engine makes none, for the
// library and the tools alike: neither a repeated Store nor an unknown one
// falls back to the default engine.
TEST(SiteDescriptionEngine, OnlyAnUnambiguousKnownEngineIsMade) {
  struct Case {
    const char* text;
    bool made;
  };
  for (const Case& c : {Case{"", true}, Case{"Store=\n", true}, Case{"Store=nosuch\n", false},
                        Case{"Store=\nStore=\n", false}, Case{"StoreConnection=a\nStoreConnection=a\n", false}}) {
    SiteDescription description = parse_site_description(c.text);
    EXPECT_EQ(make_store_engine("/nonexistent/data/", description) != nullptr, c.made) << c.text;
    EXPECT_EQ(make_store_maintenance("/nonexistent/data/", description) != nullptr, c.made) << c.text;
    EXPECT_EQ(engine_problem(description).empty(), c.made) << c.text;
  }
}

class SiteDescriptionOfTheSite : public testing::Site {};

// The library reads its site's description again when ziriz.conf is replaced.
TEST_F(SiteDescriptionOfTheSite, FollowsAReplacedFile) {
  ASSERT_TRUE(site_description().value(kPasswordScrambleKey).has_value());
  ASSERT_TRUE(platform::replace_file(site() + "ziriz.conf", "Store=nosuch\n", 0600));
  EXPECT_EQ(site_description().store(), "nosuch");
  EXPECT_FALSE(site_description().value(kPasswordScrambleKey).has_value());
}

}  // namespace
}  // namespace ziriz
