// Power loss at every point of a run of writes: a child process makes a run
// of calls; at its Nth write or sync every write not yet synced, of every
// file, is dropped or torn and the child dies. The databases must then be
// intact and hold every change whose call had answered 1.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fault_vfs.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fault = testing::fault;
namespace fs = std::filesystem;

constexpr int kCalls = 6;        // calls of one run
constexpr int kMaxPoints = 40;   // points tried per function and kind of loss
constexpr int kDiedStatus = 77;  // the child's status when the power went

// One function under test: what a child opens, its ith call (1 when it
// answered so), and the titles of what the store holds after the loss.
struct Scenario {
  const char* name;
  std::function<void()> prepare;
  std::function<int(int)> call;
  std::function<std::set<std::string>()> stored;
};

std::string title(int i) { return "PL" + std::to_string(i); }

using testing::integrity;

class PowerLossTest : public testing::Site {
 protected:
  void SetUp() override {
    fault::install();
    Site::SetUp();
    ASSERT_EQ(dbOpen("taro", "power_loss"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserAppend("taro", "taro", nullptr, 0, 1), 1);
    dbUserClose();
    ASSERT_EQ(dbMemoOpen("taro", 0), 1);  // taro's PersonalDatabase
    dbMemoClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbBoardGroupClose();
    ASSERT_EQ(set_user_info("\\Board\\news", "Board\\MaxCount", "10"), 1);
    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(post(("old" + std::to_string(i)).c_str()), 1);
    dbBoardClose();
    dbClose();
    fs::copy(data(), golden_.path() + "data", fs::copy_options::recursive);
  }
  void TearDown() override {
    fault::reset();
    Site::TearDown();
  }

  static int post(const char* text) {
    auto rec = std::make_unique<DB_BOARD>();
    std::strcpy(rec->title, text);
    std::strcpy(rec->senderName, "taro");
    std::strcpy(rec->message, "post");
    return dbBoardAppend(rec.get());
  }

  void restore() {
    dbClose();
    fs::remove_all(data());
    fs::copy(golden_.path() + "data", data(), fs::copy_options::recursive);
  }

  // Runs the scenario in a child that loses power at its nth write or sync
  // (never when nth is past them); the indexes of the calls that answered 1
  // before. `points` receives the points a run without a loss has.
  std::vector<int> run_child(const Scenario& s, int nth, fault::Loss how, bool* died, int* points) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      fault::skip_syncs(true);  // the loss is simulated: nothing needs the disk
      dbOpen("taro", "power_loss");
      s.prepare();
      fault::power_loss_at(nth, how, static_cast<unsigned>(nth) * 7919u + 1, kDiedStatus);
      for (int i = 0; i < kCalls; ++i)
        if (s.call(i) == 1) {
          unsigned char b = static_cast<unsigned char>(i);
          (void)!::write(pipe_fds[1], &b, 1);
        }
      int n = fault::power_loss_points();
      unsigned char tail[2] = {0xFF, static_cast<unsigned char>(n > 250 ? 250 : n)};
      (void)!::write(pipe_fds[1], tail, 2);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::vector<int> acked;
    unsigned char b;
    bool tail = false;
    while (::read(pipe_fds[0], &b, 1) == 1) {
      if (tail) {
        if (points) *points = b;
        continue;
      }
      if (b == 0xFF)
        tail = true;
      else
        acked.push_back(b);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    *died = WIFEXITED(status) && WEXITSTATUS(status) == kDiedStatus;
    return acked;
  }

  std::vector<std::string> databases() const {
    std::vector<std::string> files{data() + "ziriz.d"};
    for (const char* owner : {"USER/taro/", "Board/news/"}) files.push_back(data() + owner + "ziriz.u");
    return files;
  }

  testing::TempFolder golden_;
};

TEST_F(PowerLossTest, EveryAcknowledgedChangeSurvives) {
  std::vector<Scenario> scenarios = {
      {"dbGroupAppend", [] { dbGroupOpen(); }, [](int i) { return dbGroupAppend(title(i).c_str(), i); },
       [] {
         std::set<std::string> names;
         dbGroupOpen();
         DB_GROUP g{};
         while (dbGroupGet(&g) == 1) names.insert(g.name);
         dbGroupClose();
         return names;
       }},
      {"dbMemoAppend", [] { dbMemoOpen("taro", 0); },
       [](int i) {
         auto rec = std::make_unique<DB_MEMO>();
         std::strcpy(rec->title, title(i).c_str());
         return dbMemoAppend(rec.get());
       },
       [] {
         std::set<std::string> titles;
         dbMemoOpen("taro", 0);
         auto rec = std::make_unique<DB_MEMO>();
         while (dbMemoGet(rec.get(), 1) == 1) titles.insert(rec->title);
         dbMemoClose();
         return titles;
       }},
      {"dbBoardAppend with trimming", [] { dbBoardOpen("news", 0); }, [this](int i) { return post(title(i).c_str()); },
       [] {
         // Trimmed posts stay, in "消去待ち": every folder counts.
         std::set<std::string> titles;
         dbMailOpen("news", nullptr, nullptr, "掲示板");
         auto rec = std::make_unique<DB_MAIL>();
         while (dbMailGet(rec.get(), 1) == 1) titles.insert(rec->title);
         dbMailClose();
         return titles;
       }},
      {"dbStatusSet", [] {},
       [](int i) { return dbStatusSet("taro", title(i).c_str(), "dest", "contact"); },
       [] {
         auto info = std::make_unique<DB_STATUSINFO>();
         std::set<std::string> state;
         if (dbStatusInfoGet("taro", info.get()) == 1) state.insert(info->state);
         return state;
       }},
  };
  int runs = 0, deaths = 0, problems = 0;
  int in_flight_kept = 0, in_flight_lost = 0;  // the call the loss cut short
  for (const Scenario& s : scenarios) {
    restore();
    bool died = false;
    int points = 0;
    run_child(s, 1 << 30, fault::Loss::kDrop, &died, &points);
    ASSERT_FALSE(died);
    ASSERT_GT(points, 0) << s.name;
    int step = points > kMaxPoints ? (points + kMaxPoints - 1) / kMaxPoints : 1;
    int scenario_runs = 0;
    for (fault::Loss how : {fault::Loss::kDrop, fault::Loss::kTear}) {
      for (int nth = 1; nth <= points; nth += step) {
        restore();
        std::vector<int> acked = run_child(s, nth, how, &died, nullptr);
        ++runs;
        ++scenario_runs;
        deaths += died ? 1 : 0;
        std::string where = std::string(s.name) + (how == fault::Loss::kDrop ? " drop" : " tear") +
                            " at point " + std::to_string(nth);
        for (const std::string& file : databases()) {
          std::string verdict = integrity(file);
          if (verdict != "ok" && ++problems < 20) ADD_FAILURE() << where << ": " << file << ": " << verdict;
        }
        dbOpen("taro", "power_loss");
        std::set<std::string> held = s.stored();
        dbClose();
        if (std::string(s.name) == "dbStatusSet") {
          // One value: the last acknowledged one, or one set after it.
          if (!acked.empty()) {
            bool later = false;
            for (int i = acked.back(); i < kCalls; ++i) later = later || held.count(title(i)) > 0;
            if (!later && ++problems < 20) ADD_FAILURE() << where << ": lost state " << title(acked.back());
          }
          continue;
        }
        for (int i : acked)
          if (held.count(title(i)) == 0 && ++problems < 20)
            ADD_FAILURE() << where << ": acknowledged " << title(i) << " lost";
        if (int cut = acked.empty() ? 0 : acked.back() + 1; died && cut < kCalls)
          ++(held.count(title(cut)) > 0 ? in_flight_kept : in_flight_lost);
      }
    }
    std::printf("power loss: %-28s %3d write/sync points, %3d runs\n", s.name, points, scenario_runs);
  }
  std::printf("power loss: %d runs, %d with the power lost mid-run, %d problems; the call cut short was kept "
              "%d times and lost %d times\n", runs, deaths, problems, in_flight_kept, in_flight_lost);
}

// The layer itself: what was written without a sync is gone after the power
// loss, what was synced stays.
TEST_F(PowerLossTest, TheLayerLosesWhatWasNotSynced) {
  for (const char* synchronous : {"OFF", "FULL"}) {
    std::string file = data() + std::string("layer-") + synchronous + ".db";
    pid_t child = ::fork();
    if (child == 0) {
      fault::power_loss_at(1 << 30, fault::Loss::kDrop, 1, kDiedStatus);
      sqlite3* db = nullptr;
      sqlite3_open(file.c_str(), &db);
      std::string sql = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + synchronous +
                        "; CREATE TABLE t(x); INSERT INTO t VALUES (42);";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      fault::lose_power_now();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDiedStatus);
    EXPECT_EQ(integrity(file), "ok") << synchronous;
    // The table and its row, or nothing at all.
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    std::string held = "no table";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      held = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    EXPECT_EQ(held, std::string(synchronous) == "FULL" ? "42" : "no table") << synchronous;
  }
}

}  // namespace
}  // namespace ziriz
