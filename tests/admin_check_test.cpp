// ziriz-admin check: a sound site passes; each kind of damage fails with a
// line that names it.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "admin_run.h"
#include "frame/data_location.h"
#include "frame/owner_data.h"
#include "frame/store_engine.h"
#include "platform/files.h"
#include "store/cursor.h"
#include "store/predicate.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::query;
using testing::run_admin;

// True when a line of `text` begins with `start`.
bool has_line(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  // rfind with position 0 can match only at the start of the line, so text found further in does
  // not count. A last line without a newline is still examined.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// A site with two users, one of them with a folder (its PersonalDatabase and a
// user.ini), one user whose folder differs in case, and a board with its
// PersonalDatabase.
class AdminCheck : public testing::Site {
 protected:
  // A failed ASSERT here ends the setup, and googletest then skips the test body, so no test
  // judges a half-built site.
  void SetUp() override {
    testing::Site::SetUp();
    ASSERT_EQ(dbOpen("", "admin-check"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);  // an append adds through the open listing
    ASSERT_EQ(dbUserAppend("太郎", "たろう", "secret", 0, 1), 1);
    ASSERT_EQ(dbUserAppend("花子", "はなこ", "secret", 0, 1), 1);
    ASSERT_EQ(dbUserAppend("Yuki", "ゆき", "secret", 0, 1), 1);
    dbUserClose();
    add_board("ニュース");
    // 花子 gets no folder anywhere in this setup; the sound-site test expects a note about that and
    // still a status of 0.
    ASSERT_TRUE(ensure_personal_database("太郎"));
    ASSERT_TRUE(ensure_personal_database("\\Board\\ニュース"));
    ASSERT_NE(set_user_info("太郎", "Color", "blue"), 0);
    // The row says Yuki and the folder yuki, so a check that compared case would report an orphan.
    // Only the folder is made, without a database, which matters for the totals the sound-site
    // test expects.
    ASSERT_TRUE(platform::make_folder(data() + "USER/yuki"));  // folders match in any ASCII case
    // The library is closed before a test damages files or runs the admin program on them.
    dbClose();
  }

  // Writes the board's row straight into the shared user table. Boards and users share that table,
  // and the type column set to kBoardType is what marks this row as a board.
  static void add_board(const char* name) {
    const store::TableDef& t = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
    store::Cursor c(store_engine().connect(store::DatabaseName::shared()), store::Query{&t, nullptr, {}});
    c.add_new();
    c.set(t.column_index(u8"ユーザー名"), store::text_value(name));
    c.set(t.column_index(u8"タイプ"), store::text_value(kBoardType));
    c.update();
  }
};

TEST_F(AdminCheck, ASoundSitePassesWithNotesInUtf8) {
  auto run = run_admin("check " + site());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(has_line(run.out, u8"note: user 花子 has no folder yet")) << run.out;
  // The totals follow from SetUp. Databases: ziriz.d, the template ziriz.u, and one ziriz.u each
  // for 太郎 and ニュース, making 4. Folders: 太郎, yuki and ニュース, making 3. Rows: three users and one
  // board, making 4. A change to SetUp must change these numbers too.
  EXPECT_TRUE(has_line(run.out, site() + ": 4 databases, 3 owner folders, 4 users and boards: sound")) << run.out;
  EXPECT_EQ(run.err, "");
}

// One case of the parameterised test: make spoils a site fresh from SetUp, and line is matched as
// a prefix, so a case may leave the rest of the message open, as TruncatedFile does.
struct Damage {
  const char* name;
  std::function<void(const std::string& data)> make;  // given the data folder
  const char* line;  // the start of the line that names it (UTF-8)
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class AdminCheckDamage : public AdminCheck, public ::testing::WithParamInterface<Damage> {};

TEST_P(AdminCheckDamage, FailsWithALineNamingIt) {
  GetParam().make(data());
  auto run = run_admin("check " + site());
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(has_line(run.out, GetParam().line)) << run.out;
  EXPECT_TRUE(has_line(run.out, site() + ": ")) << run.out;  // the closing line
}

void run_sql(const std::string& db, const std::string& sql) { testing::query(db, sql); }

// A row of the User table with only its name, as another program might add.
void add_user_row(const char* name) {
  // Goes through the library rather than SQL, so the closing call below is needed before the admin
  // program runs.
  testing::Stored().add(u8"ユーザー情報", {{u8"ユーザー名", store::text_value(name)}});
  dbClose();
}

// Some cases lean on the rows SetUp made. YUKI clashes with Yuki because names are compared
// without regard to ASCII case. Board/花子 is an orphan although 花子 exists, because that row is a
// user and not a board.
const Damage kDamages[] = {
    {"TruncatedFile",
     [](const std::string& data) {
       std::string file = data + "USER/太郎/ziriz.u";
       std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
     },
     u8"data/USER/太郎/ziriz.u: "},
    {"NotADatabase", [](const std::string& data) { platform::replace_file(data + "Board/ニュース/ziriz.u", std::string(8192, 'x')); },
     u8"data/Board/ニュース/ziriz.u: "},
    {"MissingTable", [](const std::string& data) { run_sql(data + "USER/太郎/ziriz.u", u8"DROP TABLE メモ"); },
     u8"data/USER/太郎/ziriz.u: table メモ is missing"},
    {"NoVersionRow", [](const std::string& data) { run_sql(data + "ziriz.d", "DELETE FROM Version"); },
     u8"data/ziriz.d: table Version has no row"},
    {"WrongColumnKind",
     [](const std::string& data) {
       // The table is rebuilt with its index, so the TEXT type of レベル is the damage left to report
       // and not a missing index.
       run_sql(data + "ziriz.d", u8"DROP TABLE グループ一覧");
       run_sql(data + "ziriz.d", u8"CREATE TABLE グループ一覧 (グループ名 TEXT, レベル TEXT)");
       run_sql(data + "ziriz.d", u8"CREATE INDEX idx_グループ一覧_グループ名 ON グループ一覧 (グループ名)");
     },
     u8"data/ziriz.d: table グループ一覧: column レベル is TEXT, not a Long column (INTEGER)"},
    {"RenamedColumnInTheTemplate",
     [](const std::string& data) { run_sql(data + "ziriz.u", u8"ALTER TABLE ダイアリ RENAME COLUMN 天候 TO 天気"); },
     u8"data/ziriz.u: table ダイアリ: column 5 is 天気 where the catalogue has 天候"},
    {"MissingIndex", [](const std::string& data) { run_sql(data + "ziriz.d", u8"DROP INDEX idx_スケジュール_開始"); },
     u8"data/ziriz.d: table スケジュール: index idx_スケジュール_開始 is missing"},
    {"ExtraTable", [](const std::string& data) { run_sql(data + "ziriz.d", "CREATE TABLE scratch (x)"); },
     u8"data/ziriz.d: table scratch is not in the catalogue"},
    {"UnfinishedRename", [](const std::string&) { add_user_row("--icl--"); },
     "a user row is named --icl--: a rename did not finish"},
    {"TwoRowsOfOneName", [](const std::string&) { add_user_row("YUKI"); },
     "user YUKI: more than one row has this name"},
    {"ARowNameNoFolderCanCarry", [](const std::string&) { add_user_row("a/b"); },
     "user a/b: the name cannot name a folder"},
    {"OrphanUserFolder", [](const std::string& data) { platform::make_folder(data + "USER/次郎"); },
     u8"orphan folder data/USER/次郎: no user of that name"},
    {"AKeyGivenTwice",
     [](const std::string& data) {
       std::string conf = data + "../ziriz.conf";
       // The copy runs from the key to the end of the file, so any keys after it are doubled as
       // well. If the key were absent, find would give npos and substr would throw, failing the
       // test.
       std::string text = platform::read_file(conf).value_or("");
       platform::replace_file(conf, text + text.substr(text.find("PasswordScrambleKey=")), 0600);
     },
     "ziriz.conf: PasswordScrambleKey is given more than once"},
    {"TheEngineGivenTwice",
     [](const std::string& data) {
       std::string conf = data + "../ziriz.conf";
       // Two lines are appended, so the key is repeated whether or not the file already had one.
       platform::replace_file(conf, platform::read_file(conf).value_or("") + "Store=\nStore=\n", 0600);
     },
     "ziriz.conf: Store is given more than once"},
    {"OrphanBoardFolder", [](const std::string& data) { platform::make_folder(data + "Board/花子"); },
     u8"orphan folder data/Board/花子: no board of that name"},
};

// The case name becomes part of the test name, so it must be unique and hold only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AdminCheckDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A process stopped between writing a file's temporary and renaming it over
// the file leaves the temporary; check removes those older than a write can
// last and leaves a fresh one, which may be a write in progress.
TEST_F(AdminCheck, RemovesTemporariesThatStoppedWritesLeftAndKeepsFreshOnes) {
  // One leftover lies in the data folder itself and one in an owner's folder, so both levels must
  // be searched.
  const std::string abandoned[] = {data() + ".tmp.a1b2c3", data() + "USER/太郎/.tmp.Xy12Zq"};
  const std::string fresh = data() + "USER/太郎/.tmp.fresh1";
  for (const std::string& file : abandoned) {
    ASSERT_TRUE(platform::replace_file(file, "[Color]\n"));
    // Sets access and modification times an hour back, since a file just written would count as
    // fresh and be kept.
    const utimbuf an_hour_ago{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ASSERT_EQ(::utime(file.c_str(), &an_hour_ago), 0);
  }
  ASSERT_TRUE(platform::replace_file(fresh, "x"));
  auto run = run_admin("check " + site());
  // Leftover temporaries earn a note, not a failure.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(has_line(run.out, u8"note: removed the temporary file data/.tmp.a1b2c3 of an unfinished write")) << run.out;
  EXPECT_TRUE(has_line(run.out, u8"note: removed the temporary file data/USER/太郎/.tmp.Xy12Zq of an unfinished write"))
      << run.out;
  for (const std::string& file : abandoned) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::exists(fresh));
  // SetUp's user.ini shares the folder with a removed temporary, so this shows that the cleanup
  // spares real files.
  EXPECT_TRUE(std::filesystem::exists(data() + "USER/太郎/user.ini"));
}

// Uses no fixture, because the folder must stay empty. The refusal shares status 1 with damage, so
// the text on the error stream tells them apart.
TEST(AdminCheckUse, AFolderWithoutASiteIsRefused) {
  testing::TempFolder dir;
  auto run = run_admin("check " + dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("holds no site"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ziriz
