// Eight request processes booking overlapping slots of one facility at once.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// Forks writers that append schedules for a single room through the C interface, each sending its
// results back as fixed-size records over a shared pipe. The parent reads the pipe to its end,
// reaps the writers, then compares what they reported with the stored rows. Reservations must not
// overlap, and each must belong to the append that reported it.
class ScheduleBookingTest : public testing::Site {};

struct Booking {
  int32_t schedule;  // the append's result
  int32_t link;      // its reservation out
  int32_t start;     // minute of the day the slot starts
  int32_t minutes;
};

// One request process: `count` appends of slots of 会議室A between 09:00 and
// 13:00, each result written to `out`.
int book(int writer, int count, int out) {
  if (dbOpen("", "booking") != 1) return 2;
  for (int i = 0; i < count; ++i) {
    // Zeroed, so a link the append left unwritten stays 0 and fails the later check for -1.
    Booking b{};
    b.start = 9 * 60 + (writer * 37 + i * 53) % 240;
    // Lengths run from 15 to 74 minutes. Writer 1 with i = 2 starts at 540 + 143 = 683 (11:23) and
    // lasts 15 + 25 = 40 minutes, to 12:03.
    b.minutes = 15 + (writer * 11 + i * 7) % 60;
    DB_SCHEDULE s{};
    std::snprintf(s.subject, sizeof s.subject, "w%d-%d", writer, i);
    std::snprintf(s.owner, sizeof s.owner, "user%d", writer);
    std::strcpy(s.facility, "会議室A");
    s.start = DB_TM{0, b.start % 60, b.start / 60, 14, 4, 101, 0, 0, 0};
    int end = b.start + b.minutes;
    s.end = DB_TM{0, end % 60, end / 60, 14, 4, 101, 0, 0, 0};
    if (dbSchaduleOpenID(0) != 1) return 3;
    b.schedule = dbSchaduleAppend(&s, &b.link);
    // A record is 16 bytes, far below PIPE_BUF, so writes from different processes never
    // interleave.
    if (write(out, &b, sizeof b) != sizeof b) return 4;
  }
  dbClose();
  return 0;
}

TEST_F(ScheduleBookingTest, EightProcessesNeverBookAMinuteTwice) {
  ASSERT_EQ(dbRoomListOpen(), 1);
  ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
  // Closed before forking; each child opens the database itself in book().
  dbClose();
  constexpr int kWriters = 8, kAppends = 25;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      // _exit ends the child here, so it neither forks further writers nor runs the test
      // framework's exit handlers.
      _exit(book(w, kAppends, fds[1]));
    }
    children.push_back(pid);
  }
  // While the parent held this write end, read() would never report end of file.
  close(fds[1]);
  std::vector<Booking> results;
  Booking b;
  while (read(fds[0], &b, sizeof b) == sizeof b) results.push_back(b);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  ASSERT_EQ(results.size(), std::size_t{kWriters * kAppends});

  // No two reservations share a minute.
  testing::Stored stored;
  const std::vector<std::string> starts = stored.all(u8"設備予約", u8"開始日時");
  const std::vector<std::string> lengths = stored.all(u8"設備予約", u8"利用時間");
  std::vector<std::pair<long, long>> spans;  // first and past-last minute
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::tm t{};
    ASSERT_EQ(std::sscanf(starts[i].c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                          &t.tm_min, &t.tm_sec), 6) << starts[i];
    t.tm_year -= 1900, t.tm_mon -= 1;
    // timegm takes the fields as UTC, so no daylight saving shift distorts the minutes.
    const long first = static_cast<long>(timegm(&t) / 60);
    spans.emplace_back(first, first + std::stol(lengths[i]));
  }
  std::sort(spans.begin(), spans.end());
  // After sorting, checking neighbours is enough; an end equal to the next start is allowed.
  for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first) << "minute " << spans[i].first;
  // Every append was stored; each one that got a reservation has exactly its own.
  int reserved = 0;
  for (const Booking& r : results) {
    ASSERT_GT(r.schedule, 0);
    EXPECT_EQ(stored.first(u8"スケジュール", u8"会議の準備", {{u8"ID", int64_t{r.schedule}}}), std::to_string(r.link));
    if (r.link > 0) {
      ++reserved;
      char expected[64];
      std::snprintf(expected, sizeof expected, "2001-05-14 %02d:%02d:00 %d", r.start / 60, r.start % 60, r.minutes);
      const testing::Stored::Where link{{u8"ID", int64_t{r.link}}};
      EXPECT_EQ(stored.first(u8"設備予約", u8"開始日時", link) + " " + stored.first(u8"設備予約", u8"利用時間", link), expected);
    } else {
      EXPECT_EQ(r.link, -1);  // taken
    }
  }
  EXPECT_GT(reserved, 0);
  // A refused append must leave no reservation row behind.
  EXPECT_EQ(stored.count(u8"設備予約"), static_cast<std::size_t>(reserved));
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
