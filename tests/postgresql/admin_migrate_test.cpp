// ziriz-admin migrate between a site that keeps files and a server site, the
// office's maintenance lock, and migrate swept over faults: SRC is never
// changed, DEST is either as it was or a complete copy, and a run again
// completes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "frame/data_location.h"
#include "frame/owner_identity.h"
#include "frame/site_description.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "store/date_time.h"
#include "store/engines.h"
#include "store/postgresql/module.h"
#include "store/store_error.h"
#include "ziriz.h"

#include "../admin_run.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;
using store::Connection;
using store::DatabaseName;
using store::TableDef;
using store::Value;

// The throw-away server of the run.
std::string pg_env(const std::string& name) {
  static const std::map<std::string, std::string> found = [] {
    std::map<std::string, std::string> env;
    std::string command = std::string("'") + ZIRIZ_PG_SCRIPT + "' env '" + ZIRIZ_PG_DIR + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return env;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr) {
      std::string text = line;
      if (text.rfind("export ", 0) != 0) continue;
      std::size_t eq = text.find("='");
      if (eq == std::string::npos) continue;
      env[text.substr(7, eq - 7)] = text.substr(eq + 2, text.rfind('\'') - eq - 2);
    }
    pclose(out);
    if (env.count("PGPASSFILE") != 0) setenv("PGPASSFILE", env["PGPASSFILE"].c_str(), 1);
    return env;
  }();
  auto it = found.find(name);
  return it == found.end() ? std::string() : it->second;
}

std::string shell_out(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

struct AdminRun {
  int status = -1;
  std::string out;
};

// ziriz-admin with `args`, under the preload shim's `fault` when given.
AdminRun admin(const std::string& args, const std::string& fault = {}, const std::string& count_file = {}) {
  std::string env;
  // (A sanitizer's runtime need not come first for the shim.)
  if (!fault.empty())
    env = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD='" +
          std::string(ZIRIZ_FAULT_PRELOAD) + "' ZIRIZ_FAULT='" + fault + "' ";
  if (!count_file.empty()) env += "ZIRIZ_FAULT_COUNT='" + count_file + "' ";
  int status = -1;
  std::string out = shell_out(env + "'" + ZIRIZ_ADMIN + "' " + args + " 2>&1", &status);
  return {status, out};
}

std::unique_ptr<store::Engine> open_site(const std::string& dir) {
  return make_store_engine(dir + "data/", read_site_description(dir));
}

// Texts with every kind of trail byte: 0x5C (表, ソ), 0x7C, an ASCII letter.
const std::string kTrails = "\x95\x5c\x83\x5c|\x83\x7c\x83\x41";

// Every double-byte character of the lead byte 0x81, one per trail byte.
std::string every_trail() {
  std::string text;
  for (int trail = 0x40; trail <= 0xfc; ++trail) {
    if (trail == 0x7f) continue;
    text += '\x81';
    text += static_cast<char>(trail);
  }
  return text;
}

const char* const kOwners[] = {"taro", "\x95\x5c\x8e\xa6", "\\Board\\news"};

// A value of column `c` of row `i`: no value, an empty text, texts with
// every trail byte; numbers of both signs; dates.
Value value_for(const TableDef& t, std::size_t c, int i) {
  const store::ColumnDef& column = t.columns[c];
  const int pick = (i + static_cast<int>(c)) % 4;
  switch (column.kind) {
    case store::ColumnKind::kText:
      if (pick == 0) return Value{};
      if (pick == 1) return Value{std::string()};
      return Value{(pick == 2 ? kTrails : std::string("a\\")) + std::to_string(i * 100 + static_cast<int>(c))};
    case store::ColumnKind::kLongText:
      if (pick == 0) return Value{};
      if (pick == 1) return Value{std::string()};
      return Value{every_trail() + "\r\n" + std::to_string(i)};
    case store::ColumnKind::kLong:
      return pick == 0 ? Value{} : Value{int64_t{(i * 7919 + static_cast<int>(c)) * (pick == 1 ? -1 : 1)}};
    case store::ColumnKind::kYesNo:
      return pick == 0 ? Value{} : Value{int64_t{pick % 2}};
    case store::ColumnKind::kDateTime:
      if (pick == 0) return Value{};
      return Value{store::DateTime{2020 + i % 5, 1 + i % 12, 1 + i % 28, i % 24, 59, 1}.to_text()};
    case store::ColumnKind::kAutoId:
      break;
  }
  return Value{};
}

// Rows in every table of `db`; the User table's names are `owners` (boards
// typed as such) so that the site's owners have their rows. The row added
// last is deleted again: the numbering runs above the rows.
void seed_database(Connection& db, store::DatabaseKind kind, const std::vector<std::string>& owners, int salt) {
  Connection::Unit unit(db);
  for (const TableDef& t : store::catalogue()) {
    if (t.database != kind) continue;
    if (std::string(t.name) == "Version") {
      // The database's one Version row keeps its schema version; its
      // deletion counter counts.
      db.add_to_first_row(t, t.column_index(u8"削除数"), 3 + salt);
      continue;
    }
    const bool users = std::string(t.name) == u8"ユーザー情報";
    const int name = t.column_index(u8"ユーザー名"), type = t.column_index(u8"タイプ");
    const int rows = users ? static_cast<int>(owners.size()) + 1 : 4;
    int64_t last = 0;
    for (int i = 0; i < rows; ++i) {
      std::vector<Value> row(t.columns.size());
      std::vector<bool> set(t.columns.size(), false);
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        if (t.columns[c].kind == store::ColumnKind::kAutoId) continue;
        row[c] = value_for(t, c, i + salt);
        set[c] = true;
      }
      if (users) {
        std::string owner = i < static_cast<int>(owners.size()) ? owners[static_cast<std::size_t>(i)] : "deleted";
        std::optional<std::string_view> board = board_of_owner(owner);
        row[static_cast<std::size_t>(name)] = Value{board ? std::string(*board) : owner};
        row[static_cast<std::size_t>(type)] = board ? Value{std::string(kBoardType)} : Value{std::string("U")};
      }
      last = db.insert_row(t, row, set);
    }
    db.delete_row(t, last);
  }
  unit.commit();
}

