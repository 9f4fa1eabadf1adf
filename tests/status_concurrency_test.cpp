// Contact notes and whereabouts written by many request processes at once,
// each a forked child calling the C interface on one site.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

class StatusConcurrencyTest : public testing::Site {
 protected:
  // Runs each body in a child process of its own, all at once; each child's
  // exit status is its body's result (0 for success).
  static std::vector<int> run_processes(const std::vector<std::function<int()>>& bodies) {
    dbClose();  // no connection is carried into the children
    std::vector<pid_t> children;
    for (const auto& body : bodies) {
      pid_t pid = fork();
      if (pid == 0) _exit(body());
      children.push_back(pid);
    }
    std::vector<int> results;
    for (pid_t pid : children) {
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        results.push_back(-1);
        continue;
      }
      results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
    return results;
  }

  // The given columns of the user's row, joined by '|'.
  static std::string user_fields(const std::string& user, const std::vector<const char*>& columns) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
      out += (i == 0 ? "" : "|") + testing::Stored().first(u8"ユーザー情報", columns[i], {{u8"ユーザー名", user}});
    return out;
  }
};

constexpr int kWriters = 8;
constexpr int kNotesEach = 100;
constexpr int kNotes = kWriters * kNotesEach;

// Leaves kNotesEach notes for "boss", each a listing's append.
int leave_notes(int writer) {
  dbOpen("", "caller");
  if (dbStatusOpen("boss", 0) != 1) return 2;
  auto rec = std::make_unique<DB_STATUS>();
  for (int i = 0; i < kNotesEach; ++i) {
    std::memset(rec.get(), 0, sizeof *rec);
    std::snprintf(rec->memo, sizeof rec->memo, "%d-%d", writer, i);
    std::snprintf(rec->takenBy, sizeof rec->takenBy, "writer%d", writer);
    if (dbStatusAppend(rec.get()) != 1) return 3;
  }
  dbClose();
  return 0;
}

// Marks every note of "boss" read as they arrive. Before each mark the
// unread test must say there is an unread note (the one about to be
// marked); after the last one it must say there is none.
int mark_notes() {
  dbOpen("boss", "reader");
  auto rec = std::make_unique<DB_STATUS>();
  int marked = 0;
  const int64_t deadline = platform::monotonic_ms() + 120000;
  while (marked < kNotes) {
    if (platform::monotonic_ms() > deadline) return 4;  // notes were lost
    if (dbStatusOpen("boss", 1) != 1) return 5;
    int this_pass = 0;
    while (dbStatusGet(rec.get(), 0) == 1) {
      if (rec->read != 0) return 6;
      if (dbStatusIsEmpty("boss") != 0) return 7;
      if (dbStatusSetMark(0, 1) != 1) return 8;
      ++marked;
      ++this_pass;
      dbStatusNext();
    }
    if (this_pass == 0) usleep(2000);
  }
  if (marked != kNotes) return 9;
  if (dbStatusIsEmpty("boss") != 1) return 10;
  dbClose();
  return 0;
}

TEST_F(StatusConcurrencyTest, NotesLeftByEightProcessesWhileTheOwnerReadsThemAreNeverLost) {
  testing::Stored().add(u8"ユーザー情報", {{u8"ユーザー名", "boss"}, {u8"よみ", "b"}});
  std::vector<std::function<int()>> bodies;
  bodies.push_back(mark_notes);
  for (int w = 0; w < kWriters; ++w) bodies.push_back([w] { return leave_notes(w); });
  std::vector<int> results = run_processes(bodies);
  EXPECT_EQ(results, std::vector<int>(bodies.size(), 0));
  testing::Stored notes(store::DatabaseName::personal("boss"));
  EXPECT_EQ(notes.count(u8"連絡メモ"), static_cast<std::size_t>(kNotes));
  std::vector<std::string> memos = notes.all(u8"連絡メモ", u8"メモ");
  EXPECT_EQ(std::set<std::string>(memos.begin(), memos.end()).size(), static_cast<std::size_t>(kNotes));
  EXPECT_EQ(notes.count(u8"連絡メモ", {{u8"読出済み", 1}}), static_cast<std::size_t>(kNotes));
  EXPECT_EQ(dbStatusIsEmpty("boss"), 1);
  EXPECT_TRUE(log_lines().empty());
}

constexpr int kRounds = 60;

