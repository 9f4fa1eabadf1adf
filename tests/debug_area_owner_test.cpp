// The shared debug area is used only when it, and its lock, belong to this
// process's user with mode 0600: an area another account made beforehand
// (perhaps readable by everyone) is never adopted, and the viewer says why.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "debug/debug_area.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

TEST(DebugAreaOwnerTest, AnAreaOrLockThatIsNotOurOwnWithMode0600IsRefused) {
  struct Case {
    const char* what;
    bool lock_object;  // the lock object stands in the way, else the area
    unsigned mode;
    bool other_owner;
    const char* reason;
  };
  const Case cases[] = {
      {"area readable by everyone", false, 0644, false, "mode 0644"},
      {"area of another account", false, 0600, true, "another account"},
      {"lock writable by everyone", true, 0666, false, "mode 0666"},
      {"lock of another account", true, 0600, true, "another account"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "/ziriz-owner-test-" + std::to_string(::getpid()) + "-" + std::to_string(++round);
    set_shared_area_name_for_testing(name);
    std::string planted = c.lock_object ? shared_area_lock_name() : name;
    int fd = ::shm_open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::fchown(fd, ::geteuid() + 4242, static_cast<gid_t>(-1)), 0);
    }
    ::close(fd);

    EXPECT_EQ(dbDebugString("secret line\n"), 0);
    EXPECT_EQ(attach_shared_area(), nullptr);
    EXPECT_NE(shared_area_refusal().find(c.reason), std::string::npos) << shared_area_refusal();
    char buf[64];
    EXPECT_EQ(dbGetDebugLog(buf, sizeof buf), 0);

    testing::TempFolder folder;
    std::string err = folder.path() + "err.txt";
    EXPECT_EQ(testing::run_command("ZIRIZ_DEBUG_AREA='" + name + "' '" ZIRIZ_ADMIN "' debug-log 2> '" + err + "'"), 1);
    std::string said = platform::read_file(err).value_or("");
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;

    // Once it is gone, the area is made afresh as this process's own.
    detach_shared_area();
    ASSERT_TRUE(remove_shared_area());
    EXPECT_EQ(dbDebugString("line\n"), 1);
    EXPECT_EQ(shared_area_refusal(), "");
    detach_shared_area();
    remove_shared_area();
  }
}

}  // namespace
}  // namespace ziriz
