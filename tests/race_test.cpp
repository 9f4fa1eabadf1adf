// Races between request processes on one site: singletons stay single,
// settings writers lose nothing, and no wait is endless.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

class RaceTest : public testing::Site {
 protected:
  // Runs `work` in `n` child processes that first each run `prepare`, then
  // wait until all are prepared and start together; the exit status of each
  // is what `work` returns.
  std::vector<int> in_processes(int n, const std::function<void(int)>& prepare, const std::function<int(int)>& work) {
    dbClose();
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        prepare(i);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 0) _exit(100);
        int status = work(i);
        dbClose();
        _exit(status);
      }
      children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    for (int i = 0; i < n; ++i) {
      char c;
      EXPECT_EQ(read(ready[0], &c, 1), 1);
    }
    close(go[1]);  // every child's read returns 0 at once
    close(ready[0]);
    std::vector<int> results;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return results;
  }
};

TEST_F(RaceTest, SimultaneousFirstSystemUpdatesAddOneRow) {
  std::vector<int> answers = in_processes(
      8,
      [](int) {
        dbOpen("", "race");
        dbSystemOpen();  // every process sees the table empty
      },
      [](int i) {
        DB_SYSTEM rec{};
        std::snprintf(rec.pop3Server, sizeof rec.pop3Server, "pop%d", i);
        return dbSystemUpdate(&rec);
      });
  for (int a : answers) EXPECT_EQ(a, 1);
  testing::Stored stored;
  EXPECT_EQ(stored.count(u8"システム"), 1u);
  std::string server = stored.first(u8"システム", u8"POP3アドレス");
  EXPECT_EQ(server.substr(0, 3), "pop");  // the last writer's change
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(RaceTest, ConcurrentSettingsWritersLoseNoKey) {
  constexpr int kWriters = 8, kKeys = 50;
  std::vector<int> answers = in_processes(
      kWriters, [](int) {},
      [](int w) {
        int stored = 0;
        for (int k = 0; k < kKeys; ++k)
          stored += set_user_info("taro", ("k" + std::to_string(w) + "_" + std::to_string(k)).c_str(), "v");
        return stored == kKeys ? 0 : 1;
      });
  for (int a : answers) EXPECT_EQ(a, 0);
  int kept = 0;
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k)
      kept += get_user_info("taro", ("k" + std::to_string(w) + "_" + std::to_string(k)).c_str()) != nullptr;
  EXPECT_EQ(kept, kWriters * kKeys);
}

}  // namespace
}  // namespace ziriz