// Everything a site holds, as compared byte for byte: each table's rows by
// ID and numbering, each owner's settings, ziriz.conf's other keys.
struct Contents {
  std::map<std::string, std::map<int64_t, std::vector<Value>>> rows;  // by database and table
  std::map<std::string, int64_t> numbering;
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> conf;
  bool operator==(const Contents&) const = default;
};

std::string label(const DatabaseName& name) {
  return name.role == DatabaseName::Role::kShared ? "S" : name.role == DatabaseName::Role::kTemplate ? "T" : "P" + owner_key(name.owner);
}

Contents contents(const std::string& dir) {
  Contents out;
  std::unique_ptr<store::Engine> engine = open_site(dir);
  if (!engine) return out;
  std::vector<DatabaseName> names{DatabaseName::shared(), DatabaseName::personal_template()};
  std::vector<std::string> owners = engine->personal_owners();
  std::sort(owners.begin(), owners.end(), [](const std::string& a, const std::string& b) { return owner_key(a) < owner_key(b); });
  for (const std::string& owner : owners) names.push_back(DatabaseName::personal(owner));
  for (const DatabaseName& name : names) {
    if (!engine->exists(name)) continue;
    Connection& db = engine->connect(name);
    for (const TableDef& t : store::catalogue()) {
      if (t.database != name.kind()) continue;
      const std::string key = label(name) + "/" + t.name;
      auto& rows = out.rows[key];
      for (int64_t id : db.select_ids(store::Query{&t, {}, {}}, nullptr)) db.fetch_row(t, id, rows[id]);
      Connection::Unit unit(db);
      out.numbering[key] = db.last_given_id(t);
      unit.commit();
    }
  }
  for (const char* owner : kOwners)
    if (auto text = engine->owners().read_settings(owner)) out.settings[owner_key(owner)] = *text;
  if (auto text = engine->owners().read_settings("hanako")) out.settings["hanako"] = *text;
  engine->close_all();
  SiteDescription description = read_site_description(dir);
  for (const auto& [key, value] : description.values)
    if (key != kStoreKey && key != kStoreConnectionKey) out.conf[key] = value;
  return out;
}

