// What only a site of the server engine meets: the server stopped at once
// and started again under a load of writer processes, the sessions of the
// writers cut by the server in the middle of their units, and a unit lock
// held by a client that never lets go. Each test runs against a throw-away
// server of this file's own (scripts/pg_server.sh), since it stops or
// disturbs it; the tests skip when none can start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crash/load_run.h"
#include "crash/write_ops.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz::load {
namespace {

constexpr int kWriters = 8;
constexpr std::size_t kLongestLine = 1024;  // an ErrorLog line is bounded

std::string server_script() { return std::string(ZIRIZ_SOURCE_DIR) + "/scripts/pg_server.sh"; }

// <chrono> cannot be compiled for Shift-JIS literals (its micro sign).
double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::vector<int> every_op() {
  std::vector<int> mix;
  for (std::size_t i = 0; i < write_ops().size(); ++i) mix.push_back(static_cast<int>(i));
  return mix;
}

class ServerFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string("/tmp/ziriz-pgf-" + std::to_string(getpid()));
    started_ = run(server_script() + " start " + *dir_ + " >/dev/null") == 0;
    if (!started_) return;
    setenv("ZIRIZ_TEST_STORE", "postgresql", 1);
    setenv("ZIRIZ_TEST_PG_DIR", dir_->c_str(), 1);
    setenv("PGPASSFILE", (*dir_ + "/pgpass").c_str(), 1);
  }
  static void TearDownTestSuite() {
    run(server_script() + " stop " + *dir_ + " >/dev/null 2>&1");
    delete dir_;
  }
  static int run(const std::string& line) { return testing::run_command(line); }

  void SetUp() override {
    if (!started_) GTEST_SKIP() << "the throw-away PostgreSQL server cannot start";
    timespec wall, mono;
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    wall_offset_ns_ = (int64_t{wall.tv_sec} - mono.tv_sec) * 1000000000 + (wall.tv_nsec - mono.tv_nsec);
    ASSERT_TRUE(make_site(site_.path()));
  }
  void TearDown() override {
    dbClose();
    testing::drop_test_database();
  }

  // The site's database straight on the server (not through the pooler).
  PGconn* side_session() const {
    std::string conf = platform::read_file(site_.path() + "ziriz.conf").value_or("");
    std::size_t at = conf.find("dbname=");
    std::string db = at == std::string::npos ? "" : conf.substr(at + 7, conf.find_first_of(" \n", at) - at - 7);
    return PQconnectdb(("host=" + *dir_ + "/run port=5432 user=ziriz dbname=" + db).c_str());
  }

  // The role's password, as the pgpass file holds it: never in a line.
  static std::string password() {
    std::string text = platform::read_file(*dir_ + "/pgpass").value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind(':') + 1);
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(platform::read_file(site_.path() + "Log/Error.log").value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // After a load: every acknowledged change there, no site rule broken, every
  // database sound, and each answer 0 explained by an ErrorLog line of its
  // writer (but those of the Group family, whose open logs nothing, and of a
  // contended room another writer took first), no line holding the password.
  void check_after(const Journal& journal, const char* what, long from_seconds) {
    EXPECT_EQ(integrity_of(site_.path()), "") << what;
    int checked = 0, known = 0;
    const std::vector<std::string> lines = log_lines();
    // A user delete counts itself in a unit of its own after the delete's:
    // a session cut between the two loses the count, with a line.
    int lost_counts = 0;
    for (const std::string& line : lines) lost_counts += line.find("\tDataVersion\tUpdate Error:") != std::string::npos;
    for (const Finding& f : check_site(journal, checked)) {
      if (f.awaiting != nullptr) {
        ++known;
      } else if (lost_counts > 0 && f.what.starts_with("deletions counted")) {
        ++known;
        std::printf("%s: %s [%d counts lost with a line]\n", what, f.what.c_str(), lost_counts);
      } else {
        ADD_FAILURE() << what << ": " << f.what;
      }
    }
    // Each answer 0 and the lines of its writer written while it ran (the
    // ErrorLog's times are to the second, in local time).
    long requests = 0, refusals = 0, unexplained = 0;
    std::map<int, std::vector<time_t>> line_times;  // by writer
    const std::string secret = password();
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), kLongestLine) << line;
      EXPECT_EQ(line.find(secret), std::string::npos) << "the password in a line: " << line;
      std::tm when{};
      if (strptime(line.c_str(), "%Y/%m/%d %H:%M:%S", &when) == nullptr) continue;
      when.tm_isdst = -1;
      for (int w = 0; w < kWriters; ++w)
        if (line.find("\tload\twriter" + std::to_string(w) + "\t") != std::string::npos)
          line_times[w].push_back(std::mktime(&when));
    }
    for (const Ack& a : journal.records()) {
      requests += a.kind == Ack::kDone || a.kind == Ack::kRefused;
      if (a.kind != Ack::kRefused) continue;
      ++refusals;
      const std::string_view op = write_ops()[static_cast<std::size_t>(a.op)].name;
      if (op.starts_with("group ") || op == "list groups" || op == "schedule with a contended room") continue;
      const time_t from = static_cast<time_t>((a.begun_ns + wall_offset_ns_) / 1000000000) - 1;
      const time_t to = static_cast<time_t>((a.ended_ns + wall_offset_ns_) / 1000000000) + 1;
      bool explained = false;
      for (time_t t : line_times[a.writer]) explained = explained || (t >= from && t <= to);
      if (!explained) {
        ++unexplained;
        ADD_FAILURE() << what << ": writer " << a.writer << " call " << a.seq << " (" << op
                      << ") answered 0 with no ErrorLog line";
      }
    }
    std::printf("%s: %d writers, %ld s, %ld requests, %ld answered 0 (%ld with no line), %d acknowledged changes "
                "checked, %d known findings, %zu ErrorLog lines\n",
                what, kWriters, from_seconds, requests, refusals, unexplained, checked, known, lines.size());
    // The kinds of line (context and the start of the message), with how often.
    std::map<std::string, int> kinds;
    for (const std::string& line : lines) {
      std::size_t at = line.find('\t', line.find('\t', line.find('\t') + 1) + 1);
      kinds[line.substr(at == std::string::npos ? 0 : at + 1, 60)]++;
    }
    for (const auto& [kind, n] : kinds) std::printf("  %5d x %s\n", n, kind.c_str());
  }

  static std::string* dir_;
  static bool started_;
  int64_t wall_offset_ns_ = 0;  // the wall clock less the monotonic one
  testing::TempFolder site_;
};

