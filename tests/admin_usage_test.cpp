// ziriz-admin's command line: help on request, usage errors, the version, and
// operands that look like options.
#include <string>

#include "admin_run.h"
#include "platform/files.h"

namespace ziriz {
namespace {

using testing::run_admin;
using testing::TempFolder;

// Runs ziriz-admin with good and bad command lines and checks the exit status, which of the two
// output streams carries the text, and that no folder comes into being by mistake. Help and
// version requests must exit 0 and leave standard error empty, while wrong uses must exit 2 and
// leave standard output empty. Tests whose operands could turn into folders run in a temporary
// folder, so a stray one would be found there. The list below drives the help test, both for the
// entries in the general help and for the help of each command in it.
const char* const kCommands[] = {"init", "check", "backup", "restore", "export", "import", "upgrade", "debug-log"};

TEST(AdminUsage, HelpOfTheToolAndOfEveryCommandGoesToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    auto run = run_admin(help);
    EXPECT_EQ(run.status, 0) << help;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(run.out.rfind("usage: ziriz-admin", 0), 0u) << run.out;
    // The two spaces before the name match it as an entry of the command list and not as a word
    // within a sentence.
    for (const char* command : kCommands) EXPECT_NE(run.out.find(std::string("  ") + command), std::string::npos) << command;
    EXPECT_EQ(run.err, "");
  }
  for (const char* command : kCommands) {
    for (const char* help : {"--help", "-h"}) {
      auto run = run_admin(std::string(command) + " " + help);
      EXPECT_EQ(run.status, 0) << command << " " << help << ": " << run.err;
      EXPECT_EQ(run.out.rfind(std::string("usage: ziriz-admin ") + command, 0), 0u) << run.out;
      EXPECT_NE(run.out.find("--help"), std::string::npos);
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(AdminUsage, WrongUsesPrintTheUsageOnStandardErrorAndExit2) {
  // The arguments go to the shell as they stand, so '' in a row reaches the tool as an empty
  // operand.
  struct Case {
    const char* args;
    const char* says;  // in the message before the usage
  };
  const Case cases[] = {
      {"", "usage: ziriz-admin"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"--frobnicate", "unknown option '--frobnicate'"},
      {"-x", "unknown option '-x'"},
      {"init", "missing operand"},
      {"init a b", "extra operand 'b'"},
      {"init ''", "'' names no folder"},
      {"init -", "'-' names no folder"},
      {"init --force site", "unknown option '--force'"},
      {"check", "missing operand"},
      {"check a b", "extra operand 'b'"},
      {"check -q site", "unknown option '-q'"},
      {"backup site", "missing operand"},
      {"backup a b c", "extra operand 'c'"},
      {"restore backup", "missing operand"},
      {"restore --frob a b", "unknown option '--frob'"},
      {"debug-log stray", "extra operand 'stray'"},
      {"debug-log --follow --reset", "exclude each other"},
  };
  TempFolder cwd;
  for (const Case& c : cases) {
    auto run = run_admin(c.args, cwd.path());
    // Status 2 marks a wrong command line; a well-formed one that fails, such as upgrade on a
    // folder without a site, exits 1.
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find("usage: ziriz-admin"), std::string::npos) << c.args << ": " << run.err;
  }
  // Nothing was made by any of them.
  EXPECT_FALSE(platform::is_folder(cwd.path() + "site"));
  EXPECT_FALSE(platform::is_folder(cwd.path() + "a"));
}

TEST(AdminUsage, VersionIsTheLibrarysVersion) {
  auto run = run_admin("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string prefix = "ziriz-admin (libziriz) ";
  ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
  // The prefix check above guarantees a text that is not empty, so back() is valid; the next step
  // drops this last character unseen.
  ASSERT_EQ(run.out.back(), '\n');
  std::string version = run.out.substr(prefix.size(), run.out.size() - prefix.size() - 1);
  // The shared library's file carries the same version: libziriz.so.1.0.0.
  std::string library = ZIRIZ_SHARED_LIBRARY;
  // For version 1.0.0, five characters long, the last six of the file name are compared with
  // ".1.0.0". The dot keeps 11.0.0 from passing as 1.0.0.
  EXPECT_EQ(library.substr(library.size() - version.size() - 1), "." + version) << library;
}

TEST(AdminUsage, AnArgumentThatLooksLikeAnOptionIsNeverAFolder) {
  TempFolder cwd;
  // Help wins before or after an operand, and also where operands are missing, as in "check
  // --help".
  for (const char* args : {"init --help", "init site --help", "init -h site", "check --help", "backup --help x y"}) {
    auto run = run_admin(args, cwd.path());
    EXPECT_EQ(run.status, 0) << args;
  }
  EXPECT_FALSE(platform::is_folder(cwd.path() + "--help"));
  EXPECT_FALSE(platform::is_folder(cwd.path() + "-h"));
  EXPECT_FALSE(platform::is_folder(cwd.path() + "site"));
  // After "--" an operand is one, whatever it looks like.
  auto run = run_admin("init -- -site", cwd.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The relative operand is resolved in cwd, so the database has to be in the -site folder there.
  EXPECT_EQ(testing::check_database(cwd.path() + "-site/data/", store::DatabaseName::shared()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ziriz
