// The shared library as deployed: a request program in the library folder,
// which the library finds from its own file.
#include <string>

#include "platform/files.h"
#include "site_fixture.h"

namespace ziriz {
namespace {

TEST(RequestDemo, RunsAgainstASiteProvisionedBesideTheLibrary) {
  testing::TempFolder dir;
  std::string lib = ZIRIZ_SHARED_LIBRARY;
  std::string lib_folder = lib.substr(0, lib.rfind('/') + 1);
  ASSERT_EQ(testing::run_command("cp -P " + lib_folder + "libziriz.so* " + ZIRIZ_REQUEST_DEMO + " " + dir.path()), 0);
  ASSERT_EQ(testing::run_command(std::string(ZIRIZ_ADMIN) + " init " + dir.path()), 0);
  std::string out = dir.path() + "out.txt";
  ASSERT_EQ(testing::run_command("cd / && " + dir.path() + "request_demo >" + out), 0);
  auto text = platform::read_file(out);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("dbSystemGet() = 1\n  POP3 server: pop.example.co.jp"), std::string::npos) << *text;
  EXPECT_NE(text->find(u8"掲示板"), std::string::npos);  // shown in UTF-8
  EXPECT_NE(text->find("dbUserNameChange(taro, jiro) = 1\nget_user_info(jiro, theme) = blue"), std::string::npos);
  // The only lines logged are the notes of reopened user listings: nothing failed.
  auto log = platform::read_file(dir.path() + "Log/Error.log").value_or("");
  std::size_t lines = 0, reopen = 0;
  for (std::size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) ++lines;
  for (std::size_t at = 0; (at = log.find("\tUser\tRe Open\n", at)) != std::string::npos; ++at) ++reopen;
  EXPECT_EQ(lines, reopen) << log;
}

#ifdef ZIRIZ_POSTGRESQL_MODULE
// The server engine's failures are exceptions that unwind through the
// library's frames: the deployed library and module must agree on one
// unwinder, or the first failure aborts the request program.
TEST(RequestDemo, AServerSiteWhoseServerIsUnreachableAnswersZeroWithoutCrashing) {
  testing::TempFolder dir;
  std::string lib = ZIRIZ_SHARED_LIBRARY;
  std::string lib_folder = lib.substr(0, lib.rfind('/') + 1);
  ASSERT_EQ(testing::run_command("cp -P " + lib_folder + "libziriz.so* " + ZIRIZ_POSTGRESQL_MODULE + " " +
                                 ZIRIZ_REQUEST_DEMO + " " + dir.path()),
            0);
  ASSERT_EQ(testing::run_command("mkdir " + dir.path() + "Log"), 0);
  ASSERT_TRUE(platform::replace_file(
      dir.path() + "ziriz.conf",
      "Store=postgresql\nStoreConnection=host=/nonexistent/run dbname=office user=ziriz connect_timeout=2\n", 0600));
  // Exit status 0 or 1 (what the demo makes of the zeros), never a signal.
  int status = testing::run_command("cd / && " + dir.path() + "request_demo >/dev/null 2>&1");
  EXPECT_TRUE(status == 0 || status == 1) << status;
  auto log = platform::read_file(dir.path() + "Log/Error.log").value_or("");
  EXPECT_NE(log.find("host=/nonexistent/run"), std::string::npos) << log;
}
#endif

}  // namespace
}  // namespace ziriz
