// The PostgreSQL engine at the store's interface, against the throw-away
// server of the run: each test gets a database of its own.
#include <dlfcn.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sstream>
#include <thread>

#include "cp932_characters.h"
#include "platform/files.h"
#include "store/collation.h"
#include "store/cursor.h"
#include "store/postgresql/module.h"
#include "store/owner_store.h"
#include "store/predicate.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"

namespace ziriz::store {
namespace {

// The server of the run, as `pg_server.sh env` tells it; empty strings
// when it did not start.
struct Server {
  std::string pooler, direct;
};

const Server& server() {
  static const Server found = [] {
    Server s;
    std::string command = std::string("'") + ZIRIZ_PG_SCRIPT + "' env '" + ZIRIZ_PG_DIR + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return s;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr) {
      std::string text = line;
      auto value = [&](const std::string& name) -> std::string {
        std::string prefix = "export " + name + "='";
        if (text.rfind(prefix, 0) != 0) return {};
        std::string rest = text.substr(prefix.size());
        return rest.substr(0, rest.rfind('\''));
      };
      if (auto v = value("ZIRIZ_PG_CONNECTION"); !v.empty()) s.pooler = v;
      if (auto v = value("ZIRIZ_PG_SERVER"); !v.empty()) s.direct = v;
      if (auto v = value("PGPASSFILE"); !v.empty()) setenv("PGPASSFILE", v.c_str(), 1);
    }
    pclose(out);
    return s;
  }();
  return found;
}

// Runs SQL on the server, outside the engine; false when it fails.
bool admin(const std::string& sql, std::string* error = nullptr) {
  PGconn* conn = PQconnectdb((server().direct + " dbname=postgres").c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(conn, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok && error != nullptr) *error = PQresultErrorMessage(r);
    PQclear(r);
  } else if (error != nullptr) {
    *error = PQerrorMessage(conn);
  }
  PQfinish(conn);
  return ok;
}

using SetLockTimeout = void (*)(int);

class PostgresqlEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server().pooler.empty())
      GTEST_SKIP() << "the throw-away PostgreSQL server did not start (see the test postgresql_server_start)";
    set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    database_ = "t" + std::to_string(getpid()) + "_" + std::to_string(std::hash<std::string>{}(info->name()) % 100000);
    std::string error;
    ASSERT_TRUE(admin("CREATE DATABASE " + database_, &error)) << error;
  }
  void TearDown() override {
    engines_.clear();
    if (!database_.empty()) admin("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }

  std::string connection() const { return server().pooler + " dbname=" + database_; }

  // A new engine (its own session) for the test's database.
  Engine& engine(const std::string& connection_string = {}) {
    EngineSettings settings;
    settings.engine = "postgresql";
    settings.connection = connection_string.empty() ? connection() : connection_string;
    std::string why;
    std::unique_ptr<Engine> made = load_postgresql_engine(settings, why);
    if (!made) throw StoreError(kStoreFailure, why);
    engines_.push_back(std::move(made));
    return *engines_.back();
  }

  // An office with the shared database and the template.
  Engine& office() {
    Engine& e = engine();
    e.create(DatabaseName::shared(), nullptr);
    e.create(DatabaseName::personal_template(), nullptr);
    return e;
  }

  static void set_lock_timeout(int ms) {
    void* module = dlopen(ZIRIZ_POSTGRESQL_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto set = reinterpret_cast<SetLockTimeout>(dlsym(module, "ziriz_postgresql_set_lock_timeout_for_testing"));
    ASSERT_NE(set, nullptr);
    set(ms);
  }

  std::string database_;
  std::vector<std::unique_ptr<Engine>> engines_;
};

const TableDef& groups() { return table_def(u8"グループ一覧", DatabaseKind::kShared); }
const TableDef& folders() { return table_def(u8"メールトレイ一覧", DatabaseKind::kPersonal); }

int column(const TableDef& t, const char* name) {
  int c = t.column_index(name);
  EXPECT_GE(c, 0) << name;
  return c;
}

// Adds a row with `name` in column `c` (no value for nullopt).
int64_t add(Connection& db, const TableDef& t, int c, std::optional<std::string> name) {
  std::vector<Value> row(t.columns.size());
  std::vector<bool> set(t.columns.size(), false);
  if (name) row[static_cast<std::size_t>(c)] = Value{*name};
  set[static_cast<std::size_t>(c)] = true;
  return db.insert_row(t, row, set);
}

std::vector<int64_t> ids_of(Connection& db, const Query& q, std::size_t page) {
  std::vector<int64_t> ids;
  std::unique_ptr<Connection::Keyset> keyset = db.open_keyset(q);
  while (keyset->next(page, ids)) {
  }
  return ids;
}

TEST_F(PostgresqlEngineTest, EachDatabaseNumbersItsRowsAndCopiesTheTemplate) {
  Engine& e = office();
  const TableDef& f = folders();
  int name = column(f, u8"フォルダー名");
  add(e.connect(DatabaseName::personal_template()), f, name, std::string("受信トレイ"));
  ASSERT_TRUE(e.ensure_personal("taro"));
  ASSERT_TRUE(e.ensure_personal("\\Board\\news"));
  EXPECT_TRUE(e.ensure_personal("TARO"));  // the same owner, as names compare
  // Each owner's table goes on from the template's numbers, on its own.
  Connection& taro = e.connect(DatabaseName::personal("taro"));
  Connection& news = e.connect(DatabaseName::personal("\\Board\\news"));
  EXPECT_EQ(add(taro, f, name, std::string("a")), 2);
  EXPECT_EQ(add(taro, f, name, std::string("b")), 3);
  EXPECT_EQ(add(news, f, name, std::string("c")), 2);
  Query q{&f, nullptr, {}};
  EXPECT_EQ(ids_of(taro, q, 16), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(ids_of(news, q, 16), (std::vector<int64_t>{1, 2}));
  std::vector<Value> row;
  ASSERT_TRUE(news.fetch_row(f, 1, row));
  EXPECT_EQ(std::get<std::string>(row[static_cast<std::size_t>(name)]), "受信トレイ");
  // A deleted highest id is never given again.
  EXPECT_TRUE(taro.delete_row(f, 3));
  EXPECT_FALSE(taro.delete_row(f, 3));
  EXPECT_EQ(add(taro, f, name, std::string("d")), 4);
  // A row added under an id raises the numbering above it; the id taken twice is refused.
  std::vector<Value> values(f.columns.size());
  std::vector<bool> set(f.columns.size(), false);
  taro.insert_row_with_id(f, 10, values, set);
  EXPECT_EQ(add(taro, f, name, std::string("e")), 11);
  try {
    taro.insert_row_with_id(f, 10, values, set);
    ADD_FAILURE() << "a second row 10 was added";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.number(), kDuplicateKey);
  }
  std::vector<std::string> owners = e.personal_owners();
  EXPECT_EQ(owners, (std::vector<std::string>{"taro", "\\Board\\news"}));
  // Removing one owner's database leaves the other's.
  e.remove(DatabaseName::personal("taro"));
  EXPECT_FALSE(e.exists(DatabaseName::personal("taro")));
  EXPECT_TRUE(e.exists(DatabaseName::personal("\\Board\\news")));
  EXPECT_EQ(ids_of(e.connect(DatabaseName::personal("\\Board\\news")), q, 16).size(), 2u);
  try {
    e.connect(DatabaseName::personal("taro"));
    ADD_FAILURE() << "a removed database was connected";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
  }
}

TEST_F(PostgresqlEngineTest, KeysetPagesFollowTheStoreOrderWithNoValuesAsSqliteSortsThem) {
  Engine& e = office();
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  Connection& db = e.connect(DatabaseName::shared());
  // Names with ties under the comparison (ASCII case) and rows without one.
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 150; ++i) {
    if (i % 7 == 0) {
      names.push_back(std::nullopt);
    } else {
      std::string n = std::string(1, static_cast<char>('a' + i % 5)) + std::to_string(i % 11);
      if (i % 2 == 0) n[0] = static_cast<char>(n[0] - 'a' + 'A');
      names.push_back(n);
    }
  }
  {
    Connection::Unit unit(db);
    for (const auto& n : names) add(db, g, name, n);
    unit.commit();
  }
  for (bool descending : {false, true}) {
    std::vector<int64_t> expected;
    for (std::size_t i = 0; i < names.size(); ++i) expected.push_back(static_cast<int64_t>(i) + 1);
    std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
      const auto& x = names[static_cast<std::size_t>(a - 1)];
      const auto& y = names[static_cast<std::size_t>(b - 1)];
      if (!x || !y) return descending ? (x && !y) : (!x && y);
      int c = compare_text(*x, *y);
      return descending ? c > 0 : c < 0;
    });
    Query q{&g, nullptr, {SortKey{name, descending}}};
    for (std::size_t page : {std::size_t{1}, std::size_t{16}, std::size_t{1000}})
      EXPECT_EQ(ids_of(db, q, page), expected) << (descending ? "descending" : "ascending") << " in pages of " << page;
  }
  // A filter on the names compares as the store does, and rows added after
  // the open never join a keyset.
  Query q{&g, equals(name, Value{std::string("A2")}), {}};
  std::unique_ptr<Connection::Keyset> keyset = db.open_keyset(q);
  std::vector<int64_t> ids;
  keyset->next(1, ids);
  add(db, g, name, std::string("a2"));
  while (keyset->next(1, ids)) {
  }
  std::vector<int64_t> expected;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] && compare_text(*names[i], "a2") == 0) expected.push_back(static_cast<int64_t>(i) + 1);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(db.matching_ids(g, *equals(name, Value{std::string("a2")})).size(), expected.size() + 1);
}

