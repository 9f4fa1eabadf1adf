// Provisioning a site with ziriz-admin init.
#include <sys/stat.h>

#include <regex>
#include <string>

#include "platform/files.h"
#include "store/schema.h"
#include "site_fixture.h"

namespace ziriz {
namespace {

using testing::TempFolder;
using testing::query;
using testing::run_command;


// Runs the ziriz-admin init command on temporary folders and judges it by its exit status, its
// error text and what it leaves on disk. The first test provisions a site, queries both databases
// and reads the settings file, then runs init on the same folder again and compares the bytes with
// those read before that second run. The other test takes the failing path, where the status is
// nonzero and standard error is caught in a file to be searched.
TEST(AdminInit, ProvisionsEveryFolderDatabaseAndTheKey) {
  TempFolder dir;
  std::string site = dir.path() + "site/";
  ASSERT_EQ(run_command(std::string(ZIRIZ_ADMIN) + " init " + site), 0);
  for (const char* folder : {"data", "data/USER", "data/Board", "Log"}) EXPECT_TRUE(platform::is_folder(site + folder)) << folder;
  std::string shared = site + "data/ziriz.d", personal = site + "data/ziriz.u";
  EXPECT_EQ(query(shared, "PRAGMA journal_mode"), "wal");
  // Row count, lowest version and lowest 削除数 are joined with colons, so one row at version N reads
  // "1:N:0"; a second row would make it start with 2.
  EXPECT_EQ(query(shared, u8"SELECT count(*) || ':' || min(Version) || ':' || min(削除数) FROM Version"), "1:" + std::to_string(store::kSchemaVersion) + ":0");
  EXPECT_EQ(query(shared, u8"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                          u8"('ユーザー情報','グループ一覧','アドレス帳','スケジュール','タスク','外出先','設備名一覧','設備予約','システム','Version')"),
            "10");
  EXPECT_EQ(query(personal, u8"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                            u8"('アドレスグループ','メールトレイ一覧','メール','連絡メモ','メモ','ダイアリ','Version')"),
            "7");
  // The inner query sorts by rowid, so the names come in row order, each followed by its 変更不可
  // value: 受信トレイ with 1 gives 受信トレイ1.
  EXPECT_EQ(query(personal, u8"SELECT group_concat(フォルダー名 || 変更不可, ',') FROM (SELECT * FROM メールトレイ一覧 ORDER BY rowid)"),
            "受信トレイ1,送信トレイ1,送信済みトレイ1,削除済み1,消去待ち1");  // stored as Shift-JIS
  // No row but the Version row in a new SharedDatabase.
  EXPECT_EQ(query(shared, u8"SELECT (SELECT count(*) FROM ユーザー情報) + (SELECT count(*) FROM システム)"), "0");
  EXPECT_EQ(query(shared, "PRAGMA integrity_check"), "ok");

  auto conf = platform::read_file(site + "ziriz.conf");
  ASSERT_TRUE(conf);
  std::smatch m;
  // The newline right after the 20 characters makes a longer key fail, and the range from ! to ~
  // leaves out the space.
  ASSERT_TRUE(std::regex_search(*conf, m, std::regex("(^|\n)PasswordScrambleKey=([\\x21-\\x7e]{20})\n")));
  struct stat st;
  ASSERT_EQ(stat((site + "ziriz.conf").c_str(), &st), 0);
  // The mask drops the file type bits; only the owner may read or write the file that holds the
  // key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Running it again changes nothing.
  auto before_shared = platform::read_file(shared), before_personal = platform::read_file(personal);
  ASSERT_EQ(run_command(std::string(ZIRIZ_ADMIN) + " init " + site), 0);
  EXPECT_EQ(platform::read_file(site + "ziriz.conf"), conf);
  EXPECT_EQ(platform::read_file(shared), before_shared);
  EXPECT_EQ(platform::read_file(personal), before_personal);
  EXPECT_FALSE(platform::is_file(shared + ".new"));
}

TEST(AdminInit, AFolderThatCannotBeMadeFailsWithAMessage) {
  TempFolder dir;
  // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
  // rights the test runs with.
  ASSERT_TRUE(platform::replace_file(dir.path() + "plain-file", "x"));
  std::string out = dir.path() + "out.txt";
  EXPECT_NE(run_command(std::string(ZIRIZ_ADMIN) + " init " + dir.path() + "plain-file/site 2>" + out), 0);
  auto message = platform::read_file(out);
  ASSERT_TRUE(message);
  EXPECT_NE(message->find("cannot create the folder"), std::string::npos) << *message;
  EXPECT_NE(run_command(std::string(ZIRIZ_ADMIN) + " init 2>/dev/null"), 0);
}

}  // namespace
}  // namespace ziriz
