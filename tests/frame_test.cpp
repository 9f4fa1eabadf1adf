// Start and end of a request, data locations, provisioning of personal
// databases, the ErrorLog and the maintenance test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "store/store_error.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::BareSite;
using testing::Site;

// The fields of an ErrorLog line after its time stamp.
std::vector<std::string> fields_after_stamp(const std::string& line) {
  // Splits on tabs starting from the first one, so the stamp itself is dropped: "S\tprog\ttaro"
  // gives {"prog", "taro"}. A line without a tab gives no fields, and a tab at the very end gives
  // a last empty field.
  std::vector<std::string> fields;
  std::size_t start = line.find('\t');
  while (start != std::string::npos) {
    std::size_t end = line.find('\t', start + 1);
    fields.push_back(line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    // The tab that ends one field starts the next; when none is left, start becomes npos and the
    // loop ends after the last field is stored.
    start = end;
  }
  return fields;
}

class FrameTest : public Site {};

TEST_F(FrameTest, OpenSetsUserAndModuleAsRequestsFollowOneAnother) {
  ASSERT_EQ(dbOpen("", "prog"), 1);
  EXPECT_EQ(data_location()->user_name, "");
  EXPECT_EQ(module_name(), "prog");
  ASSERT_EQ(dbOpen("taro", "prog2"), 1);
  EXPECT_EQ(data_location()->user_name, "taro");
  EXPECT_EQ(module_name(), "prog2");
  // An empty user in a later dbOpen keeps the user of the earlier one, while the module name is
  // replaced every time.
  ASSERT_EQ(dbOpen("", "x"), 1);
  EXPECT_EQ(data_location()->user_name, "taro");
  EXPECT_EQ(module_name(), "x");
  EXPECT_EQ(data_location()->shared_db_path, testing::where(data(), store::DatabaseName::shared()));
}

TEST_F(FrameTest, SetModuleNameChangesTheUserOnlyWhenGivenAndLocated) {
  nvSetModuleName("hanako", "before");  // no CDataLocation: user ignored
  EXPECT_EQ(data_location(), nullptr);
  EXPECT_EQ(module_name(), "before");
  dbOpen("taro", "m");
  nvSetModuleName(nullptr, "m2");
  EXPECT_EQ(data_location()->user_name, "taro");
  // Unlike dbOpen, an empty string here clears the user; only a null pointer leaves it as it is.
  nvSetModuleName("", "m3");
  EXPECT_EQ(data_location()->user_name, "");
  EXPECT_EQ(module_name(), "m3");
}

TEST_F(FrameTest, LongModuleNamesAreCutOnACharacterBoundary) {
  // 98 single bytes, then a two-byte character at bytes 99 and 100, then 'x'. A plain cut at 99
  // bytes would keep half of that character, so the name ends at 98; the 5000 single bytes below
  // fill all 99.
  std::string name(98, 'm');
  name += "表x";  // the double-byte character would straddle byte 99
  dbOpen("", name.c_str());
  EXPECT_EQ(module_name(), std::string(98, 'm'));
  dbOpen("", std::string(5000, 'n').c_str());
  EXPECT_EQ(module_name().size(), 99u);
  dbOpen("", nullptr);
  EXPECT_EQ(module_name(), "");
}

TEST_F(FrameTest, ErrorLogLineFormat) {
  dbOpen("taro", "prog");
  write_error_log("System", "Open Error:", "(3024) Could not find file.");
  // With an empty detail the line ends right after the text, with no extra field.
  write_error_log("User", "Re Open", "");
  dbClose();
  write_error_log("User", "Next Error:", "line\r\nbreak\tand tab");
  auto lines = log_lines();
  // Must stop the test on a wrong count, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t.*)"))) << lines[0];
  // The last two arguments are joined into one field with nothing between them, so a line has four
  // fields after its stamp.
  EXPECT_EQ(fields_after_stamp(lines[0]), (std::vector<std::string>{"prog", "taro", "System", "Open Error:(3024) Could not find file."}));
  EXPECT_EQ(fields_after_stamp(lines[1]), (std::vector<std::string>{"prog", "taro", "User", "Re Open"}));
  // After dbClose the user is unknown; the module name survives. A caller's
  // line break or tab never starts a new line or field.
  EXPECT_EQ(fields_after_stamp(lines[2]), (std::vector<std::string>{"prog", "不明", "User", "Next Error:line  break and tab"}));
}

TEST_F(FrameTest, StoreErrorsAreLoggedWithNumberAndDescription) {
  log_store_error("System", "Open Error:", store::StoreError(3024, "Could not find file 'x'."));
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(fields_after_stamp(lines[0]).back(), "Open Error:(3024) Could not find file 'x'.");
}

TEST_F(BareSite, WithoutALogFolderNothingIsWrittenAndResultsAreUnchanged) {
  ASSERT_TRUE(platform::remove_folder(site() + "Log"));
  write_error_log("System", "Open Error:", "x");
  // The failed open still answers 0 when its error has nowhere to be logged.
  EXPECT_EQ(dbSystemOpen(), 0);  // no SharedDatabase here
  EXPECT_FALSE(platform::is_folder(site() + "Log"));
}

TEST_F(FrameTest, SecondCloseReleasesNothingAndReturnsZero) {
  dbOpen("taro", "prog");
  dbClose();
  EXPECT_EQ(data_location(), nullptr);
  EXPECT_EQ(dbClose(), 0);
}

TEST_F(FrameTest, PersonalDatabasesAreProvisionedOnceForUsersAndBoards) {
  dbOpen("", "prog");
  struct Case { const char* owner; std::string path; };
  // The board prefix matches in either case: the third owner leads to the file that the second one
  // already made.
  for (const Case& k : {Case{"taro", data() + "USER/taro/ziriz.u"}, Case{"\\Board\\news", data() + "Board/news/ziriz.u"},
                        Case{"\\board\\news", data() + "Board/news/ziriz.u"}}) {
    EXPECT_EQ(personal_db_path(k.owner), k.path) << k.owner;
    EXPECT_TRUE(platform::is_file(k.path));
  }
  auto template_bytes = platform::read_file(data() + "ziriz.u");
  EXPECT_EQ(platform::read_file(data() + "USER/taro/ziriz.u"), template_bytes);
  // An existing PersonalDatabase is never replaced by the template.
  ASSERT_TRUE(platform::replace_file(data() + "USER/taro/ziriz.u", "mine"));
  // Called only for its effect on the disk: the file now holds "mine", and a second provisioning
  // would bring the template's bytes back.
  personal_db_path("taro");
  EXPECT_EQ(platform::read_file(data() + "USER/taro/ziriz.u"), std::optional<std::string>("mine"));
}

TEST_F(FrameTest, FoldersAreMatchedWithoutRegardToAsciiCase) {
  // The folder exists in another case before the first lookup, so both spellings must resolve to
  // it instead of making a second folder beside it.
  ASSERT_TRUE(platform::make_folder(data() + "USER/Taro"));
  dbOpen("", "prog");
  EXPECT_EQ(personal_db_path("taro"), data() + "USER/Taro/ziriz.u");
  EXPECT_EQ(owner_folder("TARO"), data() + "USER/Taro/");
}

TEST_F(FrameTest, OwnerNamesThatWouldLeaveTheDataFolderAreRefused) {
  dbOpen("", "prog");
  const char* refused[] = {"", "..", ".", "../taro", "a/b", "a\\b", "\\Board\\", "\\Board\\..", "\\Board\\a/b",
                           "\\Board\\a\\b", "\\x\\y", "\\",
                           // A lead byte does not hide a '/' after it: the file system splits there.
                           "\x81/..", "\x95/.", "x\x81/y", "\\Board\\\x81/.."};
  for (const char* owner : refused) {
    EXPECT_FALSE(is_valid_owner_name(owner)) << owner;
    EXPECT_EQ(personal_db_path(owner), "") << owner;
    EXPECT_FALSE(testing::exists(store::DatabaseName::personal(owner))) << owner;
  }
  // The explicit length keeps the zero byte inside the name; a plain literal would end before it.
  // In the next check the zero byte stands where a trail byte would, and is refused there too.
  EXPECT_FALSE(is_valid_owner_name(std::string_view("a\0b", 3)));
  EXPECT_FALSE(is_valid_owner_name(std::string_view("a\x81\0b", 4)));
  // A double-byte character whose trail byte is 0x5C is no backslash.
  EXPECT_TRUE(is_valid_owner_name("\x83\x5C"));
  EXPECT_EQ(personal_db_path("\x83\x5C"), testing::where(data(), store::DatabaseName::personal("\x83\x5C")));
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\x83\x5C")));
  EXPECT_FALSE(platform::is_file(data() + "ziriz.u.x"));
}

TEST_F(FrameTest, WithoutADataLocationPathsFollowTheLibraryFolder) {
  ASSERT_EQ(data_location(), nullptr);
  EXPECT_EQ(shared_db_path(), testing::where(data(), store::DatabaseName::shared()));
  EXPECT_EQ(personal_db_path("taro"), testing::where(data(), store::DatabaseName::personal("taro")));
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("taro")));
  // The lookups above worked out their paths without creating a data location as a side effect.
  EXPECT_EQ(data_location(), nullptr);
}