TEST_F(PostgresqlEngineTest, EveryDoubleByteCharacterRoundTripsByteExactly) {
  Engine& e = office();
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  Connection& db = e.connect(DatabaseName::shared());
  std::vector<std::string> texts;
  std::string text;
  for (const std::string& c : double_byte_characters()) {
    text += c;
    if (text.size() >= 250) {
      texts.push_back(text);
      text.clear();
    }
  }
  texts.push_back(text);
  {
    Connection::Unit unit(db);
    for (const std::string& t : texts) add(db, g, name, t);
    unit.commit();
  }
  std::vector<std::vector<Value>> rows;
  std::vector<bool> found;
  std::vector<int64_t> ids;
  for (std::size_t i = 0; i < texts.size(); ++i) ids.push_back(static_cast<int64_t>(i) + 1);
  db.fetch_rows(g, ids, rows, found);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(found[i]);
    EXPECT_EQ(std::get<std::string>(rows[i][static_cast<std::size_t>(name)]), texts[i]) << "row " << i + 1;
    // Each text is found by itself, as the store compares.
    EXPECT_EQ(db.matching_ids(g, *equals(name, Value{texts[i]})), std::vector<int64_t>{ids[i]}) << "row " << i + 1;
  }
}

TEST_F(PostgresqlEngineTest, TrailBytesSortAndCompareAsOnSqlite) {
  // Characters whose trail byte is a backslash, a bar or an ASCII letter,
  // beside single-byte letters: what a byte-wise or case-folding comparison
  // gets wrong.
  std::vector<std::string> texts;
  for (const std::string& c : double_byte_characters()) {
    unsigned char trail = static_cast<unsigned char>(c[1]);
    if (trail == 0x5C || trail == 0x7C || (trail >= 'A' && trail <= 'Z') || (trail >= 'a' && trail <= 'z'))
      texts.push_back(c);
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    texts.push_back(std::string(1, c));
    texts.push_back(std::string(1, static_cast<char>(c - 'A' + 'a')));
    texts.push_back("\x83" + std::string(1, c) + "x");
  }
  // The same rows in the same order of insertion on both engines.
  std::shuffle(texts.begin(), texts.end(), std::mt19937(7));
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");

  std::string folder = std::string(ZIRIZ_PG_DIR) + "-sqlite-" + std::to_string(getpid()) + "/";
  platform::make_folder(folder);
  std::unique_ptr<Engine> lite = sqlite::make_engine(folder, [folder](const DatabaseName&) { return folder + "ziriz.d"; });
  lite->create(DatabaseName::shared(), nullptr);
  Engine& pg = office();
  std::map<std::string, std::vector<int64_t>> orders[2];
  int side = 0;
  for (Engine* e : {lite.get(), &pg}) {
    Connection& db = e->connect(DatabaseName::shared());
    {
      Connection::Unit unit(db);
      for (const std::string& t : texts) add(db, g, name, t);
      unit.commit();
    }
    for (bool descending : {false, true})
      orders[side][descending ? "desc" : "asc"] = ids_of(db, Query{&g, nullptr, {SortKey{name, descending}}}, 64);
    orders[side]["ge"] = ids_of(db, Query{&g, compare(name, CompareOp::kGe, Value{std::string("\x83\x5C")}), {}}, 64);
    orders[side]["eq"] = ids_of(db, Query{&g, equals(name, Value{std::string("q")}), {}}, 64);
    ++side;
  }
  lite->close_all();
  for (const char* suffix : {"ziriz.d", "ziriz.d-wal", "ziriz.d-shm"}) platform::remove_file(folder + suffix);
  ::rmdir(folder.c_str());
  for (const auto& [what, ids] : orders[0]) EXPECT_EQ(orders[1][what], ids) << what;
  EXPECT_EQ(orders[1]["eq"].size(), 2u);  // "q" and "Q"
}

