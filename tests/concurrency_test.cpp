// Many request processes on one site: appends from several processes at
// once, and a process killed in the middle of writing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <set>
#include <vector>

#include "frame/data_location.h"
#include "store/cursor.h"
#include "frame/store_engine.h"
#include "store/store_error.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

class ConcurrencyTest : public testing::Site {
 protected:
  // Appends `rows` groups named "<writer>-<i>" through the store's cursor.
  // After each stored row, writes its number to `progress` when given.
  static int append_groups(int writer, int rows, int progress = -1) {
    try {
      dbOpen("", "writer");
      store::Connection& db = store_engine().connect(store::DatabaseName::shared());
      const store::TableDef& t = store::table_def(u8"グループ一覧");
      {
        store::Cursor c(db, store::Query{&t, nullptr, {}});
        for (int i = 0; i < rows; ++i) {
          c.add_new();
          c.set(0, store::text_value(std::to_string(writer) + "-" + std::to_string(i)));
          c.set(1, store::long_value(i));
          c.update();
          if (progress >= 0 && write(progress, &i, sizeof i) != sizeof i) return 3;
        }
      }
      dbClose();  // after the cursor: it uses the connection that dbClose closes
      return 0;
    } catch (const store::StoreError&) {
      return 2;
    }
  }

};

TEST_F(ConcurrencyTest, EightProcessesAppendingAtOnceLoseNoRow) {
  constexpr int kWriters = 8, kRows = 500;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(append_groups(w, kRows));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  std::vector<std::string> names = testing::Stored().all(u8"グループ一覧", u8"グループ名");
  EXPECT_EQ(names.size(), std::size_t{kWriters * kRows});
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ConcurrencyTest, AProcessKilledWhileWritingLeavesASoundDatabaseWithEveryStoredRow) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    _exit(append_groups(0, 1000000, pipe_fds[1]));
  }
  close(pipe_fds[1]);
  int stored = -1, got = 0;
  while (stored < 300 && (got = static_cast<int>(read(pipe_fds[0], &stored, sizeof stored))) == sizeof stored) {
  }
  kill(pid, SIGKILL);
  // Rows whose store returned before the kill may still be reported.
  while (read(pipe_fds[0], &stored, sizeof stored) == sizeof stored) {
  }
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_GE(stored, 300);
  EXPECT_EQ(testing::check_database(data(), store::DatabaseName::shared()), std::vector<std::string>{});
  int rows = static_cast<int>(testing::Stored().count(u8"グループ一覧"));
  EXPECT_GE(rows, stored + 1);  // every row whose store returned is there
  EXPECT_LE(rows, stored + 2);  // and at most the one in flight
  EXPECT_EQ(testing::Stored().all(u8"グループ一覧", u8"レベル").back(), std::to_string(rows - 1));
}

}  // namespace
}  // namespace ziriz