std::string* ServerFaults::dir_ = nullptr;
bool ServerFaults::started_ = false;

TEST_F(ServerFaults, AServerStoppedAtOnceAndStartedAgainLosesNoAcknowledgedChange) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  const double began = now_s();
  LoadRun load(kWriters, seed, [](int) { return every_op(); }, [](int) { return -1L; }, 0);
  load.sleep_for(1500000);
  ASSERT_EQ(run(server_script() + " halt " + *dir_), 0);
  load.sleep_for(300000);
  ASSERT_EQ(run(server_script() + " resume " + *dir_), 0);
  load.sleep_for(2000000);
  int abnormal = 0;
  const Journal journal = load.finish(&abnormal);
  EXPECT_EQ(abnormal, 0) << "writers that did not end normally";
  // The requests after the restart were stored again.
  const Ack* last = nullptr;
  for (const Ack& a : journal.records())
    if (a.kind == Ack::kDone && write_ops()[static_cast<std::size_t>(a.op)].check != nullptr) last = &a;
  ASSERT_NE(last, nullptr);
  check_after(journal, "server stopped at once", static_cast<long>(now_s() - began));
}

TEST_F(ServerFaults, SessionsCutInTheirUnitsLeaveNothingHalfStored) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  PGconn* side = side_session();
  ASSERT_EQ(PQstatus(side), CONNECTION_OK) << PQerrorMessage(side);
  std::mt19937 random(seed);
  const double began = now_s();
  LoadRun load(kWriters, seed, [](int) { return every_op(); }, [](int) { return -1L; }, 0);
  load.sleep_for(300000);
  long cut = 0, cut_in_transactions = 0;
  for (int round = 0; round < 60; ++round) {
    load.sleep_for(20000 + static_cast<long>(random() % 60000));
    PGresult* r = PQexec(side,
                         "SELECT count(*) FILTER (WHERE xact_start IS NOT NULL), count(pg_terminate_backend(pid)) "
                         "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
                         "AND backend_type = 'client backend'");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(side);
    cut_in_transactions += std::atol(PQgetvalue(r, 0, 0));
    cut += std::atol(PQgetvalue(r, 0, 1));
    PQclear(r);
  }
  PQfinish(side);
  load.sleep_for(500000);
  int abnormal = 0;
  const Journal journal = load.finish(&abnormal);
  EXPECT_EQ(abnormal, 0) << "writers that did not end normally";
  std::printf("%ld sessions cut, %ld of them inside a transaction\n", cut, cut_in_transactions);
  check_after(journal, "sessions cut", static_cast<long>(now_s() - began));
}

using SetLockTimeout = void (*)(int);