TEST_F(PostgresqlEngineTest, UnitsOfTwoProcessesNeverInterleave) {
  office();
  engines_.clear();
  const TableDef& version = table_def("Version", DatabaseKind::kShared);
  constexpr int kRounds = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read, then a write of what it read plus one: lost updates unless
      // every unit of the database runs alone.
      int status = 0;
      try {
        Engine& e = engine();
        Connection& db = e.connect(DatabaseName::shared());
        std::vector<bool> set(version.columns.size(), false);
        set[1] = true;
        for (int i = 0; i < kRounds; ++i) {
          Connection::Unit unit(db);
          std::vector<Value> row;
          if (!db.fetch_row(version, 1, row)) status = 2;
          row[1] = Value{std::get<int64_t>(row[1]) + 1};
          if (db.update_row(version, 1, row, set, nullptr) != Connection::UpdateResult::kUpdated) status = 3;
          unit.commit();
        }
      } catch (const StoreError& error) {
        fprintf(stderr, "child: %d %s\n", error.number(), error.description());
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<Value> row;
  ASSERT_TRUE(engine().connect(DatabaseName::shared()).fetch_row(version, 1, row));
  EXPECT_EQ(std::get<int64_t>(row[1]), 2 * kRounds);
}

TEST_F(PostgresqlEngineTest, AnUpdateOfAColumnChangedSinceItWasReadIsRefused) {
  Engine& mine = office();
  Engine& theirs = engine();
  const TableDef& g = table_def(u8"ユーザー情報", DatabaseKind::kShared);
  int name = column(g, u8"ユーザー名");
  int other = column(g, u8"外出先");
  Connection& a = mine.connect(DatabaseName::shared());
  Connection& b = theirs.connect(DatabaseName::shared());
  int64_t id = add(a, g, name, std::string("総務"));
  std::vector<Value> read;
  ASSERT_TRUE(a.fetch_row(g, id, read));
  std::vector<bool> only_name(g.columns.size(), false), only_other(g.columns.size(), false);
  only_name[static_cast<std::size_t>(name)] = true;
  only_other[static_cast<std::size_t>(other)] = true;
  // Another writer of another column never conflicts.
  std::vector<Value> theirs_row = read;
  theirs_row[static_cast<std::size_t>(other)] = Value{std::string("x")};
  ASSERT_EQ(b.update_row(g, id, theirs_row, only_other, nullptr), Connection::UpdateResult::kUpdated);
  std::vector<Value> mine_row = read;
  mine_row[static_cast<std::size_t>(name)] = Value{std::string("営業")};
  EXPECT_EQ(a.update_row(g, id, mine_row, only_name, &read), Connection::UpdateResult::kUpdated);
  // A change of the written column since the read is: 3197 for the cursor.
  theirs_row[static_cast<std::size_t>(name)] = Value{std::string("経理")};
  ASSERT_EQ(b.update_row(g, id, theirs_row, only_name, nullptr), Connection::UpdateResult::kUpdated);
  ASSERT_TRUE(a.fetch_row(g, id, read));
  mine_row[static_cast<std::size_t>(name)] = Value{std::string("人事")};
  std::vector<Value> stale = read;
  stale[static_cast<std::size_t>(name)] = Value{std::string("営業")};
  EXPECT_EQ(a.update_row(g, id, mine_row, only_name, &stale), Connection::UpdateResult::kChanged);
  EXPECT_EQ(a.update_row(g, id, mine_row, only_name, &read), Connection::UpdateResult::kUpdated);
  EXPECT_TRUE(a.delete_row(g, id));
  EXPECT_EQ(a.update_row(g, id, mine_row, only_name, &read), Connection::UpdateResult::kGone);
}

TEST_F(PostgresqlEngineTest, AUnitLockHeldElsewhereGivesLockedAfterTheTimeout) {
  Engine& holder = office();
  Engine& waiter = engine();
  set_lock_timeout(300);
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  Connection& a = holder.connect(DatabaseName::shared());
  Connection& b = waiter.connect(DatabaseName::shared());
  {
    Connection::Unit held(a);
    add(a, g, name, std::string("a"));
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (attempt == 0) {
          Connection::Unit unit(b);
          ADD_FAILURE() << "a second unit began while the first held the database";
        } else {
          add(b, g, name, std::string("b"));  // a write outside a unit waits too
          ADD_FAILURE() << "a write slipped into a unit";
        }
      } catch (const StoreError& error) {
        EXPECT_EQ(error.number(), kLocked) << error.description();
      }
    }
    // Reads never wait.
    EXPECT_TRUE(b.matching_ids(g, *constant(true)).empty());
    held.commit();
  }
  EXPECT_EQ(add(b, g, name, std::string("b")), 2);
  set_lock_timeout(10000);
}

