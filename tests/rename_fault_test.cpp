// Renames under faults: a folder that cannot be made, a database that cannot
// be copied, a settings file in the way, a full disk, a lock held too long and
// a renaming process killed at any point. A rename either happens whole or
// not at all, and says which.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <string>
#include <vector>

#include "fault_files.h"
#include "fault_vfs.h"
#include "frame/data_location.h"
#include "frame/owner_data.h"
#include "frame/owner_rename.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::fault::Error;
using testing::fault::Injection;
using testing::fault::Op;
namespace fault_files = testing::fault_files;

class RenameFaultTest : public testing::Site {
 protected:
  void SetUp() override {
    testing::fault::install();
    Site::SetUp();
    sql(u8"INSERT INTO ユーザー情報 (ユーザー名, よみ) VALUES ('taro', 't'), ('hanako', 'h')");
    dbOpen("", "test");
  }
  void TearDown() override {
    testing::fault::reset();
    set_lock_patience_for_testing(5000);
    set_rename_kill_point_for_testing(0);
    Site::TearDown();
  }
  std::string user_folder(const std::string& name) const { return data() + "USER/" + name + "/"; }
  // Gives taro a PersonalDatabase of about `kilobytes` and a user.ini.
  void furnish(int kilobytes = 4) {
    ASSERT_EQ(personal_db_path("taro"), user_folder("taro") + "ziriz.u");
    int rows = kilobytes / 4 + 1;
    sql(u8"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            u8") INSERT INTO 連絡メモ (メモ) SELECT hex(randomblob(2000)) FROM n",
        "USER/taro/ziriz.u");
    notes_ = rows;
    ASSERT_EQ(set_user_info("taro", "key", "value"), 1);
  }
  std::string names() {
    return sql(u8"SELECT group_concat(ユーザー名) FROM (SELECT ユーザー名 FROM ユーザー情報 ORDER BY ID)");
  }
  bool logged(const std::string& part) const {
    for (const std::string& line : log_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // Files a rename must never leave behind anywhere under data/.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    if (platform::is_file(data() + ".rename.intent")) found.push_back(".rename.intent");
    for (const std::string& folder : platform::folder_entries(data() + "USER"))
      for (const std::string& name : platform::folder_entries(data() + "USER/" + folder))
        if (name.find(".new") != std::string::npos || name.find("-journal") != std::string::npos ||
            name.starts_with(".tmp."))
          found.push_back(folder + "/" + name);
    return found;
  }
  // Everything of the user is under `name` and nothing under `other`.
  void expect_whole_under(const std::string& name, const std::string& other) {
    EXPECT_EQ(sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '--icl--'"), "0");
    EXPECT_EQ(sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '" + name + "'"), "1");
    EXPECT_EQ(sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '" + other + "'"), "0");
    EXPECT_FALSE(platform::is_folder(user_folder(other))) << other;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    if (notes_ > 0) {
      EXPECT_EQ(sql(u8"SELECT count(*) FROM 連絡メモ", "USER/" + name + "/ziriz.u"), std::to_string(notes_));
      EXPECT_EQ(sql("PRAGMA integrity_check", "USER/" + name + "/ziriz.u"), "ok");
      EXPECT_STREQ(get_user_info(name.c_str(), "key"), "value");
    }
  }
  int notes_ = 0;
};

// Nothing was renamed, and the answer says so with an ErrorLog line: the row,
// the old folder and nothing new.
TEST_F(RenameFaultTest, ARenameThatCannotMoveTheDataAnswersZeroAndChangesNothing) {
  furnish();
  enum Fault { kLongName, kFileInTheWay, kFolderRefused, kNotADatabase, kDiskFull, kSettingsInTheWay, kSettingsDiskFull };
  for (Fault fault : {kLongName, kFileInTheWay, kFolderRefused, kNotADatabase, kDiskFull, kSettingsInTheWay,
                      kSettingsDiskFull}) {
    SCOPED_TRACE(fault);
    std::string to = fault == kLongName ? std::string(299, 'j') : "jiro";
    if (fault == kFileInTheWay) {
      ASSERT_TRUE(platform::replace_file(data() + "USER/jiro", "in the way"));
    }
    std::string saved;
    if (fault == kNotADatabase) {
      dbClose();
      saved = *platform::read_file(user_folder("taro") + "ziriz.u");
      ASSERT_TRUE(platform::replace_file(user_folder("taro") + "ziriz.u", std::string(8192, 'x')));
      dbOpen("", "test");
    }
    if (fault == kSettingsInTheWay) {
      ASSERT_TRUE(platform::make_folder(user_folder("jiro")));
      ASSERT_TRUE(platform::make_folder(user_folder("jiro") + "user.ini"));
    }
    std::size_t lines = log_lines().size();
    {
      Injection full(Op::kWrite, fault == kDiskFull ? 3 : 1000000, Error::kFull, "USER/jiro/", true);
      fault_files::Injection refused(fault_files::Call::kMkdir, fault == kFolderRefused ? 1 : 1000000, EIO,
                                     "USER/jiro", true);
      fault_files::Injection settings_full(fault_files::Call::kWrite, fault == kSettingsDiskFull ? 1 : 1000000,
                                           ENOSPC, "USER/jiro/.tmp.", true);
      EXPECT_EQ(dbUserNameChange("taro", to.c_str(), nullptr), 0);
    }
    EXPECT_GT(log_lines().size(), lines);
    EXPECT_TRUE(logged("\tUser\tRename Error:"));
    EXPECT_EQ(names(), "taro,hanako");
    EXPECT_TRUE(platform::is_file(user_folder("taro") + "ziriz.u"));
    EXPECT_TRUE(platform::is_file(user_folder("taro") + "user.ini"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    if (fault == kFileInTheWay) {
      EXPECT_TRUE(platform::is_file(data() + "USER/jiro"));
      platform::remove_file(data() + "USER/jiro");
    } else if (fault == kSettingsInTheWay) {
      EXPECT_EQ(platform::folder_entries(user_folder("jiro")), std::vector<std::string>{"user.ini"});
      platform::remove_folder(user_folder("jiro") + "user.ini");
      platform::remove_folder(user_folder("jiro"));
    } else {
      EXPECT_FALSE(platform::is_folder(data() + "USER/" + to));
    }
    if (fault == kNotADatabase) {
      dbClose();
      ASSERT_TRUE(platform::replace_file(user_folder("taro") + "ziriz.u", saved));
      dbOpen("", "test");
    }
  }
  // With the faults gone the same rename works.
  ASSERT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  expect_whole_under("jiro", "taro");
}

// A settings write on a full disk says so and leaves the file as it was.
TEST_F(RenameFaultTest, ASettingsWriteOnAFullDiskAnswersZero) {
  furnish();
  {
    fault_files::Injection full(fault_files::Call::kWrite, 1, ENOSPC, "USER/taro/", true);
    EXPECT_EQ(set_user_info("taro", "key", "changed"), 0);
    EXPECT_EQ(set_user_ninfo("taro", "other", 5), 0);
    EXPECT_GT(fault_files::failures(), 0);
  }
  EXPECT_STREQ(get_user_info("taro", "key"), "value");
  EXPECT_EQ(get_user_info("taro", "other"), nullptr);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The copy is readable by exactly whom the database it replaces was.
TEST_F(RenameFaultTest, TheMovedDatabaseKeepsItsMode) {
  furnish();
  mode_t old_umask = ::umask(022);
  ASSERT_TRUE(platform::set_file_mode(user_folder("taro") + "ziriz.u", 0640));
  EXPECT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  ::umask(old_umask);
  EXPECT_EQ(platform::file_mode(user_folder("jiro") + "ziriz.u"), 0640u);
}

// No wait is endless: a rename lock or settings lock that another process
// keeps gives 0 and an ErrorLog line after a bounded wait.
TEST_F(RenameFaultTest, LocksHeldElsewhereAreWaitedForABoundedTime) {
  furnish();
  set_lock_patience_for_testing(200);
  {
    platform::FileLock other(data() + ".rename.lock", 0);  // another open file: another holder
    ASSERT_TRUE(other.held());
    EXPECT_EQ(dbUserNameChange("taro", "jiro", nullptr), 0);
    EXPECT_TRUE(logged("\tUser\tRename Error:"));
  }
  EXPECT_EQ(names(), "taro,hanako");
  {
    platform::FileLock other(data() + ".settings.lock", 0);
    EXPECT_EQ(set_user_info("taro", "key", "changed"), 0);
    EXPECT_TRUE(logged("\tSettings\t"));
    // A rename that cannot move user.ini in time moves nothing.
    EXPECT_EQ(dbUserNameChange("taro", "jiro", nullptr), 0);
  }
  expect_whole_under("taro", "jiro");
  EXPECT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  expect_whole_under("jiro", "taro");
}

// A renaming process killed at any point: whatever finds its intent next
// (the next open of the User table, the next rename, the administrator's
// check) leaves the user whole under one name, with no temporary name, no
// files split between folders and no temporary copies.
TEST_F(RenameFaultTest, ARenameKilledAtAnyPointIsFinishedOrRolledBack) {
  furnish(4096);  // a few megabytes: the copy takes a while
  dbClose();
  auto rename_in_child = [&](const std::string& from, const std::string& to, int kill_point,
                             long delay_us) -> long {
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
      set_rename_kill_point_for_testing(kill_point);
      dbOpen("", "renamer");
      _exit(dbUserNameChange(from.c_str(), to.c_str(), nullptr) == 1 ? 0 : 1);
    }
    if (delay_us >= 0) {
      usleep(static_cast<useconds_t>(delay_us));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (delay_us < 0 && kill_point == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
  };
  std::string name = "taro", other = "jiro";
  // How long a whole rename takes here, to spread the kills over it.
  long whole_us = rename_in_child(name, other, 0, -1);
  std::printf("a whole rename in a child process: %ld us\n", whole_us);
  std::swap(name, other);
  dbOpen("", "test");
  expect_whole_under(name, other);
  dbClose();

  constexpr int kPoints = 8, kDelays = 12;
  for (int round = 0; round < kPoints + kDelays; ++round) {
    SCOPED_TRACE(round);
    if (round < kPoints) {
      rename_in_child(name, other, round + 1, -1);  // dies at its own checkpoint
    } else {
      rename_in_child(name, other, 0, whole_us * (round - kPoints) / kDelays);
    }
    dbOpen("", "test");
    switch (round % 3) {
      case 0: {  // the next open of the User table
        ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
        dbUserClose();
        break;
      }
      case 1:  // the administrator's check
        EXPECT_TRUE(recover_owner_rename(RenameLockWait::kBounded));
        break;
      case 2:  // the next rename, of someone else
        EXPECT_EQ(dbUserNameChange("hanako", ("hanako" + std::to_string(round)).c_str(), nullptr), 1);
        EXPECT_EQ(dbUserNameChange(("hanako" + std::to_string(round)).c_str(), "hanako", nullptr), 1);
        break;
    }
    // Which name it has now depends on where the process died.
    if (sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '" + other + "'") == "1") std::swap(name, other);
    expect_whole_under(name, other);
    if (::testing::Test::HasFailure()) break;
    dbClose();
  }
  int finished = 0, rolled_back = 0;
  for (const std::string& line : log_lines()) {
    finished += line.find("was finished") != std::string::npos;
    rolled_back += line.find("was rolled back") != std::string::npos;
  }
  std::printf("unfinished renames: %d finished, %d rolled back\n", finished, rolled_back);
  EXPECT_GT(finished, 0);
  EXPECT_GT(rolled_back, 0);
}

// A long-lived process that already opened the User table does not look
// for an unfinished rename again while nobody changed the SharedDatabase;
// a rename killed once it renamed the row has changed it, so that process's
// next open (same request cycle, same connection) still ends the rename.
TEST_F(RenameFaultTest, ALongLivedProcessEndsARenameKilledSinceItsLastOpen) {
  furnish();
  dbClose();
  std::string name = "taro", other = "jiro";
  for (int point = 2; point <= 8; ++point) {
    SCOPED_TRACE(point);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t daemon = fork();
    if (daemon == 0) {
      close(go[1]);
      dbOpen("", "daemon");
      if (dbUserOpen(nullptr, nullptr, nullptr) != 1) _exit(2);
      dbUserClose();
      if (dbUserOpen(nullptr, nullptr, nullptr) != 1) _exit(2);  // the quick way: nothing changed
      dbUserClose();
      char c;
      if (read(go[0], &c, 1) != 1) _exit(3);
      if (dbUserOpen(nullptr, nullptr, nullptr) != 1) _exit(4);
      dbUserClose();
      _exit(0);
    }
    close(go[0]);
    pid_t renamer = fork();
    if (renamer == 0) {
      set_rename_kill_point_for_testing(point);
      dbOpen("", "renamer");
      _exit(dbUserNameChange(name.c_str(), other.c_str(), nullptr) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(renamer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    waitpid(daemon, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Only the daemon opened the User table since the renamer died.
    EXPECT_EQ(sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '--icl--'"), "0");
    if (sql(u8"SELECT count(*) FROM ユーザー情報 WHERE ユーザー名 = '" + other + "'") == "1") std::swap(name, other);
    dbOpen("", "test");
    expect_whole_under(name, other);
    dbClose();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace ziriz
