// Full disks and I/O errors under the store, through the C interface: no
// operation answers 1 for a change that is not in the store.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fault_vfs.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "store/connection.h"
#include "store/store_error.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::fault::Error;
using testing::fault::Injection;
using testing::fault::Op;

class FaultTest : public testing::Site {
 protected:
  void SetUp() override {
    testing::fault::install();  // before this test's first connection
    Site::SetUp();
    dbOpen("", "test");
  }
  void TearDown() override {
    testing::fault::reset();
    Site::TearDown();
  }
  int count(const std::string& table) { return std::stoi(sql("SELECT count(*) FROM " + table)); }
  bool logged(const std::string& part) {
    for (const std::string& line : log_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// A commit that cannot be written (the write-ahead log's disk is full, or the
// log cannot be synced) adds nothing, and the append says so.
TEST_F(FaultTest, AppendsWhoseCommitFailsAnswerZero) {
  struct Case { Op op; Error error; };
  for (const Case& k : {Case{Op::kWrite, Error::kFull}, Case{Op::kWrite, Error::kIoError},
                        Case{Op::kSync, Error::kIoError}}) {
    SCOPED_TRACE(static_cast<int>(k.op) * 10 + static_cast<int>(k.error));
    ASSERT_EQ(dbGroupOpen(), 1);
    int before = count(u8"グループ一覧");
    {
      Injection full(k.op, 1, k.error, "ziriz.d-wal", true);
      int answered = 0;
      for (int i = 0; i < 20; ++i) answered += dbGroupAppend(("g" + std::to_string(before + i)).c_str(), i);
      EXPECT_EQ(answered, 0);
      EXPECT_GT(testing::fault::failures(), 0);
    }
    EXPECT_EQ(count(u8"グループ一覧"), before);
    EXPECT_TRUE(logged("\tGroup\t"));
    // Once the disk has room again, appends work.
    EXPECT_EQ(dbGroupAppend(("ok" + std::to_string(before)).c_str(), 1), 1);
    EXPECT_EQ(count(u8"グループ一覧"), before + 1);
    dbGroupClose();
  }
}

// A commit whose sync failed leaves its frames in the write-ahead log, which
// a later recovery would replay: they are cut at once. While they cannot be
// cut (here the log cannot be truncated), every write of the database is
// refused; once they are, writes go on and the failed change never shows.
TEST_F(FaultTest, WritesWaitForTheFramesOfAFailedCommitToBeCut) {
  namespace fault = testing::fault;
  ASSERT_EQ(dbGroupOpen(), 1);
  const int before = count(u8"グループ一覧");
  fault::inject(Op::kSync, 1, Error::kIoError, "ziriz.d-wal", true);
  fault::inject(Op::kTruncate, 1, Error::kIoError, "ziriz.d-wal", true);
  EXPECT_EQ(dbGroupAppend("lost", 1), 0);
  fault::reset();
  fault::inject(Op::kTruncate, 1, Error::kIoError, "ziriz.d-wal", true);
  const std::size_t lines = log_lines().size();
  EXPECT_EQ(dbGroupAppend("refused", 2), 0);
  EXPECT_GT(fault::failures(), 0);
  ASSERT_EQ(log_lines().size(), lines + 1);
  EXPECT_NE(log_lines().back().find("could not be cut from the write-ahead log"), std::string::npos)
      << log_lines().back();
  fault::reset();
  EXPECT_EQ(dbGroupAppend("kept", 3), 1);
  dbGroupClose();
  EXPECT_EQ(count(u8"グループ一覧"), before + 1);
  EXPECT_EQ(sql(u8"SELECT group_concat(グループ名) FROM グループ一覧"), "kept");
}

// A row copied under its id outside a unit commits at its own end: when that
// commit's sync fails, its frames are cut from the log at once, as for any
// other write (a process killed next would otherwise find the row back).
TEST_F(FaultTest, ARowCopiedUnderItsIdWhoseCommitFailsIsCutFromTheLog) {
  namespace fault = testing::fault;
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("kept", 1), 1);
  const std::string log = data() + "ziriz.d-wal";
  long long before = -1;
  ASSERT_TRUE(platform::file_identity(log, &before));
  const store::TableDef& t = store::table_def(u8"グループ一覧", store::DatabaseKind::kShared);
  std::vector<store::Value> row(t.columns.size());
  std::vector<bool> set(t.columns.size(), false);
  const auto name = static_cast<std::size_t>(t.column_index(u8"グループ名"));
  row[name] = store::text_value("copied");
  set[name] = true;
  store::Connection& db = store_engine().connect(store::DatabaseName::shared());
  fault::inject(Op::kSync, 1, Error::kIoError, "ziriz.d-wal");
  EXPECT_THROW(db.insert_row_with_id(t, 40, row, set), store::StoreError);
  fault::reset();
  long long after = -1;
  ASSERT_TRUE(platform::file_identity(log, &after));
  EXPECT_EQ(after, before);  // the failed commit's frames are gone from the log
  dbGroupClose();
  EXPECT_EQ(sql(u8"SELECT group_concat(グループ名) FROM グループ一覧"), "kept");
}

// The cut of a failed commit's frames leaves another process's snapshot as
// it was: that process holds a read transaction over a commit of its own in
// the log while the writer's commit fails and the writer dies; then it dies
// too, without closing. The next open recovers the log: the other process's
// commit is there, the failed one is not.
TEST_F(FaultTest, TheCutOfAFailedCommitKeepsAnotherProcesssSnapshot) {
  namespace fault = testing::fault;
  ASSERT_EQ(dbGroupOpen(), 1);
  ASSERT_EQ(dbGroupAppend("kept", 1), 1);
  dbClose();  // the children alone have the database open
  const std::string file = data() + "ziriz.d";
  const std::string groups = u8"SELECT count(*) FROM グループ一覧";
  int to_reader[2], from_reader[2];
  ASSERT_EQ(::pipe(to_reader), 0);
  ASSERT_EQ(::pipe(from_reader), 0);
  pid_t reader = ::fork();
  if (reader == 0) {
    sqlite3* db = nullptr;
    auto count_groups = [&] {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, groups.c_str(), -1, &stmt, nullptr);
      int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
      sqlite3_finalize(stmt);
      return static_cast<char>(n);
    };
    char seen[3] = {-1, -1, -1};
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, u8"INSERT INTO グループ一覧 (グループ名, レベル) VALUES ('mine', 2)", nullptr, nullptr,
                     nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
      seen[0] = count_groups();  // the snapshot: its last frame is this process's commit
      char go = 0;
      (void)!::write(from_reader[1], "r", 1);
      (void)!::read(to_reader[0], &go, 1);
      seen[1] = count_groups();  // the same snapshot, after the writer's cut
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      seen[2] = count_groups();
    }
    (void)!::write(from_reader[1], seen, sizeof seen);
    ::_exit(0);  // no close
  }
  char ready = 0;
  ASSERT_EQ(::read(from_reader[0], &ready, 1), 1);
  pid_t writer = ::fork();
  if (writer == 0) {
    dbOpen("", "test");
    dbGroupOpen();
    fault::inject(Op::kSync, 1, Error::kIoError, "ziriz.d-wal", true);
    int answer = dbGroupAppend("lost", 3);
    ::_exit(answer == 0 && fault::failures() > 0 ? 0 : 1);  // no dbClose
  }
  int status = -1;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's append did not fail on its sync";
  ASSERT_EQ(::write(to_reader[1], "g", 1), 1);
  char seen[3] = {0, 0, 0};
  ASSERT_EQ(::read(from_reader[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[1], 2);
  EXPECT_EQ(seen[2], 2);
  for (int fd : {to_reader[0], to_reader[1], from_reader[0], from_reader[1]}) ::close(fd);
  // Nobody has the database open: this open recovers it from its files.
  EXPECT_EQ(sql(u8"SELECT group_concat(グループ名) FROM (SELECT グループ名 FROM グループ一覧 ORDER BY 1)"), "kept,mine");
  dbOpen("", "test");
  ASSERT_EQ(dbGroupOpen(), 1);
  EXPECT_EQ(dbGroupAppend("next", 4), 1);
  EXPECT_EQ(count(u8"グループ一覧"), 3);
}

TEST_F(FaultTest, UpdatesAndAppendsOnAFullDiskAnswerZero) {
  ASSERT_EQ(dbSystemOpen(), 1);
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  DB_SYSTEM system{};
  std::strcpy(system.pop3Server, "pop.example.jp");
  {
    Injection full(Op::kWrite, 1, Error::kFull, "ziriz.d-wal", true);
    EXPECT_EQ(dbSystemUpdate(&system), 0);
    EXPECT_EQ(dbUserAppend("taro", "t", nullptr, 0, 1), 0);
  }
  EXPECT_EQ(count(u8"システム"), 0);
  EXPECT_EQ(count(u8"ユーザー情報"), 0);
  // The cursor keeps no row that the failed commit took back: the next
  // update adds the row.
  EXPECT_EQ(dbSystemUpdate(&system), 1);
  EXPECT_EQ(count(u8"システム"), 1);
  DB_SYSTEM back{};
  ASSERT_EQ(dbSystemOpen(), 1);
  EXPECT_EQ(dbSystemGet(&back), 1);
  EXPECT_STREQ(back.pop3Server, "pop.example.jp");
}

}  // namespace
}  // namespace ziriz
