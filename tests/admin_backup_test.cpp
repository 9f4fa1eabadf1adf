// ziriz-admin backup and restore: an online copy taken while eight processes
// write, restored to a site that passes the check and holds every change
// acknowledged before the copy began; refusals; the progress bar.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "admin_run.h"
#include "frame/data_location.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "store/cursor.h"
#include "store/predicate.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::query;
using testing::run_admin;
using testing::TempFolder;

// Returns the permission bits alone. A path that cannot be examined gives 0, so a missing file
// never matches an expected 0600.
unsigned mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// One acknowledgement: writer `writer` stored its row number `row`.
struct Ack {
  // Doubles as the index into the vector that drain() fills, so it must stay between 0 and
  // kWriters - 1.
  int writer;
  // Counted from 0: an Ack with row 19 says that 20 rows are stored.
  int row;
};

// Sets up a site with two users and supplies both ends of the writer protocol: write_rows() runs
// in forked children and sends an Ack down a pipe after storing a row, and drain() in the parent
// turns these into row counts. A test compares the counts with what a restored copy holds.
class AdminBackup : public testing::Site {
 protected:
  // The ranges in write_rows(), the choice in owner_of() and the queries of the copy test are laid
  // out for exactly these eight numbers; a change here means changing them too.
  static constexpr int kWriters = 8;