// True when the server site in `dir` holds no more than init provisions.
bool office_is_empty(const std::string& dir) {
  std::unique_ptr<store::Engine> engine = open_site(dir);
  if (!engine->personal_owners().empty()) return false;
  Connection& shared = engine->connect(DatabaseName::shared());
  const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
  bool empty = shared.select_ids(store::Query{&users, {}, {}}, nullptr).empty() && !engine->owners().has_settings("taro");
  engine->close_all();
  return empty;
}

bool folder_is_empty_or_missing(const std::string& dir) {
  std::error_code ec;
  return !fs::exists(dir, ec) || (fs::is_directory(dir, ec) && fs::is_empty(dir, ec));
}

class AdminMigrate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pg_env("ZIRIZ_PG_CONNECTION").empty())
      GTEST_SKIP() << "the throw-away PostgreSQL server did not start (see the test postgresql_server_start)";
    store::set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
    base_ = std::string(ZIRIZ_PG_DIR) + "-migrate-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(base_);
    ASSERT_TRUE(platform::make_folder(base_));
  }
  void TearDown() override {
    for (const std::string& db : databases_)
      shell_out("'" + std::string(ZIRIZ_PG_SCRIPT) + "' dropdb '" + ZIRIZ_PG_DIR + "' " + db + " >/dev/null 2>&1");
    if (!base_.empty()) fs::remove_all(base_);
  }

  // A new empty office database; its connection string.
  std::string new_database() {
    std::string connection = shell_out("'" + std::string(ZIRIZ_PG_SCRIPT) + "' newdb '" + ZIRIZ_PG_DIR + "'");
    while (!connection.empty() && connection.back() == '\n') connection.pop_back();
    std::size_t at = connection.find("dbname=");
    if (at != std::string::npos) databases_.push_back(connection.substr(at + 7, connection.find(' ', at) - at - 7));
    return connection;
  }

  // A provisioned server site in base_/name.
  std::string server_site(const std::string& name) {
    std::string dir = base_ + name + "/";
    AdminRun init = admin("init '" + dir + "' --store postgresql --connection '" + new_database() + "'");
    EXPECT_EQ(init.status, 0) << init.out;
    return dir;
  }

  // The server site in `dir` emptied and provisioned again, as init makes it.
  bool empty_office(const std::string& dir) {
    const std::string connection = read_site_description(dir).store_connection();
    const std::size_t at = connection.find("dbname=");
    const std::string name = connection.substr(at + 7, connection.find(' ', at) - at - 7);
    int status = -1;
    shell_out("psql -X -q -v ON_ERROR_STOP=1 --dbname='" + pg_env("ZIRIZ_PG_SERVER") + " dbname=" + name +
                  "' -c 'DROP SCHEMA IF EXISTS ziriz, shared, personal CASCADE' 2>&1",
              &status);
    return status == 0 && admin("init '" + dir + "'").status == 0 && office_is_empty(dir);
  }

  // A site that keeps files, with rows in every table of every database,
  // owners (one without a database, with settings only), settings texts.
  std::string file_site(const std::string& name) {
    std::string dir = base_ + name + "/";
    AdminRun init = admin("init '" + dir + "'");
    EXPECT_EQ(init.status, 0) << init.out;
    std::string conf = platform::read_file(dir + "ziriz.conf").value_or("");
    EXPECT_TRUE(platform::replace_file(dir + "ziriz.conf", conf + "OfficeName=\x95\x5c\x8e\xa6\n", 0600));
    std::unique_ptr<store::Engine> engine = open_site(dir);
    std::vector<std::string> owners(std::begin(kOwners), std::end(kOwners));
    owners.push_back("hanako");
    seed_database(engine->connect(DatabaseName::shared()), store::DatabaseKind::kShared, owners, 0);
    seed_database(engine->connect(DatabaseName::personal_template()), store::DatabaseKind::kPersonal, {}, 1);
    int salt = 2;
    for (const char* owner : kOwners) {
      EXPECT_TRUE(engine->owners().prepare_owner(owner));
      EXPECT_TRUE(engine->ensure_personal(owner));
      seed_database(engine->connect(DatabaseName::personal(owner)), store::DatabaseKind::kPersonal, {}, salt++);
      EXPECT_TRUE(engine->owners().write_settings(owner, "[Mail]\r\nLimit=" + kTrails + "\r\n"));
    }
    EXPECT_TRUE(engine->owners().write_settings("hanako", ""));
    engine->close_all();
    return dir;
  }

  std::string base_;
  std::vector<std::string> databases_;
};