// A failed statement aborts a PostgreSQL transaction where SQLite's goes
// on: a unit that goes on after a refused write, or after a step that
// failed, commits what else it did, as on SQLite; and a lock that a failed
// step took went with it, and is taken again by the next write.
TEST_F(PostgresqlEngineTest, AUnitGoesOnAfterARefusedWriteOrAFailedStep) {
  Engine& mine = office();
  Engine& theirs = engine();
  ASSERT_TRUE(mine.ensure_personal("taro"));
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  const TableDef& users = table_def(u8"ユーザー情報", DatabaseKind::kShared);
  int back_at = column(users, u8"戻り予定時刻");
  const TableDef& version = table_def("Version", DatabaseKind::kPersonal);
  int deletions = column(version, u8"削除数");
  Connection& shared = mine.connect(DatabaseName::shared());
  Connection& taro = mine.connect(DatabaseName::personal("taro"));
  std::vector<Value> row(g.columns.size());
  std::vector<bool> set(g.columns.size(), false);
  set[static_cast<std::size_t>(name)] = true;
  row[static_cast<std::size_t>(name)] = Value{std::string("first")};
  shared.insert_row_with_id(g, 7, row, set);
  {
    Connection::Unit unit(shared);
    add(shared, g, name, std::string("before"));
    // A taken id, and a value refused before it is sent.
    row[static_cast<std::size_t>(name)] = Value{std::string("again")};
    try {
      shared.insert_row_with_id(g, 7, row, set);
      ADD_FAILURE() << "a second row 7 was added";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.number(), kDuplicateKey);
    }
    std::vector<Value> bad(users.columns.size());
    std::vector<bool> only(users.columns.size(), false);
    bad[static_cast<std::size_t>(back_at)] = Value{std::string("not a date")};
    only[static_cast<std::size_t>(back_at)] = true;
    EXPECT_THROW(shared.insert_row(users, bad, only), StoreError);
    // A step whose statement fails on the server (the count beyond the
    // largest integer), in another database: undone, with its lock.
    {
      std::vector<Value> top(version.columns.size());
      std::vector<bool> only_count(version.columns.size(), false);
      top[static_cast<std::size_t>(deletions)] = Value{int64_t{2147483647}};
      only_count[static_cast<std::size_t>(deletions)] = true;
      std::vector<int64_t> ids = taro.matching_ids(version, *constant(true));
      ASSERT_EQ(ids.size(), 1u);
      ASSERT_EQ(taro.update_row(version, ids[0], top, only_count, nullptr), Connection::UpdateResult::kUpdated);
    }
    {
      Connection::Step step(taro);
      EXPECT_THROW(taro.add_to_first_row(version, deletions, 1), StoreError);
    }
    {
      Connection::Step step(shared);  // a step that does its part stays
      add(shared, g, name, std::string("in a step"));
      step.done();
    }
    add(shared, g, name, std::string("after"));
    // The write after the step takes taro's key again: another writer waits.
    add(taro, folders(), column(folders(), u8"フォルダー名"), std::string("kept"));
    set_lock_timeout(300);
    try {
      Connection::Unit other(theirs.connect(DatabaseName::personal("taro")));
      ADD_FAILURE() << "another unit began on taro's database while this one wrote to it";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.number(), kLocked) << error.description();
    }
    set_lock_timeout(10000);
    unit.commit();
  }
  std::vector<std::string> names;
  Connection& check = theirs.connect(DatabaseName::shared());
  for (int64_t id : check.matching_ids(g, *constant(true))) {
    std::vector<Value> values;
    ASSERT_TRUE(check.fetch_row(g, id, values));
    names.push_back(std::get<std::string>(values[static_cast<std::size_t>(name)]));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"after", "before", "first", "in a step"}));
  EXPECT_EQ(theirs.connect(DatabaseName::personal("taro"))
                .matching_ids(folders(), *equals(column(folders(), u8"フォルダー名"), Value{std::string("kept")}))
                .size(),
            1u);
}