  void SetUp() override {
    testing::Site::SetUp();
    ASSERT_EQ(dbOpen("", "admin-backup"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    for (const char* owner : {"taro", "hanako"}) {
      ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
      // Writers 6 and 7 later connect to these two personal databases, and the copy must carry
      // them along.
      ASSERT_TRUE(ensure_personal_database(owner));
    }
    dbUserClose();
    // Gives taro a user.ini with something recognisable in it; the restored file is searched for
    // "Color=blue".
    ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
    dbClose();
  }

  // Enough data in the site's SharedDatabase that the copy takes a while
  // with the writers at work.
  void fill() {
    if (testing::test_store() == "sqlite") {
      // The recursive query counts i from 1 to 20000, giving titles t1 to t20000, and hex() turns
      // 200 random bytes into 400 characters of remarks.
      ASSERT_EQ(sql(u8"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                    u8"INSERT INTO タスク (タイトル, 備考) SELECT 't' || i, hex(randomblob(200)) FROM n"),
                "-");
    } else {
      const store::TableDef& tasks = store::table_def(u8"タスク", store::DatabaseKind::kShared);
      store::Connection& db = store_engine().connect(store::DatabaseName::shared());
      std::vector<store::Value> row(tasks.columns.size());
      std::vector<bool> set(tasks.columns.size(), false);
      // Marks the same two columns that the SQLite statement names, so both stores are filled
      // alike.
      set[static_cast<std::size_t>(tasks.column_index(u8"タイトル"))] = true;
      set[static_cast<std::size_t>(tasks.column_index(u8"備考"))] = true;
      // One unit spans all 20000 inserts, and nothing counts as stored until the commit after the
      // loop.
      store::Connection::Unit unit(db);
      for (int i = 1; i <= 20000; ++i) {
        row[static_cast<std::size_t>(tasks.column_index(u8"タイトル"))] = store::Value{"t" + std::to_string(i)};
        // Also 400 characters a row, as in the SQLite branch; row 1 is all "b", row 26 all "a".
        row[static_cast<std::size_t>(tasks.column_index(u8"備考"))] = store::Value{std::string(400, 'a' + i % 26)};
        db.insert_row(tasks, row, set);
      }
      unit.commit();
      // A database connection must not be used on both sides of a fork, and the copy test forks
      // its writers after this.
      store_engine().close_all();
    }
  }

  // Meant for the memo writers 6 and 7 only; any number but 6 gives hanako.
  static const char* owner_of(int writer) { return writer == 6 ? "taro" : "hanako"; }

  // Writers 0-3 add groups "w<k>-<i>" (level i), 4-5 users "u<k>-<i>" (level
  // i), both through the C interface; 6-7 memos "m<k>-<i>" into the
  // PersonalDatabases of taro and hanako. Each writes an Ack after every
  // stored row, until the file `stop` exists.
  static int write_rows(int writer, int acks, const std::string& stop) {
    dbOpen("", "writer");
    // The return value becomes the child's exit status: 3 for a table that did not open, 4 for a
    // refused row, 5 for a failed pipe write, 0 after a normal stop.
    if (writer < 4 && dbGroupOpen() != 1) return 3;
    if (writer >= 4 && writer < 6 && dbUserOpen(nullptr, nullptr, "*") != 1) return 3;
    std::unique_ptr<store::Cursor> memos;
    const store::TableDef& memo = store::table_def(u8"メモ", store::DatabaseKind::kPersonal);
    if (writer >= 6)
      memos = std::make_unique<store::Cursor>(store_engine().connect(store::DatabaseName::personal(owner_of(writer))),
                                              store::Query{&memo, nullptr, {}});
    // The upper bound ends the child even if the stop file never appears. Numbers start at 0 and
    // leave no gap, which the check for missing rows relies on.
    for (int i = 0; i < 1000000 && !platform::is_file(stop); ++i) {
      std::string name = std::to_string(i);
      if (writer < 4) {
        if (dbGroupAppend(("w" + std::to_string(writer) + "-" + name).c_str(), i) != 1) return 4;
      } else if (writer < 6) {
        if (dbUserAppend(("u" + std::to_string(writer) + "-" + name).c_str(), "", "", 0, i) != 1) return 4;
      } else {
        memos->add_new();
        memos->set(memo.column_index(u8"タイトル"), store::text_value("m" + std::to_string(writer) + "-" + name));
        memos->update();
      }
      Ack ack{writer, i};
      // Sent only after the row is stored, so the count in the parent can lag behind the database
      // but not run ahead of it.
      if (write(acks, &ack, sizeof ack) != sizeof ack) return 5;
      // Request programs pause between requests; writers that never do can
      // keep one another past the busy timeout.
      usleep(2000);
    }
    memos.reset();
    dbClose();
    return 0;
  }

  // Reads every Ack waiting in the pipe; the rows acknowledged so far per writer.
  static int drain(int fd, std::vector<int>& acked) {
    int got = 0;
    Ack ack;
    // The parent makes the pipe non-blocking, so an empty pipe ends the loop just as end of file
    // does. An Ack is far below PIPE_BUF, so the writes of eight processes never mix.
    while (read(fd, &ack, sizeof ack) == sizeof ack) {
      acked[static_cast<std::size_t>(ack.writer)] = ack.row + 1;
      ++got;
    }
    return got;
  }
};

TEST_F(AdminBackup, ACopyTakenWhileEightProcessesWriteRestoresToASoundSiteWithEveryAcknowledgedRow) {
  ASSERT_NO_FATAL_FAILURE(fill());
  TempFolder out;
  std::string stop = out.path() + "stop", backup = out.path() + "backup", restored = out.path() + "restored";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      // _exit() runs no destructors in the child, so the folders and fixture objects duplicated by
      // the fork are cleaned up by the parent alone.
      _exit(write_rows(w, fds[1], stop));
    }
    children.push_back(pid);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // Stops the writers however the test ends; true when each ended well.
  bool stopped = false;
  auto stop_writers = [&] {
    // Called once in the body and again by the guard; the second call must neither wait for
    // children already reaped nor report twice.
    if (stopped) return;
    stopped = true;
    platform::replace_file(stop, "");
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    for (const std::string& line : log_lines()) ADD_FAILURE() << line;
  };
  // A failed ASSERT returns from the test body at once. The destructor then still stops and reaps
  // the writers, and as the guard is declared after the folder and the list of children, both
  // still exist at that point.
  struct Guard {
    std::function<void()> end;
    ~Guard() { end(); }
  } guard{stop_writers};

  // Every writer under way, then the copy, with the writers going on.
  std::vector<int> acked(kWriters, 0);
  // Waits until the slowest writer has 20 rows, giving up after about 30 seconds of sleeping.
  for (int waited = 0; *std::min_element(acked.begin(), acked.end()) < 20 && waited < 30000; waited += 5) {
    drain(fds[0], acked);
    usleep(5000);
  }
  drain(fds[0], acked);
  // Fixed before the copier starts, so each row counted here was stored before the backup began
  // and must be in it.
  const std::vector<int> before = acked;
  for (int w = 0; w < kWriters; ++w) ASSERT_GE(before[static_cast<std::size_t>(w)], 20) << "writer " << w << " did not start";

  std::atomic<bool> copied{false};
  testing::AdminRun run{};
  std::thread copier([&] {
    run = run_admin("backup " + site() + " " + backup);
    copied = true;
  });
  int during = 0;
  // Draining goes on during the copy both to prove that rows are still arriving and to keep the
  // pipe from filling up, which would block the writers.
  while (!copied) {
    during += drain(fds[0], acked);
    usleep(1000);
  }
  copier.join();
  stop_writers();
  close(fds[0]);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "") << "no progress bar off a terminal";
  EXPECT_GT(during, 0) << "the writers were at work during the copy";

  run = run_admin("restore " + backup + " " + restored);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = run_admin("check " + restored);
  EXPECT_EQ(run.status, 0) << run.out;

  // Each writer's rows in the copy are a prefix of what it wrote (one
  // snapshot), holding at least every row acknowledged before the copy began.
  std::string shared = restored + "/data/ziriz.d";
  for (int w = 0; w < kWriters; ++w) {
    std::string prefix = (w < 4 ? "w" : w < 6 ? "u" : "m") + std::to_string(w) + "-";
    std::string sql;
    if (w < 4) {
      // Levels run from 0, so without gaps the highest level plus 1 equals the count: 57 rows give
      // "57:57", while one lost in the middle gives "56:57".
      sql = u8"SELECT count(*) || ':' || (max(レベル) + 1) FROM グループ一覧 WHERE グループ名 LIKE '" + prefix + "%'";
    } else if (w < 6) {
      sql = u8"SELECT count(*) || ':' || (max(レベル) + 1) FROM ユーザー情報 WHERE ユーザー名 LIKE '" + prefix + "%'";
    } else {
      // Memos have no level, so the number is cut from the title: the prefix "m6-" has 3
      // characters, and substr from position 4 turns "m6-12" into 12.
      sql = u8"SELECT count(*) || ':' || (max(CAST(substr(タイトル, " + std::to_string(prefix.size() + 1) +
            u8") AS INTEGER)) + 1) FROM メモ WHERE タイトル LIKE '" + prefix + "%'";
    }
    std::string db = w < 6 ? shared : restored + "/data/USER/" + owner_of(w) + "/ziriz.u";
    std::string answer = query(db, sql);
    auto colon = answer.find(':');
    // With no matching row max() is NULL and so is the joined text; the test stops here before it
    // tries to parse a number.
    ASSERT_NE(colon, std::string::npos) << answer;
    int count = std::stoi(answer.substr(0, colon));
    EXPECT_EQ(answer.substr(colon + 1), std::to_string(count)) << "writer " << w << ": rows missing in the middle";
    EXPECT_GE(count, before[static_cast<std::size_t>(w)]) << "writer " << w;
    // One row more than acknowledged is allowed, since a writer may have stored a row whose Ack
    // was not yet sent: 57 acknowledged, 58 in the copy.
    EXPECT_LE(count, acked[static_cast<std::size_t>(w)] + 1) << "writer " << w;
  }
  EXPECT_EQ(query(shared, u8"SELECT count(*) FROM タスク"), "20000");

  // The settings files came along, as private as they were.
  auto ini = platform::read_file(restored + "/data/USER/taro/user.ini");
  ASSERT_TRUE(ini);
  EXPECT_NE(ini->find("Color=blue"), std::string::npos);
  EXPECT_EQ(platform::read_file(restored + "/ziriz.conf"), platform::read_file(site() + "ziriz.conf"));
  EXPECT_EQ(mode_of(backup + "/ziriz.conf"), 0600u);
  EXPECT_EQ(mode_of(restored + "/ziriz.conf"), 0600u);
  EXPECT_EQ(mode_of(restored + "/data/ziriz.d"), mode_of(data() + "ziriz.d"));
  EXPECT_TRUE(platform::is_folder(restored + "/Log"));
}

TEST_F(AdminBackup, RestoreRefusesASiteThatIsThereUnlessForced) {
  ASSERT_NO_FATAL_FAILURE(fill());
  TempFolder out;
  std::string backup = out.path() + "backup";
  ASSERT_EQ(run_admin("backup " + site() + " " + backup).status, 0);
  ASSERT_EQ(dbOpen("", "admin-backup"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  // This group exists in the site but not in the backup, so a count of 1 or 0 tells later which of
  // the two is in place.
  ASSERT_EQ(dbGroupAppend("after the backup", 1), 1);
  dbClose();

  auto run = run_admin("restore " + backup + " " + site());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already holds a site"), std::string::npos) << run.err;
  EXPECT_EQ(sql(u8"SELECT count(*) FROM グループ一覧"), "1") << "the site is untouched";
  // A refusal must come before the old data is moved aside, so no such folder may appear.
  EXPECT_FALSE(platform::is_folder(site() + "data.replaced-1"));

  run = run_admin("restore --force " + backup + " " + site());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(sql(u8"SELECT count(*) FROM グループ一覧"), "0") << "the site is the backup";
  EXPECT_EQ(query(site() + "data.replaced-1/ziriz.d", u8"SELECT count(*) FROM グループ一覧"), "1") << "kept beside";
  EXPECT_TRUE(platform::is_file(site() + "ziriz.conf.replaced-1"));
  EXPECT_EQ(run_admin("check " + site()).status, 0);
}

TEST_F(AdminBackup, NothingIsMadeFromADamagedBackupOrIntoAFolderThatHoldsFiles) {
  ASSERT_NO_FATAL_FAILURE(fill());
  TempFolder out;
  std::string backup = out.path() + "backup";
  ASSERT_TRUE(platform::make_folder(backup));
  ASSERT_TRUE(platform::replace_file(backup + "/keep", "x"));
  auto run = run_admin("backup " + site() + " " + backup);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not an empty folder"), std::string::npos) << run.err;
  EXPECT_EQ(run_admin("backup " + out.path() + "nosite " + out.path() + "b2").status, 1);
  run = run_admin("backup " + site() + " " + data() + "USER/copy");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("lies inside the data folder"), std::string::npos) << run.err;
  EXPECT_FALSE(platform::is_folder(data() + "USER/copy"));

  ASSERT_EQ(run_admin("backup " + site() + " " + out.path() + "good").status, 0);
  // The database file still opens after this and only lacks a table, so the restore has to compare
  // the tables to notice the damage.
  query(out.path() + "good/data/USER/taro/ziriz.u", u8"DROP TABLE ダイアリ");
  run = run_admin("restore " + out.path() + "good " + out.path() + "restored");
  EXPECT_EQ(run.status, 1);
  // The finding goes to standard output, as a report of the check, and the refusal itself to
  // standard error.
  EXPECT_NE(run.out.find(u8"data/USER/taro/ziriz.u: table ダイアリ is missing"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("damaged; nothing was restored"), std::string::npos) << run.err;
  EXPECT_FALSE(platform::is_folder(out.path() + "restored/data"));
}

TEST_F(AdminBackup, ATerminalGetsAProgressBar) {
  TempFolder out;
  std::string backup = out.path() + "backup";
  testing::AdminRun run = testing::run_admin_on_terminal({"backup", site(), backup});
  EXPECT_EQ(run.status, 0) << run.out;
  // The carriage return shows that the bar is redrawn in place on one line.
  EXPECT_NE(run.out.find("\r[####"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("100%"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace ziriz
