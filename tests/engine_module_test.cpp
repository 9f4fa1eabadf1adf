// The server engine is a module the library loads only for a site that
// names it: a SQLite site's request maps nothing of it or of libpq.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "site_fixture.h"
#include "store/postgresql/module.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::BareSite;
using testing::Site;

// Text of the kernel's list of this process's mappings, one line each, with the path of the mapped
// file where there is one. A shared library that has been loaded shows up by its path, so a search
// for part of its file name tells whether it is in.
std::string maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SqliteSiteModuleTest : public Site {};

TEST_F(SqliteSiteModuleTest, ARequestOfASqliteSiteMapsNoServerClient) {
  ASSERT_EQ(dbOpen("", "prog"), 1);
  EXPECT_GE(dbUserOpen("", "", ""), 0);
  dbUserClose();
  std::string mapped = maps();
  EXPECT_EQ(mapped.find("libpq"), std::string::npos);
  EXPECT_EQ(mapped.find(store::kPostgresqlModule), std::string::npos);
}

#ifdef ZIRIZ_POSTGRESQL_MODULE
class ServerSiteModuleTest : public BareSite {
 protected:
  void configure(const std::string& connection) {
    store::set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
    // The site reads this when it is opened, so both tests call configure before dbOpen.
    ASSERT_TRUE(platform::replace_file(site() + "ziriz.conf", "Store=postgresql\nStoreConnection=" + connection + "\n", 0600));
  }
  std::string log() const {
    std::string all;
    // Joined into one text, so that a single find covers every line and a failed expectation can
    // print them all.
    for (const std::string& line : log_lines()) all += line + "\n";
    return all;
  }
};

TEST_F(ServerSiteModuleTest, AnUnreachableServerIsLoggedByHostAndAnswersZero) {
  configure("host=/nonexistent/run port=6432 dbname=office user=ziriz connect_timeout=2");
  ASSERT_EQ(dbOpen("", "prog"), 1);
  EXPECT_EQ(dbUserOpen("", "", ""), 0);
  // The module has to be mapped here: the open failed at the server, not at loading the module.
  // dbOpen before it still answers 1.
  EXPECT_NE(maps().find(store::kPostgresqlModule), std::string::npos);
  std::string lines = log();
  EXPECT_NE(lines.find("host=/nonexistent/run"), std::string::npos) << lines;
}

TEST_F(ServerSiteModuleTest, APasswordInTheSiteDescriptionIsRefusedAndNeverLogged) {
  configure("host=/nonexistent/run dbname=office user=ziriz password=hunter2secret");
  ASSERT_EQ(dbOpen("", "prog"), 1);
  EXPECT_EQ(dbUserOpen("", "", ""), 0);
  std::string lines = log();
  // The refusal has to point at pgpass, the place libpq reads passwords from.
  EXPECT_NE(lines.find("pgpass"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("hunter2secret"), std::string::npos) << lines;
}
#endif

}  // namespace
}  // namespace ziriz