TEST_F(FrameTest, MaintenanceTest) {
  EXPECT_EQ(IsdbZirizExit(), 1);
  // An empty file is enough, as the test looks for the program's presence.
  ASSERT_TRUE(platform::replace_file(site() + "ziriz.exe", ""));
  EXPECT_EQ(IsdbZirizExit(), 1);  // only one of the two programs
  ASSERT_TRUE(platform::replace_file(site() + "reDived.exe", ""));
  EXPECT_EQ(IsdbZirizExit(), 0);
  {
    // The maintenance program runs: it holds the lock in another process.
    int ready[2];
    // The child writes to the pipe only once it has built the lock, so the parent's blocking read
    // keeps it from testing too early.
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      platform::FileLock lock(site() + "ruRuvi.lock");
      char c = 'x';
      (void)!write(ready[1], &c, 1);
      // Keeps the process, and with it the lock, alive until the parent kills it.
      pause();
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(IsdbZirizExit(), 1);
    kill(child, SIGKILL);
    // Waits until the child is really gone; without this the last check could run while the lock
    // is still held.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
  }
  EXPECT_EQ(IsdbZirizExit(), 0);  // the lock vanished with its process
}

TEST_F(FrameTest, AProgramEndingWithoutCloseExitsCleanly) {
  // The exit runs in a child, so a crash in a static destructor shows up as a status here instead
  // of ending the test program.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Stops at the first open that fails; exit code 3 then tells a failed setup from a failed
    // shutdown, which a signal would end.
    bool opened = dbOpen("taro", "exit") && dbSystemOpen() && dbGroupOpen() && dbUserOpen(nullptr, nullptr, "*");
    std::exit(opened ? 0 : 3);  // static destructors run with the cursors still open
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Literals, LibraryTextsAreShiftJis) {
  // Plain literals hold two bytes for each of these characters and u8 literals three. The tests
  // that compare names byte by byte, such as the cut at 99 bytes, depend on this encoding.
  EXPECT_EQ(std::string("掲示板"), "\x8C\x66\x8E\xA6\x94\xC2");
  EXPECT_EQ(std::string(u8"掲示板"), "\xE6\x8E\xB2\xE7\xA4\xBA\xE6\x9D\xBF");
}

}  // namespace
}  // namespace ziriz
