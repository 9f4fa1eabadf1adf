// Eight request processes booking overlapping slots of one facility at once.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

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
    Booking b{};
    b.start = 9 * 60 + (writer * 37 + i * 53) % 240;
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
    if (write(out, &b, sizeof b) != sizeof b) return 4;
  }
  dbClose();
  return 0;
}

TEST_F(ScheduleBookingTest, EightProcessesNeverBookAMinuteTwice) {
  ASSERT_EQ(dbRoomListOpen(), 1);
  ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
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
      _exit(book(w, kAppends, fds[1]));
    }
    children.push_back(pid);
  }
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
  EXPECT_EQ(sql(u8"SELECT count(*) FROM 設備予約 a JOIN 設備予約 b ON a.ID < b.ID"
                u8" AND strftime('%s', a.開始日時) / 60 <= strftime('%s', b.開始日時) / 60 + b.利用時間 - 1"
                u8" AND strftime('%s', b.開始日時) / 60 <= strftime('%s', a.開始日時) / 60 + a.利用時間 - 1"),
            "0");
  // Every append was stored; each one that got a reservation has exactly its own.
  int reserved = 0;
  for (const Booking& r : results) {
    ASSERT_GT(r.schedule, 0);
    std::string id = std::to_string(r.schedule);
    EXPECT_EQ(sql(u8"SELECT 会議の準備 FROM スケジュール WHERE ID = " + id), std::to_string(r.link));
    if (r.link > 0) {
      ++reserved;
      char expected[64];
      std::snprintf(expected, sizeof expected, "2001-05-14 %02d:%02d:00 %d", r.start / 60, r.start % 60, r.minutes);
      EXPECT_EQ(sql(u8"SELECT 開始日時 || ' ' || 利用時間 FROM 設備予約 WHERE ID = " + std::to_string(r.link)),
                expected);
    } else {
      EXPECT_EQ(r.link, -1);  // taken
    }
  }
  EXPECT_GT(reserved, 0);
  EXPECT_EQ(sql(u8"SELECT count(*) FROM 設備予約"), std::to_string(reserved));
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