// What a rename on the server engine asks of the library: names are owners,
// the User row is written on the engine's own connection, lines are kept.
class TestRenameHost final : public RenameHost {
 public:
  explicit TestRenameHost(Engine& engine) : engine_(engine) {}
  std::string owner_of(const std::string& name, bool) override { return name; }
  std::string moving_name() override { return "--icl--"; }
  std::optional<std::string> row_name(std::int64_t row) override {
    std::vector<Value> values;
    if (!engine_.connect(DatabaseName::shared()).fetch_row(users(), row, values)) return std::nullopt;
    return std::get<std::string>(values[static_cast<std::size_t>(name_column())]);
  }
  void set_row_name(std::int64_t row, const std::string& name) override {
    std::vector<Value> values(users().columns.size());
    std::vector<bool> set(users().columns.size(), false);
    values[static_cast<std::size_t>(name_column())] = Value{name};
    set[static_cast<std::size_t>(name_column())] = true;
    engine_.connect(DatabaseName::shared()).update_row(users(), row, values, set, nullptr);
  }
  int patience_ms() override { return patience; }
  void report(RenameReport, const std::string& line) override { lines.push_back(line); }

  static const TableDef& users() { return table_def(u8"ユーザー情報", DatabaseKind::kShared); }
  static int name_column() { return users().column_index(u8"ユーザー名"); }
  std::vector<std::string> lines;
  int patience = 2000;

 private:
  Engine& engine_;
};

// The first value of the first row of `sql` on the test's database, straight
// to the server ("?" when it fails, "-" for no row).
std::string on_database(const std::string& database, const std::string& sql) {
  PGconn* conn = PQconnectdb((server().direct + " dbname=" + database).c_str());
  std::string value = "?";
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK) value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "-";
    PQclear(r);
  }
  PQfinish(conn);
  return value;
}