TEST_F(ServerFaults, AUnitLockHeldByAStuckClientGivesLockedToTheOthersAfterTheTimeout) {
  ASSERT_EQ(dbOpen("taro", "stuck"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("総務", 1), 1);
  dbGroupClose();
  // The engine's module is loaded now: a short lock timeout for the test.
  void* module = dlopen(ZIRIZ_POSTGRESQL_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto set_lock_timeout = reinterpret_cast<SetLockTimeout>(dlsym(module, "ziriz_postgresql_set_lock_timeout_for_testing"));
  ASSERT_NE(set_lock_timeout, nullptr);
  set_lock_timeout(500);
  dbClose();
  const std::size_t users = testing::Stored().count(u8"ユーザー情報");
  dbClose();

  // The stuck client: the SharedDatabase's unit lock taken in a transaction
  // that it never ends.
  PGconn* stuck = side_session();
  ASSERT_EQ(PQstatus(stuck), CONNECTION_OK) << PQerrorMessage(stuck);
  PGresult* r = PQexec(stuck, "BEGIN; SELECT pg_advisory_xact_lock(1, 0)");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(stuck);
  PQclear(r);

  // Four request processes each add a group and a user: each answers 0.
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      set_lock_timeout(500);
      const std::string name = "営業" + std::to_string(p);
      dbOpen("hanako", "stuck");
      int answers = dbGroupOpen() == 1 && dbGroupAppend(name.c_str(), 2) == 1;
      answers += dbUserOpen(nullptr, nullptr, "*") == 1 && dbUserAppend(name.c_str(), "", "", 0, 1) == 1;
      dbClose();
      _exit(answers);
    }
    children.push_back(pid);
  }
  const double began = now_s();
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a change slipped past the held lock";
  }
  std::printf("four processes answered after %.2f s with the lock held\n", now_s() - began);
  // Meanwhile, in this process: the listing reads, the owner's own database
  // is another lock, and the SharedDatabase's writes give up.
  ASSERT_EQ(dbOpen("taro", "stuck"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  DB_GROUP g{};
  EXPECT_EQ(dbGroupFind("総務", &g), 1);
  EXPECT_EQ(dbGroupAppend("人事", 3), 0);
  dbGroupClose();
  ASSERT_EQ(dbMemoOpen("書記0", 0), 1);
  DB_MEMO memo{};
  std::snprintf(memo.title, sizeof memo.title, "%s", "控え");
  EXPECT_EQ(dbMemoAppend(&memo), 1);
  dbMemoClose();
  dbClose();
  int locked_lines = 0;
  for (const std::string& line : log_lines()) {
    locked_lines += line.find("(3260)") != std::string::npos;
    EXPECT_LE(line.size(), kLongestLine) << line;
  }
  EXPECT_GE(locked_lines, 9) << "each refused write has a line with 3260";

  // The stuck client ends: the writes go through again.
  PQclear(PQexec(stuck, "ROLLBACK"));
  PQfinish(stuck);
  ASSERT_EQ(dbOpen("taro", "stuck"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  EXPECT_EQ(dbGroupAppend("人事", 3), 1);
  dbGroupClose();
  dbClose();
  EXPECT_EQ(testing::Stored().count(u8"グループ一覧"), 2u);
  EXPECT_EQ(testing::Stored().count(u8"ユーザー情報"), users);
  dbClose();
  set_lock_timeout(0);
}

// A listing whose server goes away under it ends there: every row it gave
// was a row of its own, none twice, and a loop over its rows stops with a
// line instead of being given the row it stood on again at every call.
TEST_F(ServerFaults, AListingWhoseServerGoesAwayEndsWithoutGivingARowTwice) {
  ASSERT_EQ(dbOpen("", "listing"), 1);
  ASSERT_EQ(dbRoomListOpen(), 1);
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "room%02d", i);
    ASSERT_EQ(dbRoomListAppend(name, 1), 1);
  }
  dbRoomListClose();
  ASSERT_EQ(dbRoomListOpen(), 1);
  std::map<std::string, int> given;
  char name[64];
  int32_t level = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(dbRoomListGet(name, &level), 1);
    ++given[name];
  }
  ASSERT_EQ(run(server_script() + " halt " + *dir_), 0);
  int calls = 0;
  while (calls < 200 && dbRoomListGet(name, &level) == 1) {
    ++calls;
    ++given[name];
  }
  ASSERT_EQ(run(server_script() + " resume " + *dir_), 0);
  EXPECT_LT(calls, 200) << "the listing did not end";
  for (const auto& [room, times] : given) EXPECT_EQ(times, 1) << room;
  dbRoomListClose();
  std::vector<std::string> lines = log_lines();
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_LE(line.size(), kLongestLine);
}

}  // namespace
}  // namespace ziriz::load
