// The demo request program books a room, is refused it at the same time, and
// prints the day.
#include <string>

#include "platform/files.h"
#include "site_fixture.h"

namespace ziriz {
namespace {

TEST(ScheduleDemo, BooksARoomRefusesAClashAndPrintsTheDay) {
  testing::TempFolder dir;
  std::string lib = ZIRIZ_SHARED_LIBRARY;
  std::string lib_folder = lib.substr(0, lib.rfind('/') + 1);
  ASSERT_EQ(testing::run_command("cp -P " + lib_folder + "libziriz.so* " + ZIRIZ_REQUEST_DEMO + " " + dir.path()), 0);
  ASSERT_EQ(testing::run_command(std::string(ZIRIZ_ADMIN) + " init " + dir.path()), 0);
  std::string out = dir.path() + "out.txt";
  for (int run = 0; run < 2; ++run) {  // a second run starts from a clean day
    ASSERT_EQ(testing::run_command("cd / && " + dir.path() + "request_demo >" + out), 0);
    std::string text = platform::read_file(out).value_or("");
    EXPECT_NE(text.find(u8"  its reservation (-1: the room is taken) = -1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(u8"  10:00-11:30 企画会議 (taro) 第一会議室\n"
                        u8"  11:00-12:00 来客 (hanako) (no room)\n"
                        u8"  11:30-12:30 面接 (hanako) 第一会議室\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace ziriz