// A rename is one transaction: the User row, the owner's registry row (its
// key, and so its rows, kept: nothing is copied) and its settings change
// together. Whatever fails between those statements (the caller's part
// refusing the name, the server ending the session, the renaming process
// dying) leaves the owner whole under the old name, and nothing to finish;
// so does the settings lock held by another request.
TEST_F(PostgresqlEngineTest, ARenameIsOneTransactionThatAFailureAnywhereLeavesUndone) {
  Engine& e = office();
  const TableDef& f = folders();
  int folder = column(f, u8"フォルダー名");
  Connection& shared = e.connect(DatabaseName::shared());
  const int64_t row = add(shared, TestRenameHost::users(), TestRenameHost::name_column(), std::string("taro"));
  ASSERT_TRUE(e.ensure_personal("taro"));
  add(e.connect(DatabaseName::personal("taro")), f, folder, std::string("taro's"));
  ASSERT_TRUE(e.owners().write_settings("taro", "[x]\r\nkey=taro\r\n"));
  // What an earlier owner left under the new name is replaced by a rename.
  ASSERT_TRUE(e.ensure_personal("jiro"));
  add(e.connect(DatabaseName::personal("jiro")), f, folder, std::string("left"));
  ASSERT_TRUE(e.owners().write_settings("jiro", "[x]\r\nkey=left\r\n"));
  const std::string taro_key = on_database(database_, "SELECT id FROM ziriz.owner WHERE convert_from(name, 'UTF8') = 'taro'");

  // Looked at from an engine of its own: who holds what.
  auto state = [&] {
    Engine& look = engine();
    std::vector<Value> values;
    std::string text = look.connect(DatabaseName::shared()).fetch_row(TestRenameHost::users(), row, values)
                           ? std::get<std::string>(values[static_cast<std::size_t>(TestRenameHost::name_column())])
                           : "no row";
    for (const char* owner : {"taro", "jiro"}) {
      text += std::string(" ") + owner + ":";
      if (!look.exists(DatabaseName::personal(owner))) {
        text += "none";
        continue;
      }
      Connection& db = look.connect(DatabaseName::personal(owner));
      for (int64_t id : db.matching_ids(f, *constant(true))) {
        std::vector<Value> r;
        if (db.fetch_row(f, id, r) && std::holds_alternative<std::string>(r[static_cast<std::size_t>(folder)]))
          text += std::get<std::string>(r[static_cast<std::size_t>(folder)]) + ",";
      }
      std::optional<std::string> ini = look.owners().read_settings(owner, nullptr);
      text += ini ? ini->substr(ini->find('=') + 1, 4) : "no settings";
    }
    return text;
  };
  const std::string before = state();
  ASSERT_EQ(before, "taro taro:taro's,taro jiro:left,left");

  enum class Fault { kRefused, kSessionEnded, kProcessDied, kSettingsHeld, kNone };
  for (Fault fault : {Fault::kProcessDied, Fault::kRefused, Fault::kSessionEnded, Fault::kSettingsHeld, Fault::kNone}) {
    SCOPED_TRACE(static_cast<int>(fault));
    TestRenameHost host(e);
    std::unique_ptr<SiteLock> held;
    if (fault == Fault::kSettingsHeld) {
      held = engine().owners().lock_settings(0);
      ASSERT_TRUE(held->held());
      host.patience = 200;
    }
    RenameOfRow of_row;
    of_row.find = [&]() -> std::optional<OwnerRenaming> { return OwnerRenaming{"taro", "jiro", false, row}; };
    // Called after the registry and the settings rows changed.
    of_row.name_row = [&](const std::string& name) {
      host.set_row_name(row, name);
      switch (fault) {
        case Fault::kRefused: return false;
        case Fault::kSessionEnded:
          on_database("postgres", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                                      database_ + "' AND pid <> pg_backend_pid()");
          return true;
        case Fault::kProcessDied: _exit(0);
        case Fault::kSettingsHeld:
        case Fault::kNone: return true;
      }
      return true;
    };
    if (fault == Fault::kProcessDied) {
      pid_t child = fork();
      if (child == 0) {
        Engine& own = engine();
        TestRenameHost child_host(own);
        of_row.name_row = [&](const std::string& name) -> bool {
          child_host.set_row_name(row, name);
          _exit(0);
        };
        own.rename_owner(of_row, child_host);
        for (const std::string& line : child_host.lines) std::fprintf(stderr, "%s\n", line.c_str());
        _exit(1);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rename did not reach the row";
      // The settings lease of the dead process lapses in its time: here at once.
      ASSERT_EQ(on_database(database_, "WITH gone AS (DELETE FROM ziriz.site_lock RETURNING 1) SELECT count(*) FROM gone"), "1");
    } else {
      EXPECT_EQ(e.rename_owner(of_row, host), fault == Fault::kNone);
      if (fault == Fault::kSessionEnded || fault == Fault::kSettingsHeld) EXPECT_FALSE(host.lines.empty());
      held.reset();
    }
    TestRenameHost look_host(e);
    EXPECT_EQ(e.finish_interrupted_rename(look_host, 0), RenameRecovery::kNone);
    if (fault != Fault::kNone) {
      EXPECT_EQ(state(), before);
      continue;
    }
    EXPECT_EQ(state(), "jiro taro:none jiro:taro's,taro");
    // The same key: the rows stayed where they were.
    EXPECT_EQ(on_database(database_, "SELECT id FROM ziriz.owner WHERE convert_from(name, 'UTF8') = 'jiro'"), taro_key);
    // This process's connection to the owner follows the new name.
    EXPECT_EQ(e.connect(DatabaseName::personal("jiro")).matching_ids(f, *constant(true)).size(), 1u);
    EXPECT_FALSE(e.exists(DatabaseName::personal("taro")));
  }
}

TEST_F(PostgresqlEngineTest, ASiteLockOfAKilledProcessIsTakenOverAndALiveHoldersIsNot) {
  office();
  engines_.clear();
  // A process killed while it holds the rename lock.
  pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    std::unique_ptr<SiteLock> lock = engine().owners().lock_renames(1000);
    if (!lock->held()) _exit(2);
    ::raise(SIGKILL);
  }
  int status = 0;
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  Engine& e = engine();
  EXPECT_TRUE(e.owners().lock_renames(0)->held()) << "the lock of a process that is gone stayed";
  // A live process keeps what it holds until it lets go.
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  pid_t live = fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    close(go[1]);
    std::unique_ptr<SiteLock> lock = engine().owners().lock_renames(1000);
    char c = lock->held() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(e.owners().lock_renames(100)->held());
  close(go[1]);
  waitpid(live, &status, 0);
  EXPECT_TRUE(e.owners().lock_renames(1000)->held());
  for (int fd : {go[0], ready[0], ready[1]}) close(fd);
  // A holder on another host keeps its lease until it lapses.
  PGconn* conn = PQconnectdb((server().direct + " dbname=" + database_).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  PGresult* r = PQexec(conn, "UPDATE ziriz.site_lock SET holder = 'elsewhere:1:0', until = now() + interval '60 seconds' "
                             "WHERE name = 'renames'; INSERT INTO ziriz.site_lock (name, holder, until) SELECT 'renames', "
                             "'elsewhere:1:0', now() + interval '60 seconds' WHERE NOT EXISTS (SELECT 1 FROM "
                             "ziriz.site_lock WHERE name = 'renames')");
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  EXPECT_FALSE(e.owners().lock_renames(100)->held());
}

TEST_F(PostgresqlEngineTest, ConnectionFailuresNameTheServerAndNoSecret) {
  // A password in the site's connection string is refused, without its value.
  EngineSettings settings;
  settings.engine = "postgresql";
  settings.connection = connection() + " password=s3cr3tvalue";
  std::string why;
  EXPECT_EQ(load_postgresql_engine(settings, why), nullptr);
  EXPECT_NE(why.find("pgpass"), std::string::npos) << why;
  EXPECT_EQ(why.find("s3cr3tvalue"), std::string::npos) << why;
  // A wrong password (from a pgpass file) and a database that is not there.
  std::string pgpass = std::string(ZIRIZ_PG_DIR) + "/wrong-" + std::to_string(getpid());
  {
    std::ofstream out(pgpass);
    out << "*:*:*:*:wr0ngpassw0rd\n";
  }
  ::chmod(pgpass.c_str(), 0600);
  std::string saved = getenv("PGPASSFILE");
  struct Case {
    std::string connection;
    bool wrong_password;
  };
  for (const Case& c : {Case{connection(), true}, Case{server().pooler + " dbname=nosuchdb", false},
                        Case{"host=/nonexistent/run port=6432 dbname=x user=ziriz connect_timeout=2", false}}) {
    setenv("PGPASSFILE", c.wrong_password ? pgpass.c_str() : saved.c_str(), 1);
    try {
      engine(c.connection).connect(DatabaseName::shared());
      ADD_FAILURE() << c.connection << " connected";
    } catch (const StoreError& error) {
      std::string text = error.description();
      EXPECT_EQ(error.number(), kCannotOpen) << text;
      EXPECT_NE(text.find("host="), std::string::npos) << text;
      EXPECT_EQ(text.find("wr0ngpassw0rd"), std::string::npos) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
  }
  setenv("PGPASSFILE", saved.c_str(), 1);
  ::unlink(pgpass.c_str());
}

// A pooler whose server is down, as pgbouncer behaves then: it takes the
// connection, reads the startup packet and answers it with an error; or,
// `accepting`, completes the login with the settings of an earlier server
// (a writable one) and closes the connection at the first statement.
class RefusingPooler {
 public:
  RefusingPooler(const std::string& folder, bool accepting) : folder_(folder), accepting_(accepting) {
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/.s.PGSQL.6432", folder.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0)
      throw std::runtime_error("the refusing pooler cannot listen");
    thread_ = std::thread([this] {
      for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0; close(client)) {
        ++refused_;
        char length[4];
        if (recv(client, length, 4, MSG_WAITALL) != 4) continue;
        std::vector<char> rest(static_cast<std::size_t>(get_length(length)) - 4);
        if (recv(client, rest.data(), rest.size(), MSG_WAITALL) != static_cast<ssize_t>(rest.size())) continue;
        std::string reply;
        auto add = [&reply](char type, const std::string& body) {
          reply.push_back(type);
          const uint32_t n = static_cast<uint32_t>(body.size() + 4);
          for (int shift = 24; shift >= 0; shift -= 8) reply.push_back(static_cast<char>(n >> shift));
          reply += body;
        };
        auto text = [](std::initializer_list<const char*> parts) {
          std::string joined;
          for (const char* p : parts) joined += std::string(p) + '\0';
          return joined;
        };
        if (!accepting_) {
          add('E', text({"SFATAL", "VFATAL", "C08P01", "Mserver login has been failing, try again later "
                         "(server_login_retry)"}) + '\0');
        } else {
          add('R', std::string(4, '\0'));
          for (auto [name, value] : {std::pair{"server_version", "15.0"}, {"in_hot_standby", "off"},
                                     {"default_transaction_read_only", "off"}, {"client_encoding", "UTF8"},
                                     {"standard_conforming_strings", "on"}, {"integer_datetimes", "on"}})
            add('S', text({name, value}));
          add('K', std::string(8, '\1'));
          add('Z', "I");
        }
        if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) continue;
        if (accepting_) recv(client, length, 1, 0);  // the first statement: closed
      }
    });
  }
  ~RefusingPooler() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    std::filesystem::remove(folder_ + "/.s.PGSQL.6432");
  }
  int refused() const { return refused_; }

 private:
  static uint32_t get_length(const char* p) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(p[i]);
    return n < 8 ? 8 : n > 10000 ? 10000 : n;
  }
  std::string folder_;
  bool accepting_;
  int listener_ = -1;
  std::atomic<int> refused_{0};
  std::thread thread_;
};