TEST_F(AdminMigrate, ARoundTripThroughTheServerKeepsEveryRowIdAndSettingByteForByte) {
  const std::string src = file_site("src"), server = server_site("server"), back = base_ + "back";
  const Contents before = contents(src);
  ASSERT_FALSE(before.rows.empty());
  ASSERT_EQ(before.settings.size(), 4u);

  AdminRun there = admin("migrate --no-progress '" + src + "' '" + server + "'");
  ASSERT_EQ(there.status, 0) << there.out;
  EXPECT_NE(there.out.find("sound"), std::string::npos) << there.out;
  EXPECT_TRUE(contents(server) == before);
  AdminRun checked = admin("check '" + server + "'");
  EXPECT_EQ(checked.status, 0) << checked.out;

  AdminRun home = admin("migrate --no-progress '" + server + "' '" + back + "'");
  ASSERT_EQ(home.status, 0) << home.out;
  const Contents after = contents(back + "/");
  EXPECT_TRUE(after.rows == before.rows);
  EXPECT_TRUE(after.numbering == before.numbering);
  EXPECT_TRUE(after.settings == before.settings);
  EXPECT_TRUE(after.conf == before.conf);
  EXPECT_TRUE(contents(src) == before);  // SRC only read

  // A copy numbers new rows above every ID the site gave, deleted ones too.
  std::unique_ptr<store::Engine> engine = open_site(back + "/");
  const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
  Connection& db = engine->connect(DatabaseName::shared());
  std::vector<Value> row(users.columns.size());
  std::vector<bool> set(users.columns.size(), false);
  row[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = Value{std::string("jiro")};
  set[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = true;
  EXPECT_EQ(db.insert_row(users, row, set), before.numbering.at(std::string("S/") + users.name) + 1);
  engine->close_all();
}

// A source with a request writing (a unit held open) is refused once the
// maintenance lock's wait for it ends; with the writer gone it migrates.
TEST_F(AdminMigrate, ASourceWithARequestWritingIsRefused) {
  const std::string src = file_site("src"), server = server_site("server");
  ASSERT_EQ(admin("migrate --no-progress '" + src + "' '" + server + "'").status, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = fork();
  if (writer == 0) {
    std::unique_ptr<store::Engine> engine = open_site(server);
    Connection& db = engine->connect(DatabaseName::shared());
    Connection::Unit unit(db);
    const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    std::vector<Value> row(users.columns.size());
    std::vector<bool> set(users.columns.size(), false);
    db.insert_row(users, row, set);
    (void)!write(ready[1], "1", 1);
    for (;;) pause();
  }
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  const std::string dest = base_ + "copy";
  AdminRun refused = admin("migrate --no-progress '" + server + "' '" + dest + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("requests writing"), std::string::npos) << refused.out;
  EXPECT_TRUE(folder_is_empty_or_missing(dest));
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  close(ready[0]);
  close(ready[1]);
  AdminRun done = admin("migrate --no-progress '" + server + "' '" + dest + "'");
  EXPECT_EQ(done.status, 0) << done.out;
}

TEST_F(AdminMigrate, ATerminalGetsAProgressBar) {
  const std::string src = file_site("src"), server = server_site("server");
  testing::AdminRun run = testing::run_admin_on_terminal({"migrate", src, server});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\r[####"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("100%"), std::string::npos) << run.out;
}

TEST_F(AdminMigrate, RefusesADestinationThatHoldsAnythingAndLeavesItAsItWas) {
  const std::string src = file_site("src"), server = server_site("server");
  ASSERT_EQ(admin("migrate --no-progress '" + src + "' '" + server + "'").status, 0);
  // Its own complete copy is a destination that a run again only checks.
  AdminRun again = admin("migrate --no-progress '" + src + "' '" + server + "'");
  EXPECT_EQ(again.status, 0) << again.out;
  // Any other office is refused, and left as it is.
  {
    std::unique_ptr<store::Engine> engine = open_site(server);
    const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    std::vector<Value> row(users.columns.size());
    std::vector<bool> set(users.columns.size(), false);
    row[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = Value{std::string("jiro")};
    set[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = true;
    engine->connect(DatabaseName::shared()).insert_row(users, row, set);
    engine->close_all();
  }
  const Contents held = contents(server);
  AdminRun other = admin("migrate --no-progress '" + src + "' '" + server + "'");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("holds an office"), std::string::npos) << other.out;
  EXPECT_TRUE(contents(server) == held);

  ASSERT_TRUE(platform::make_folder(base_ + "busy"));
  ASSERT_TRUE(platform::replace_file(base_ + "busy/notes", "x"));
  AdminRun busy = admin("migrate --no-progress '" + server + "' '" + base_ + "busy'");
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.out.find("not an empty folder"), std::string::npos) << busy.out;

  // A server site not provisioned is no destination either.
  std::string bare = base_ + "bare/";
  ASSERT_TRUE(platform::make_folder(bare));
  ASSERT_TRUE(platform::replace_file(bare + "ziriz.conf",
                                     "Store=postgresql\nStoreConnection=" + new_database() + "\n", 0600));
  AdminRun unprovisioned = admin("migrate --no-progress '" + src + "' '" + bare + "'");
  EXPECT_EQ(unprovisioned.status, 1);
  EXPECT_NE(unprovisioned.out.find("init"), std::string::npos) << unprovisioned.out;
}

TEST_F(AdminMigrate, ABackupOfAServerSiteRestoresItsOfficeAndADamagedOneRestoresNothing) {
  const std::string src = file_site("src"), server = server_site("server");
  ASSERT_EQ(admin("migrate --no-progress '" + src + "' '" + server + "'").status, 0);
  const Contents before = contents(server);
  const std::string backup = base_ + "backup";
  AdminRun made = admin("backup --no-progress '" + server + "' '" + backup + "'");
  ASSERT_EQ(made.status, 0) << made.out;
  struct stat st;
  ASSERT_EQ(::stat((backup + "/office.dump").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Into an empty database that a site's ziriz.conf names.
  const std::string target = base_ + "target/";
  ASSERT_TRUE(platform::make_folder(target));
  ASSERT_TRUE(platform::replace_file(target + "ziriz.conf",
                                     "Store=postgresql\nStoreConnection=" + new_database() + "\n", 0600));
  AdminRun restored = admin("restore --no-progress '" + backup + "' '" + target + "'");
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_TRUE(contents(target) == before);

  // Over an office only with --force, which keeps that office beside.
  AdminRun refused = admin("restore --no-progress '" + backup + "' '" + target + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("holds an office"), std::string::npos) << refused.out;
  {
    std::unique_ptr<store::Engine> engine = open_site(target);
    engine->owners().write_settings("taro", "changed");
    engine->close_all();
  }
  const Contents changed = contents(target);
  // A damaged dump is refused before anything changes.
  const std::string damaged = base_ + "damaged";
  fs::create_directory(damaged);
  fs::copy_file(backup + "/ziriz.conf", damaged + "/ziriz.conf");
  std::string dump = platform::read_file(backup + "/office.dump").value_or("");
  ASSERT_TRUE(platform::replace_file(damaged + "/office.dump", dump.substr(0, dump.size() / 2), 0600));
  AdminRun bad = admin("restore --no-progress --force '" + damaged + "' '" + target + "'");
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_TRUE(contents(target) == changed);

  AdminRun forced = admin("restore --no-progress --force '" + backup + "' '" + target + "'");
  ASSERT_EQ(forced.status, 0) << forced.out;
  EXPECT_NE(forced.out.find("kept the office that was there"), std::string::npos) << forced.out;
  EXPECT_TRUE(contents(target) == before);
}

// The administrators' views: every table with its texts readable in psql,
// a character without a Unicode form escaped instead of failing the query.
TEST_F(AdminMigrate, TheViewsShowEveryTableWithItsTextsReadable) {
  const std::string src = file_site("src"), server = server_site("server");
  ASSERT_EQ(admin("migrate --no-progress '" + src + "' '" + server + "'").status, 0);
  AdminRun made = admin("sql --views '" + server + "'");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string connection = read_site_description(server).store_connection();
  auto psql = [&](const std::string& query) {
    return shell_out("psql -X -At --dbname='" + connection + "' -c '" + query + "' 2>&1");
  };
  std::string names = psql(u8"SELECT \"ユーザー名\" FROM readable.\"ユーザー情報\"");
  for (const char* name : {u8"taro\n", u8"表示\n", u8"news\n", u8"hanako\n"})
    EXPECT_NE(names.find(name), std::string::npos) << names;
  EXPECT_EQ(psql(u8"SELECT count(DISTINCT \"~owner\") FROM readable_owners.\"メモ\""), "3\n");
  EXPECT_EQ(psql("SELECT readable.sjis(decode($$41808540ff00$$, $$hex$$))"), u8"A\\x80\\x8540\\xFF\\x00\n");
  // Every view reads (no text makes one fail).
  for (const TableDef& t : store::catalogue()) {
    std::string schema = t.database == store::DatabaseKind::kShared ? "readable" : "readable_owners";
    std::string out = psql("SELECT count(*) FROM " + schema + ".\"" + t.name + "\"");
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << t.name << ": " << out;
  }
  // A site that keeps files needs none.
  EXPECT_EQ(admin("sql --views '" + src + "'").status, 1);
}

// How many calls of the fault's kind a run makes: the range of a sweep.
long calls_of(const std::string& args, const std::string& kind, const std::string& part, const std::string& count) {
  AdminRun run = admin(args, kind + " 100000000 EIO once " + part, count);
  EXPECT_EQ(run.status, 0) << run.out;
  return std::atol(platform::read_file(count).value_or("0").c_str());
}

// Migrate stopped at the `step`th call of a sweep's kind, for each kind of
// fault: SRC unchanged, DEST as it was, and a run again completes with an
// exact copy.
TEST_F(AdminMigrate, AMigrationStoppedAtAnyStepLeavesTheDestinationAsItWasAndCompletesWhenRunAgain) {
  const std::string src = file_site("src");
  const Contents before = contents(src);
  struct Sweep {
    const char* what;
    bool to_server;
    const char* kind;
    const char* error;
    const char* mode;
  };
  // The server lost (the connection reset under the client), the disk of
  // the files' side full, a crash: at every step of the conversation with
  // the server, and of the files written.
  const Sweep sweeps[] = {
      {"the server gone", true, "send", "ECONNRESET", "always"},
      {"a crash", true, "send", "KILL", "once"},
      {"the disk full", false, "write", "ENOSPC", "always"},
      {"a crash", false, "write", "KILL", "once"},
      {"a crash while syncing", false, "fsync", "KILL", "once"},
  };
  const std::string server_src = server_site("server-src");
  ASSERT_EQ(admin("migrate --no-progress '" + src + "' '" + server_src + "'").status, 0);
  int case_number = 0;
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(std::string(sweep.what) + (sweep.to_server ? " (into the server)" : " (into files)"));
    const std::string from = sweep.to_server ? src : server_src;
    const std::string part = sweep.to_server ? "socket:" : ".migrating";
    std::string dest = sweep.to_server ? server_site("dest" + std::to_string(case_number))
                                       : base_ + "dest" + std::to_string(case_number);
    ++case_number;
    // The range of the sweep, from a run into a destination of its own.
    std::string probe = sweep.to_server ? server_site("probe" + std::to_string(case_number)) : base_ + "probe" + std::to_string(case_number);
    long calls = calls_of("migrate --no-progress '" + from + "' '" + probe + "'", sweep.kind, part, base_ + "count");
    ASSERT_GT(calls, 0);
    // About 25 steps of each sweep; ZIRIZ_TEST_EVERY_STEP=1 stops it at every one.
    const char* every = std::getenv("ZIRIZ_TEST_EVERY_STEP");
    const long stride = every != nullptr && *every == '1' ? 1 : std::max<long>(1, calls / 25);
    for (long step = 1; step <= calls; step += stride) {
      SCOPED_TRACE("stopped at call " + std::to_string(step) + " of " + std::to_string(calls));
      const std::string args = "migrate --no-progress '" + from + "' '" + dest + "'";
      AdminRun stopped = admin(args, std::string(sweep.kind) + " " + std::to_string(step) + " " + sweep.error + " " + sweep.mode + " " + part);
      const std::string dest_site = sweep.to_server ? dest : dest + "/";
      if (stopped.status != 0) {
        // As it was, or (stopped after the copy, at its check) complete.
        const bool empty = sweep.to_server ? office_is_empty(dest) : folder_is_empty_or_missing(dest);
        ASSERT_TRUE(empty || contents(dest_site).rows == before.rows) << stopped.out;
        AdminRun again = admin(args);
        ASSERT_EQ(again.status, 0) << again.out;
      }
      ASSERT_TRUE(contents(dest_site).rows == before.rows);
      // Back to an empty destination for the next step (the same database:
      // a new one per step would leave the pooler's connections to each).
      if (sweep.to_server)
        ASSERT_TRUE(empty_office(dest));
      else
        fs::remove_all(dest);
    }
  }
  EXPECT_TRUE(contents(src) == before);
}

// The server itself stopped (immediate shutdown: its crash recovery drops
// the migration's open transaction) in the middle of a migration into it.
TEST_F(AdminMigrate, AServerStoppedInTheMiddleOfAMigrationLeavesTheOfficeEmptyAndARunAgainCompletes) {
  const std::string own = std::string(ZIRIZ_PG_DIR) + "-stop-" + std::to_string(getpid());
  const std::string script = std::string("'") + ZIRIZ_PG_SCRIPT + "' ";
  int status = -1;
  shell_out(script + "stop '" + own + "' >/dev/null 2>&1");
  std::string env = shell_out(script + "start '" + own + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << env;
  struct Stop {
    std::string command;
    ~Stop() { shell_out(command); }
  } stop{script + "stop '" + own + "' >/dev/null 2>&1"};
  // One password file for both servers (each line names its socket folder).
  const std::string both = base_ + "pgpass", saved = getenv("PGPASSFILE") != nullptr ? getenv("PGPASSFILE") : "";
  ASSERT_TRUE(platform::replace_file(both, platform::read_file(saved).value_or("") +
                                               platform::read_file(own + "/pgpass").value_or(""), 0600));
  setenv("PGPASSFILE", both.c_str(), 1);
  struct Restore {
    std::string saved;
    ~Restore() { setenv("PGPASSFILE", saved.c_str(), 1); }
  } restore{saved};
  const std::string as_server = getuid() == 0 ? "runuser -u ziriz-test -- " : "";
  const std::string pg_ctl = as_server + "/usr/lib/postgresql/15/bin/pg_ctl -D '" + own + "/data' ";

  // A site large enough that the copy takes a while.
  const std::string src = file_site("src");
  {
    std::unique_ptr<store::Engine> engine = open_site(src);
    const TableDef& memo = store::table_def(u8"メモ", store::DatabaseKind::kPersonal);
    for (const char* owner : kOwners) {
      Connection& db = engine->connect(DatabaseName::personal(owner));
      Connection::Unit unit(db);
      for (int i = 0; i < 20000; ++i) {
        std::vector<Value> row(memo.columns.size());
        std::vector<bool> set(memo.columns.size(), false);
        for (std::size_t c = 0; c < memo.columns.size(); ++c) {
          if (memo.columns[c].kind == store::ColumnKind::kAutoId) continue;
          row[c] = value_for(memo, c, i);
          set[c] = true;
        }
        db.insert_row(memo, row, set);
      }
      unit.commit();
    }
    engine->close_all();
  }
  const Contents before = contents(src);
  std::string connection = shell_out(script + "newdb '" + own + "'");
  while (!connection.empty() && connection.back() == '\n') connection.pop_back();
  const std::string dest = base_ + "dest/";
  ASSERT_EQ(admin("init '" + dest + "' --store postgresql --connection '" + connection + "'").status, 0);

  pid_t migrate = fork();
  if (migrate == 0) {
    execl(ZIRIZ_ADMIN, ZIRIZ_ADMIN, "migrate", "--no-progress", src.c_str(), dest.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stopped once the migration holds the office's maintenance lock (its
  // copy then begins), a little later.
  const std::string direct = shell_out(script + "env '" + own + "' | sed -n \"s/^export ZIRIZ_PG_SERVER='\\(.*\\)'$/\\1/p\"");
  for (int i = 0; i < 200; ++i) {
    std::string held = shell_out("psql -X -At --dbname='" + direct.substr(0, direct.find('\n')) +
                                 " dbname=postgres' -c \"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                                 "AND classid = 4 AND objid = 0 AND mode = 'ExclusiveLock' AND granted\" 2>/dev/null");
    if (held == "1\n") break;
    usleep(10 * 1000);
  }
  usleep(300 * 1000);
  shell_out(pg_ctl + "-m immediate -w stop >/dev/null 2>&1");
  ASSERT_EQ(waitpid(migrate, &status, 0), migrate);
  ASSERT_EQ(shell_out(pg_ctl + "-l '" + own + "/data/server.log' -w -t 30 start >/dev/null 2>&1; echo $?"), "0\n");
  // Empty, or complete when the copy won the race with the stop.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    EXPECT_TRUE(contents(dest).rows == before.rows);
  else
    EXPECT_TRUE(office_is_empty(dest));
  AdminRun again;
  for (int attempt = 0; attempt < 50; ++attempt) {  // the pooler finds the server again
    again = admin("migrate --no-progress '" + src + "' '" + dest + "'");
    if (again.status == 0) break;
    usleep(200 * 1000);
  }
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(contents(dest).rows == before.rows);
  EXPECT_TRUE(contents(src) == before);
}

// The office's maintenance lock, held by another process: every other
// process is kept away (IsdbZirizExit answers 1, opens and writes are
// refused); it goes with its holder, however that ends.
TEST_F(AdminMigrate, TheMaintenanceLockOfAServerSiteKeepsEveryOtherProcessAway) {
  const std::string site = server_site("site");
  for (const char* program : {"ziriz.exe", "reDived.exe"}) ASSERT_TRUE(platform::replace_file(site + program, ""));
  platform::set_library_folder(site);
  ASSERT_EQ(IsdbZirizExit(), 0);
  std::unique_ptr<store::Engine> writer = open_site(site);
  Connection& shared = writer->connect(DatabaseName::shared());
  const TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
  std::vector<Value> row(users.columns.size());
  std::vector<bool> set(users.columns.size(), false);
  set[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = true;
  row[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = Value{std::string("before")};
  shared.insert_row(users, row, set);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    std::unique_ptr<store::Engine> maintenance = open_site(site);
    std::unique_ptr<store::SiteLock> lock = maintenance->owners().lock_maintenance(5000);
    char held = lock && lock->held() ? '1' : '0';
    (void)!write(ready[1], &held, 1);
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, '1');

  EXPECT_EQ(IsdbZirizExit(), 1);
  std::unique_ptr<store::Engine> late = open_site(site);
  try {
    late->connect(DatabaseName::shared());
    ADD_FAILURE() << "an open during maintenance was not refused";
  } catch (const store::StoreError& error) {
    EXPECT_EQ(error.number(), store::kLocked);
  }
  store::set_lock_wait_for_testing(300);
  row[static_cast<std::size_t>(users.column_index(u8"ユーザー名"))] = Value{std::string("during")};
  try {
    shared.insert_row(users, row, set);  // opened before: its write waits, then fails
    ADD_FAILURE() << "a write during maintenance was not refused";
  } catch (const store::StoreError& error) {
    EXPECT_EQ(error.number(), store::kLocked);
  }
  // A second maintenance waits for the first and gives up.
  std::unique_ptr<store::Engine> other = open_site(site);
  pid_t second = fork();
  if (second == 0) {
    std::unique_ptr<store::SiteLock> lock = other->owners().lock_maintenance(300);
    _exit(lock && lock->held() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  for (int i = 0; i < 100 && IsdbZirizExit() == 1; ++i) usleep(20000);
  EXPECT_EQ(IsdbZirizExit(), 0);
  shared.insert_row(users, row, set);
  std::unique_ptr<store::Engine> after = open_site(site);
  EXPECT_EQ(after->connect(DatabaseName::shared()).select_ids(store::Query{&users, {}, {}}, nullptr).size(), 2u);
  store::set_lock_wait_for_testing(0);
  writer->close_all();
  after->close_all();
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace ziriz