// Sets the whereabouts of user `u` kRounds times, alternating the two
// setters, and reads each back at once: nobody else writes them.
int set_whereabouts(const std::string& user) {
  auto info = std::make_unique<DB_STATUSINFO>();
  auto got = std::make_unique<DB_STATUSINFO>();
  for (int i = 0; i < kRounds; ++i) {
    std::string tag = user + "-" + std::to_string(i);
    if (i % 2 == 0) {
      if (dbStatusSet(user.c_str(), ("state " + tag).c_str(), ("dest " + tag).c_str(), ("contact " + tag).c_str()) != 1)
        return 2;
    } else {
      std::memset(info.get(), 0, sizeof *info);
      std::snprintf(info->state, sizeof info->state, "state %s", tag.c_str());
      std::snprintf(info->destination, sizeof info->destination, "dest %s", tag.c_str());
      std::snprintf(info->contact, sizeof info->contact, "contact %s", tag.c_str());
      std::snprintf(info->outMemo, sizeof info->outMemo, "memo %s", tag.c_str());
      info->returnTime = i;
      info->returnAt = DB_TM{0, i, 12, 1, 0, 101, 0, 0, 0};
      if (dbStatusInfoSet(user.c_str(), info.get()) != 1) return 3;
    }
    if (dbStatusInfoGet(user.c_str(), got.get()) != 1) return 4;
    if (std::string(got->state) != "state " + tag || std::string(got->destination) != "dest " + tag ||
        std::string(got->contact) != "contact " + tag)
      return 5;
  }
  dbClose();
  return 0;
}

// Changes the level and memo of user `u` kRounds times through the User
// family, which leaves the whereabouts texts alone.
int update_user(const std::string& user) {
  auto rec = std::make_unique<DB_USER>();
  for (int i = 0; i < kRounds; ++i) {
    if (dbUserOpen(nullptr, user.c_str(), nullptr) != 1 || dbUserGet(rec.get(), 0) != 1) return 2;
    rec->level = i;
    std::snprintf(rec->memo, sizeof rec->memo, "user memo %d", i);
    if (dbUserUpdate(user.c_str(), rec.get()) != 1) return 3;
  }
  dbClose();
  return 0;
}

TEST_F(StatusConcurrencyTest, EightProcessesSettingWhereaboutsOfDifferentUsersLoseNoField) {
  std::vector<std::function<int()>> bodies;
  for (int u = 0; u < 8; ++u) {
    std::string name = "user" + std::to_string(u);
    testing::Stored().add(u8"ユーザー情報", {{u8"ユーザー名", name},
                                             {u8"よみ", name},
                                             {u8"レベル", 7},
                                             {u8"グループ", "group" + std::to_string(u)}});
    bodies.push_back([name] { return set_whereabouts(name); });
  }
  std::vector<int> results = run_processes(bodies);
  EXPECT_EQ(results, std::vector<int>(bodies.size(), 0));
  const std::string last = std::to_string(kRounds - 1);  // odd: set by dbStatusInfoSet
  for (int u = 0; u < 8; ++u) {
    std::string name = "user" + std::to_string(u), tag = name + "-" + last;
    EXPECT_EQ(user_fields(name, {u8"状態", u8"外出先", u8"連絡", u8"外出メモ", u8"戻り予定時間", u8"戻り予定時刻", u8"レベル",
                                 u8"グループ"}),
              "state " + tag + "|dest " + tag + "|contact " + tag + "|memo " + tag + "|" + last + "|2001-01-01 12:" + last +
                  ":00|7|group" + std::to_string(u));
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(StatusConcurrencyTest, WhereaboutsAndOtherColumnsOfOneUserSetAtOnceLoseNothing) {
  std::vector<std::function<int()>> bodies;
  for (int u = 0; u < 4; ++u) {
    std::string name = "user" + std::to_string(u);
    testing::Stored().add(u8"ユーザー情報", {{u8"ユーザー名", name}, {u8"よみ", name}});
    bodies.push_back([name] {
      for (int i = 0; i < kRounds; ++i) {
        std::string tag = name + "-" + std::to_string(i);
        if (dbStatusSet(name.c_str(), ("state " + tag).c_str(), "dest", "contact") != 1) return 2;
      }
      dbClose();
      return 0;
    });
    bodies.push_back([name] { return update_user(name); });
  }
  std::vector<int> results = run_processes(bodies);
  EXPECT_EQ(results, std::vector<int>(bodies.size(), 0));
  for (int u = 0; u < 4; ++u) {
    std::string name = "user" + std::to_string(u);
    EXPECT_EQ(user_fields(name, {u8"状態", u8"レベル", u8"メモ"}),
              "state " + name + "-" + std::to_string(kRounds - 1) + "|" + std::to_string(kRounds - 1) + "|user memo " +
                  std::to_string(kRounds - 1));
  }
  // Only the notes of reopened user listings: nothing failed.
  for (const std::string& line : log_lines()) EXPECT_NE(line.find("\tUser\tRe Open"), std::string::npos) << line;
}

}  // namespace
}  // namespace ziriz
