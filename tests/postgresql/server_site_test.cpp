// Sites of both engines through the C interface, in one process: the same
// Shift-JIS texts stored, read back and listed in the same order, and the
// ErrorLog of a server site that cannot be reached.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cp932_characters.h"
#include "frame/site.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "site_fixture.h"
#include "users/password_scrambler.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr std::size_t kLongestLine = 1024;

// The throw-away server of the run; false when it did not start.
bool server_started() { return platform::is_file(std::string(ZIRIZ_PG_DIR) + "/pgpass"); }

// A provisioned site of `store` in `folder` (ending in '/'), the library
// pointed at it; `lines` replaces the engine's ziriz.conf lines when given.
bool make_site(const std::string& folder, const std::string& store, const std::string* lines = nullptr) {
  setenv("ZIRIZ_TEST_STORE", store.c_str(), 1);
  setenv("ZIRIZ_TEST_PG_DIR", ZIRIZ_PG_DIR, 1);
  std::string conf = lines != nullptr ? *lines : testing::test_store_lines();
  if (store != "sqlite" && conf.empty()) return false;
  conf += "PasswordScrambleKey=0123456789abcdefghij\n";
  if (!platform::make_folder(folder + "data") || !platform::make_folder(folder + "Log") ||
      !platform::replace_file(folder + "ziriz.conf", conf, 0600)) return false;
  if (lines == nullptr && !provision_site(folder).empty()) return false;
  platform::set_library_folder(folder);
  forget_password_key();
  return true;
}

void leave_site() {
  dbClose();
  close_store();
  testing::drop_test_database();
  setenv("ZIRIZ_TEST_STORE", "sqlite", 1);
}

std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(platform::read_file(file).value_or(""));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Listed {
  std::string name, reading;
  bool operator==(const Listed&) const = default;
};

class ServerSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_started())
      GTEST_SKIP() << "the throw-away PostgreSQL server did not start (see the test postgresql_server_start)";
  }
  void TearDown() override { leave_site(); }
};