TEST_F(PostgresqlEngineTest, APoolerWhoseServerIsDownHandsOverToTheNextServerOfTheString) {
  // A web host's poolers of a primary that is down and of the standby that
  // took over (here the run's pooler): libpq gives up at the first one's
  // login error, and takes the one that accepts the login for writable.
  char refusing_folder[] = "/tmp/ziriz-refusing.XXXXXX", accepting_folder[] = "/tmp/ziriz-accepting.XXXXXX";
  ASSERT_NE(mkdtemp(refusing_folder), nullptr);
  ASSERT_NE(mkdtemp(accepting_folder), nullptr);
  const std::string run = std::string(ZIRIZ_PG_DIR) + "/run";
  const std::string refusing = refusing_folder, accepting = accepting_folder;
  struct Case {
    std::string hosts;
    bool connects;
  };
  {
    RefusingPooler refuser(refusing, false), acceptor(accepting, true);
    for (const Case& c : {Case{refusing + "," + run, true}, Case{accepting + "," + run, true},
                          Case{accepting + "," + refusing + "," + run, true}, Case{run + "," + refusing, true},
                          Case{refusing, false}, Case{refusing + "," + accepting, false}}) {
      const std::string string = "host=" + c.hosts + " port=6432 dbname=" + database_ +
                                 " user=ziriz connect_timeout=5 target_session_attrs=read-write";
      try {
        Engine& e = engine(string);
        e.create(DatabaseName::shared(), nullptr);
        EXPECT_TRUE(c.connects) << c.hosts;
      } catch (const StoreError& error) {
        EXPECT_FALSE(c.connects) << c.hosts << ": " << error.description();
        EXPECT_EQ(error.number(), kCannotOpen) << error.description();
        EXPECT_NE(std::string(error.description()).find("host="), std::string::npos) << error.description();
      }
      engines_.clear();
      admin("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
      admin("CREATE DATABASE " + database_);
    }
    EXPECT_EQ(refuser.refused(), 4);
    EXPECT_EQ(acceptor.refused(), 3);
  }
  rmdir(refusing_folder);
  rmdir(accepting_folder);
}

// Runs ziriz-admin with `arguments` (each quoted); its exit status, with
// what it printed in `output`.
int admin_tool(const std::vector<std::string>& arguments, std::string& output) {
  std::string command = ZIRIZ_ADMIN;
  for (const std::string& a : arguments) command += " '" + a + "'";
  command += " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  output.clear();
  char buffer[512];
  while (fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
  int status = pclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PostgresqlEngineTest, InitProvisionsAnEmptyDatabaseOnceAndRefusesAnotherOffice) {
  std::string base = std::string(ZIRIZ_PG_DIR) + "-init-" + std::to_string(getpid()) + "/";
  platform::make_folder(base);
  const std::string site = base + "site", other = base + "other", secret = base + "secret";
  std::string out;
  ASSERT_EQ(admin_tool({"init", site, "--store", "postgresql", "--connection", connection()}, out), 0) << out;
  std::optional<std::string> conf = platform::read_file(site + "/ziriz.conf");
  ASSERT_TRUE(conf.has_value());
  EXPECT_NE(conf->find("Store=postgresql\n"), std::string::npos) << *conf;
  EXPECT_NE(conf->find("StoreConnection=" + connection() + "\n"), std::string::npos) << *conf;
  EXPECT_NE(conf->find("PasswordScrambleKey="), std::string::npos) << *conf;
  struct stat st {};
  ASSERT_EQ(::stat((site + "/ziriz.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The office as provisioning makes it: both Version rows and the
  // template's five fixed mail folders, and a check that finds it sound.
  Engine& e = engine();
  std::vector<Value> row;
  EXPECT_TRUE(e.connect(DatabaseName::shared()).fetch_row(table_def("Version", DatabaseKind::kShared), 1, row));
  EXPECT_EQ(ids_of(e.connect(DatabaseName::personal_template()), Query{&folders(), nullptr, {}}, 16).size(), 5u);
  EXPECT_EQ(admin_tool({"check", site}, out), 0) << out;
  // Again for the same site: fine. Another site on the same database, a
  // password on the command line: refused, nothing written.
  EXPECT_EQ(admin_tool({"init", site, "--store", "postgresql", "--connection", connection()}, out), 0) << out;
  EXPECT_EQ(admin_tool({"init", other, "--store", "postgresql", "--connection", connection()}, out), 1);
  EXPECT_NE(out.find("already holds an office"), std::string::npos) << out;
  EXPECT_FALSE(platform::is_file(other + "/ziriz.conf"));
  EXPECT_EQ(admin_tool({"init", secret, "--store", "postgresql", "--connection", connection() + " password=pw1secret"}, out), 1);
  EXPECT_EQ(out.find("pw1secret"), std::string::npos) << out;
  EXPECT_FALSE(platform::is_file(secret + "/ziriz.conf"));
  // A database of a newer schema is left alone.
  PGconn* conn = PQconnectdb((server().direct + " dbname=" + database_).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  PQclear(PQexec(conn, "UPDATE ziriz.office SET schema_version = schema_version + 1"));
  PQfinish(conn);
  EXPECT_EQ(admin_tool({"init", site, "--store", "postgresql", "--connection", connection()}, out), 1);
  EXPECT_NE(out.find("newer schema"), std::string::npos) << out;
  std::filesystem::remove_all(base);
}


// A write outside a unit is its own transaction, sent in one round trip:
// one that fails stores nothing, and the session goes on.
TEST_F(PostgresqlEngineTest, AFailedWriteOutsideAUnitStoresNothingAndTheNextOneGoesOn) {
  Engine& e = office();
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  Connection& db = e.connect(DatabaseName::shared());
  ASSERT_EQ(add(db, g, name, std::string("営業部")), 1);
  std::vector<Value> row(g.columns.size());
  std::vector<bool> set(g.columns.size(), false);
  row[static_cast<std::size_t>(name)] = Value{std::string("人事部")};
  set[static_cast<std::size_t>(name)] = true;
  try {
    db.insert_row_with_id(g, 1, row, set);
    ADD_FAILURE() << "a second row 1 was stored";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.number(), kDuplicateKey) << error.description();
  }
  std::vector<Value> stored;
  ASSERT_TRUE(db.fetch_row(g, 1, stored));
  EXPECT_EQ(stored[static_cast<std::size_t>(name)], Value{std::string("営業部")});
  EXPECT_EQ(add(db, g, name, std::string("経理部")), 2);
  EXPECT_TRUE(db.delete_row(g, 2));
  EXPECT_FALSE(db.delete_row(g, 2));
  // Another session sees every write that answered as committed.
  std::vector<int64_t> ids = ids_of(engine().connect(DatabaseName::shared()), Query{&g, nullptr, {}}, 16);
  EXPECT_EQ(ids, std::vector<int64_t>{1});
}

// In a unit nobody else writes the database, so a listing's moves use the
// rows read ahead, until the unit itself changes something; the row a unit
// adds reads back as stored. Outside a unit every move reads its row again.
TEST_F(PostgresqlEngineTest, AListingInAUnitShowsTheUnitsOwnChangesAndOutsideOneEveryCommit) {
  Engine& e = office();
  Engine& other = engine();
  const TableDef& g = groups();
  int name = column(g, u8"グループ名");
  Connection& db = e.connect(DatabaseName::shared());
  Connection& theirs = other.connect(DatabaseName::shared());
  for (int i = 1; i <= 6; ++i) add(db, g, name, "g" + std::to_string(i));
  auto rename = [&](Connection& c, int64_t id, const std::string& to) {
    std::vector<Value> row(g.columns.size());
    std::vector<bool> set(g.columns.size(), false);
    row[static_cast<std::size_t>(name)] = Value{to};
    set[static_cast<std::size_t>(name)] = true;
    ASSERT_EQ(c.update_row(g, id, row, set, nullptr), Connection::UpdateResult::kUpdated);
  };
  auto current = [&](Cursor& c) { return std::get<std::string>(c.value(name)); };
  {
    Connection::Unit unit(db);
    Cursor listing(db, Query{&g, nullptr, {}});
    listing.move_first();
    EXPECT_EQ(current(listing), "g1");
    listing.move_next();
    EXPECT_EQ(current(listing), "g2");
    rename(db, 3, "g3 changed");
    EXPECT_TRUE(db.delete_row(g, 4));
    listing.move_next();
    EXPECT_EQ(current(listing), "g3 changed");
    listing.move_next();
    EXPECT_EQ(current(listing), "g5");
    std::vector<Value> row(g.columns.size());
    std::vector<bool> set(g.columns.size(), false);
    row[static_cast<std::size_t>(name)] = Value{std::string("  g7 ")};
    set[static_cast<std::size_t>(name)] = true;
    int64_t added = db.insert_row(g, row, set);
    std::vector<Value> in_unit;
    ASSERT_TRUE(db.fetch_row(g, added, in_unit));
    unit.commit();
    std::vector<Value> after;
    ASSERT_TRUE(db.fetch_row(g, added, after));
    EXPECT_EQ(in_unit, after);
  }
  Cursor listing(db, Query{&g, nullptr, {}});
  listing.move_first();
  EXPECT_EQ(current(listing), "g1");
  rename(theirs, 2, "g2 theirs");
  listing.move_next();
  EXPECT_EQ(current(listing), "g2 theirs");
  EXPECT_TRUE(theirs.delete_row(g, 3));
  listing.move_next();
  EXPECT_EQ(current(listing), "g5");
}

}  // namespace
}  // namespace ziriz::store
