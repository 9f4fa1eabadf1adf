// The installed package: `cmake --install` into a fresh prefix, then a tiny
// request program built against it with find_package(ziriz) and with
// pkg-config, each run; the man pages are installed and format cleanly.
#include <string>

#include "admin_run.h"
#include "platform/files.h"

namespace ziriz {
namespace {

using testing::run_command;
using testing::TempFolder;

// 2024-01-01 was a Monday: day_of_week gives 1.
constexpr const char* kConsumer =
    "#include <ziriz.h>\n"
    "int main(void) { return day_of_week(2024, 1, 1) == 1 ? 0 : 1; }\n";

constexpr const char* kConsumerProject =
    "cmake_minimum_required(VERSION 3.20)\n"
    "project(consumer C)\n"
    "find_package(ziriz 1.0 REQUIRED)\n"
    "add_executable(consumer main.c)\n"
    "target_link_libraries(consumer PRIVATE ziriz::ziriz)\n";

// An instrumented library in a plain program: the sanitizer runtime need not come first.
const std::string kRun = "ASAN_OPTIONS=verify_asan_link_order=0 ";

TEST(AdminPackage, AnInstalledLibraryBuildsAConsumerWithCMakeAndWithPkgConfig) {
  TempFolder t;
  std::string prefix = t.path() + "prefix", log = " >" + t.path() + "log 2>&1";
  ASSERT_EQ(run_command(std::string(ZIRIZ_CMAKE_COMMAND) + " --install " + ZIRIZ_BUILD_DIR + " --prefix " + prefix + log), 0)
      << platform::read_file(t.path() + "log").value_or("");
  for (const char* file : {"include/ziriz.h", "lib/pkgconfig/ziriz.pc", "lib/cmake/ziriz/zirizConfig.cmake",
                           "lib/cmake/ziriz/zirizConfigVersion.cmake", "bin/ziriz-admin", "share/man/man1/ziriz-admin.1",
                           "share/man/man3/libziriz.3"})
    EXPECT_TRUE(platform::is_file(prefix + "/" + file)) << file;

  std::string project = t.path() + "consumer/";
  ASSERT_TRUE(platform::make_folder(project));
  ASSERT_TRUE(platform::replace_file(project + "main.c", kConsumer));
  ASSERT_TRUE(platform::replace_file(project + "CMakeLists.txt", kConsumerProject));
  std::string cmake = ZIRIZ_CMAKE_COMMAND;
  ASSERT_EQ(run_command(cmake + " -S " + project + " -B " + project + "build -DCMAKE_PREFIX_PATH=" + prefix + log), 0)
      << platform::read_file(t.path() + "log").value_or("");
  ASSERT_EQ(run_command(cmake + " --build " + project + "build" + log), 0) << platform::read_file(t.path() + "log").value_or("");
  EXPECT_EQ(run_command(kRun + project + "build/consumer"), 0);

  std::string built = t.path() + "with-pkg-config";
  ASSERT_EQ(run_command("PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig cc " + project + "main.c -o " + built +
                        " $(PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig pkg-config --cflags --libs ziriz)" + log),
            0)
      << platform::read_file(t.path() + "log").value_or("");
  EXPECT_EQ(run_command(kRun + "LD_LIBRARY_PATH=" + prefix + "/lib " + built), 0);

  // The man pages format without a warning.
  for (const char* page : {"share/man/man1/ziriz-admin.1", "share/man/man3/libziriz.3"}) {
    std::string warnings = t.path() + "warnings";
    EXPECT_EQ(run_command("groff -man -Tutf8 -ww -z " + prefix + "/" + page + " 2>" + warnings), 0) << page;
    EXPECT_EQ(platform::read_file(warnings).value_or("?"), "") << page;
  }
}

}  // namespace
}  // namespace ziriz