// Users whose readings are every double-byte character (in runs of 48), and
// single characters whose trail byte is a backslash, a bar or an ASCII
// letter beside ASCII letters of both cases: each reading read back byte for
// byte, and the listing (in the order of the readings) the same on both
// engines for the same rows added in the same order.
TEST_F(ServerSiteTest, EveryDoubleByteCharacterIsStoredReadAndListedAsOnASqliteSite) {
  std::vector<std::string> readings;
  std::string run;
  for (const std::string& c : double_byte_characters()) {
    run += c;
    if (run.size() == 96) {
      readings.push_back(run);
      run.clear();
    }
  }
  if (!run.empty()) readings.push_back(run);
  std::vector<std::string> singles;
  for (const std::string& c : double_byte_characters()) {
    const unsigned char trail = static_cast<unsigned char>(c[1]);
    if (trail == 0x5C || trail == 0x7C || (trail >= 'A' && trail <= 'Z') || (trail >= 'a' && trail <= 'z'))
      singles.push_back(c);
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    singles.push_back(std::string(1, c));
    singles.push_back(std::string(1, static_cast<char>(c - 'A' + 'a')));
    singles.push_back("\x83" + std::string(1, c) + "x");
    singles.push_back("\x83\x5C" + std::string(1, c));
  }
  std::shuffle(singles.begin(), singles.end(), std::mt19937(11));
  readings.insert(readings.end(), singles.begin(), singles.end());

  std::map<std::string, std::vector<Listed>> listings;
  for (const std::string store : {"sqlite", "postgresql"}) {
    SCOPED_TRACE(store);
    testing::TempFolder folder;
    ASSERT_TRUE(make_site(folder.path(), store));
    ASSERT_EQ(dbOpen("admin", "bytes"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    for (std::size_t i = 0; i < readings.size(); ++i)
      ASSERT_EQ(dbUserAppend(("u" + std::to_string(i)).c_str(), readings[i].c_str(), "", 0, 1), 1) << i;
    dbUserClose();
    dbClose();
    close_store();
    // Read back in a request of its own.
    ASSERT_EQ(dbOpen("admin", "bytes"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    static DB_USER user;
    std::vector<Listed>& listed = listings[store];
    while (dbUserGet(&user, 1) == 1) listed.push_back({user.name, user.reading});
    dbUserClose();
    ASSERT_EQ(listed.size(), readings.size());
    for (const Listed& l : listed) {
      const std::size_t i = std::stoul(l.name.substr(1));
      ASSERT_LT(i, readings.size());
      EXPECT_EQ(l.reading, readings[i]) << "user " << l.name;
    }
    leave_site();
  }
  const std::vector<Listed>& lite = listings["sqlite"];
  const std::vector<Listed>& pg = listings["postgresql"];
  ASSERT_EQ(pg.size(), lite.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lite.size(); ++i)
    if (!(pg[i] == lite[i]) && differing++ < 10)
      ADD_FAILURE() << "position " << i << ": sqlite " << lite[i].name << ", postgresql " << pg[i].name;
  EXPECT_EQ(differing, 0u);
}

// A server site that cannot be reached: every call answers 0 with ErrorLog
// lines that name the server and hold no password, each one line and bounded.
TEST_F(ServerSiteTest, AnUnreachableServerIsLoggedWithItsHostAndNoSecret) {
  const std::string dir = ZIRIZ_PG_DIR;
  const std::string real_password = [&] {
    std::string text = platform::read_file(dir + "/pgpass").value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind(':') + 1);
  }();
  ASSERT_FALSE(real_password.empty());
  testing::TempFolder spare;
  const std::string wrong_pgpass = spare.path() + "pgpass";
  ASSERT_TRUE(platform::replace_file(wrong_pgpass, "*:*:*:*:wr0ngpassw0rd\n", 0600));
  std::string db_line;
  {
    setenv("ZIRIZ_TEST_STORE", "postgresql", 1);
    setenv("ZIRIZ_TEST_PG_DIR", ZIRIZ_PG_DIR, 1);
    db_line = testing::test_store_lines();  // an office database of its own
    ASSERT_FALSE(db_line.empty());
  }
  const std::string connection = db_line.substr(db_line.find("StoreConnection=") + 16);
  const std::string good_pgpass = dir + "/pgpass";
  struct Case {
    const char* what;
    std::string lines;
    std::string pgpass;
    bool names_server = true;  // a line names the server (else: refused before any connection)
  };
  // Straight to the server: the pooler holds the login of a database the
  // server refuses while it tries again.
  const std::string server = "host=" + dir + "/run port=5432 user=ziriz connect_timeout=3";
  const std::vector<Case> cases = {
      {"a wrong password", db_line, wrong_pgpass},
      {"an unreachable host", "Store=postgresql\nStoreConnection=host=/nonexistent/run port=6432 dbname=x user=ziriz "
                              "connect_timeout=2\n", good_pgpass},
      {"a database that is not there", "Store=postgresql\nStoreConnection=" + server + " dbname=nosuchoffice\n",
       good_pgpass},
      {"a role the server refuses", "Store=postgresql\nStoreConnection=" + server + " dbname=postgres user=nobody\n",
       good_pgpass},
      {"a password in the connection string",
       "Store=postgresql\nStoreConnection=" + connection.substr(0, connection.size() - 1) + " password=" + real_password +
           "\n",
       good_pgpass, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    setenv("PGPASSFILE", c.pgpass.c_str(), 1);
    ASSERT_TRUE(make_site(folder.path(), "postgresql", &c.lines));
    EXPECT_EQ(dbUserOpen(nullptr, nullptr, "*"), 0);
    EXPECT_EQ(dbUserAppend("taro", "ﾀﾛｳ", "", 0, 1), 0);
    EXPECT_EQ(dbMemoOpen("taro", 0), 0);
    EXPECT_EQ(set_user_info("taro", "k", "v"), 0);
    dbClose();
    close_store();
    const std::vector<std::string> lines = lines_of(folder.path() + "Log/Error.log");
    EXPECT_FALSE(lines.empty());
    bool named = false;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("wr0ngpassw0rd"), std::string::npos) << line;
      EXPECT_EQ(line.find(real_password), std::string::npos) << line;
      EXPECT_LE(line.size(), kLongestLine) << line;
      named = named || line.find("host=") != std::string::npos;
    }
    EXPECT_EQ(named, c.names_server) << "a line names the server";
    if (::testing::Test::HasFailure())
      for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  }
  setenv("PGPASSFILE", good_pgpass.c_str(), 1);
}


// The site's own database through its connection string, outside the
// library: the first column of the first row of `sql`'s answer ("" for none,
// "error: ..." for a failure).
std::string on_site_database(const std::string& folder, const std::string& sql) {
  const std::string conf = platform::read_file(folder + "ziriz.conf").value_or("");
  const std::size_t at = conf.find("StoreConnection=");
  if (at == std::string::npos) return "error: no connection";
  const std::string connection = conf.substr(at + 16, conf.find('\n', at) - at - 16);
  PGconn* conn = PQconnectdb(connection.c_str());
  std::string out;
  if (PQstatus(conn) != CONNECTION_OK) {
    out = std::string("error: ") + PQerrorMessage(conn);
  } else {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
      out = PQgetvalue(r, 0, 0);
    else if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
      out = std::string("error: ") + PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  return out;
}

// A schedule booked with its facility runs as a function of the office
// database that the first booking makes; one dropped is made again by the
// next booking; where the server refuses to make it (the test's role may
// make anything: an event trigger refuses) the booking runs as a statement
// of its own. The answers are the same every way.
TEST_F(ServerSiteTest, ABookingMakesItsServerFunctionOrGoesOnWithoutOne) {
  testing::TempFolder folder;
  ASSERT_TRUE(make_site(folder.path(), "postgresql"));
  ASSERT_EQ(dbOpen("admin", "booking"), 1);
  ASSERT_EQ(dbRoomListOpen(), 1);
  ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
  dbRoomListClose();
  auto book = [](int hour) {
    DB_SCHEDULE s{};
    std::strcpy(s.subject, "定例");
    std::strcpy(s.owner, "taro");
    std::strcpy(s.facility, "会議室A");
    s.start = testing::at(2031, 3, 4, hour, 0);
    s.end = testing::at(2031, 3, 4, hour, 45);
    int32_t link = 0;
    EXPECT_EQ(dbSchaduleOpenID(0), 1);
    EXPECT_GT(dbSchaduleAppend(&s, &link), 0) << hour;
    dbSchaduleClose();
    return link;
  };
  const std::string count = "SELECT count(*) FROM pg_proc WHERE proname LIKE 'reserved_add_%'";
  const std::string drop =
      "DO $$DECLARE f regprocedure; BEGIN FOR f IN SELECT oid::regprocedure FROM pg_proc WHERE proname LIKE "
      "'reserved_add_%' LOOP EXECUTE 'DROP FUNCTION ' || f; END LOOP; END$$";
  EXPECT_GT(book(10), 0);
  EXPECT_EQ(on_site_database(folder.path(), count), "1");
  EXPECT_EQ(book(10), -1);  // taken
  ASSERT_EQ(on_site_database(folder.path(), drop), "");
  EXPECT_EQ(book(10), -1);
  EXPECT_GT(book(11), 0);
  EXPECT_EQ(on_site_database(folder.path(), count), "1");
  ASSERT_EQ(on_site_database(folder.path(),
                             drop + "; CREATE FUNCTION refuse_functions() RETURNS event_trigger LANGUAGE plpgsql AS "
                                    "$$BEGIN RAISE EXCEPTION 'no new functions'; END$$; CREATE EVENT TRIGGER "
                                    "refuse_functions ON ddl_command_start WHEN TAG IN ('CREATE FUNCTION') "
                                    "EXECUTE FUNCTION refuse_functions()"),
            "");
  EXPECT_EQ(book(11), -1);
  EXPECT_GT(book(12), 0);
  EXPECT_EQ(book(12), -1);
  EXPECT_EQ(on_site_database(folder.path(), count), "0");
  dbClose();
  EXPECT_TRUE(lines_of(folder.path() + "Log/Error.log").empty());
}

// A booking whose statement the server refuses, or whose commit fails,
// answers 0 with its line and stores neither the schedule nor the
// reservation; the next one goes through.
TEST_F(ServerSiteTest, ABookingWhoseStatementOrCommitFailsStoresNothing) {
  testing::TempFolder folder;
  ASSERT_TRUE(make_site(folder.path(), "postgresql"));
  ASSERT_EQ(dbOpen("admin", "booking"), 1);
  ASSERT_EQ(dbRoomListOpen(), 1);
  ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
  dbRoomListClose();
  auto book = [](int hour, int32_t& link) {
    DB_SCHEDULE s{};
    std::strcpy(s.subject, "定例");
    std::strcpy(s.owner, "taro");
    std::strcpy(s.facility, "会議室A");
    s.start = testing::at(2031, 3, 4, hour, 0);
    s.end = testing::at(2031, 3, 4, hour, 45);
    link = 77;
    EXPECT_EQ(dbSchaduleOpenID(0), 1);
    const int id = dbSchaduleAppend(&s, &link);
    dbSchaduleClose();
    return id;
  };
  const std::string rows = u8"SELECT (SELECT count(*) FROM shared.\"スケジュール\") || ' ' || "
                           u8"(SELECT count(*) FROM shared.\"設備予約\")";
  const std::string refuse =
      "CREATE FUNCTION refuse_rows() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'refused'; END$$; ";
  const struct {
    const char* what;
    std::string make, drop;
  } cases[] = {
      {"the statement refused",
       refuse + u8"CREATE TRIGGER refuse BEFORE INSERT ON shared.\"スケジュール\" FOR EACH ROW EXECUTE FUNCTION refuse_rows()",
       u8"DROP TRIGGER refuse ON shared.\"スケジュール\"; DROP FUNCTION refuse_rows()"},
      {"the commit failed",
       refuse + u8"CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON shared.\"スケジュール\" DEFERRABLE INITIALLY "
                u8"DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_rows()",
       u8"DROP TRIGGER refuse ON shared.\"スケジュール\"; DROP FUNCTION refuse_rows()"},
  };
  int32_t link = 0;
  ASSERT_GT(book(9, link), 0);
  ASSERT_GT(link, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = on_site_database(folder.path(), rows);
    ASSERT_EQ(on_site_database(folder.path(), c.make), "");
    EXPECT_EQ(book(10, link), 0);
    EXPECT_EQ(link, 77);  // the caller's link is left alone
    EXPECT_EQ(on_site_database(folder.path(), rows), before);
    ASSERT_EQ(on_site_database(folder.path(), c.drop), "");
  }
  EXPECT_GT(book(10, link), 0);
  EXPECT_GT(link, 0);
  dbClose();
  const std::vector<std::string> lines = lines_of(folder.path() + "Log/Error.log");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("Update Error:"), std::string::npos) << line;
    EXPECT_LE(line.size(), kLongestLine);
  }
}

}  // namespace
}  // namespace ziriz
