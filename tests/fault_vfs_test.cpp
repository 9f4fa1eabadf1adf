// The fault layer itself, on a raw SQLite connection: each chosen call fails
// as asked, only that one (or, repeating, every later one), and everything
// passes through untouched without a rule.
#include <sqlite3.h>

#include <string>

#include "fault_vfs.h"
#include "site_fixture.h"

namespace ziriz {
namespace {

using testing::fault::Error;
using testing::fault::Op;

// Each test gets its own folder with a WAL database that holds an empty table t. Tests open
// further connections through open(), which leaves the result of the open in rc_.
class FaultLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::fault::install();
    path_ = folder_.path() + "t.db";
    sqlite3* db = open();
    // WAL mode is stored in the database file, so the connections that the tests open later use it
    // too.
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "CREATE TABLE t (x)");
    sqlite3_close(db);
  }
  // The rules are process-wide and would otherwise reach into the next test.
  void TearDown() override { testing::fault::reset(); }
  sqlite3* open() {
    sqlite3* db = nullptr;
    rc_ = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Without this SQLite would report plain SQLITE_IOERR, and the cases could not tell a failed
    // write from a failed sync.
    sqlite3_extended_result_codes(db, 1);
    return db;
  }
  static int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  testing::TempFolder folder_;
  std::string path_;
  int rc_ = SQLITE_OK;
};

TEST_F(FaultLayerTest, EachChosenCallFailsWithItsCode) {
  struct Case {
    Op op;
    Error error;
    const char* path_part;
    const char* sql;
    int code;  // extended result code of the statement (or of the open)
  };
  // A path part of "t.db" also matches "t.db-wal", while "-wal" matches the log alone. A null sql
  // marks the case in which the open itself has to fail.
  const Case cases[] = {
      {Op::kOpen, Error::kIoError, "t.db", nullptr, SQLITE_CANTOPEN},
      {Op::kWrite, Error::kFull, "-wal", "INSERT INTO t VALUES (1)", SQLITE_FULL},
      {Op::kWrite, Error::kIoError, "-wal", "INSERT INTO t VALUES (1)", SQLITE_IOERR_WRITE},
      {Op::kSync, Error::kIoError, "-wal", "INSERT INTO t VALUES (1)", SQLITE_IOERR_FSYNC},
      {Op::kLock, Error::kBusy, "t.db", "INSERT INTO t VALUES (1)", SQLITE_BUSY},
      {Op::kRead, Error::kIoError, "t.db", "SELECT * FROM t", SQLITE_IOERR_READ},
      {Op::kShmMap, Error::kIoError, "t.db", "SELECT * FROM t", SQLITE_IOERR_SHMMAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + "/" + std::to_string(static_cast<int>(c.error)));
    testing::fault::reset();
    if (c.sql == nullptr) testing::fault::inject(c.op, 1, c.error, c.path_part);
    sqlite3* db = open();
    // Injected after the open, so that the calls made while opening cannot use up the one-shot
    // rule before the statement runs.
    if (c.sql != nullptr) testing::fault::inject(c.op, 1, c.error, c.path_part);
    int rc = c.sql == nullptr ? rc_ : exec(db, c.sql);
    EXPECT_EQ(rc, c.code) << sqlite3_errmsg(db);
    EXPECT_EQ(testing::fault::failures(), 1);
    // Only the chosen call: the statement works when run again.
    if (c.sql != nullptr) {
      EXPECT_EQ(exec(db, c.sql), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // Needed after a failed open too: sqlite3_open_v2 normally hands back a handle even then.
    sqlite3_close(db);
  }
}

TEST_F(FaultLayerTest, CountsRepeatsAndPathsAreHonoured) {
  sqlite3* db = open();
  testing::fault::inject(Op::kWrite, 2, Error::kFull, "no-such-file", true);
  EXPECT_EQ(exec(db, "INSERT INTO t VALUES (1)"), SQLITE_OK);  // another file's rule
  // calls() counts writes on every file, so it is above 0 although the rule matched none of them.
  EXPECT_GT(testing::fault::calls(Op::kWrite), 0);
  testing::fault::reset();
  testing::fault::inject(Op::kWrite, 1, Error::kFull, "-wal", true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exec(db, "INSERT INTO t VALUES (2)"), SQLITE_FULL);
  // At least 3 and not exactly 3, since one statement may try more than one write.
  EXPECT_GE(testing::fault::failures(), 3);
  testing::fault::reset();
  EXPECT_EQ(exec(db, "INSERT INTO t VALUES (3)"), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(x) FROM t", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The missing 2 shows that the three failed inserts left no row behind. The text belongs to the
  // statement, so it is compared before the finalize.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "1,3");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
}  // namespace ziriz
