// ziriz-admin and symbolic links planted inside a site: check reports them as
// damage, and no command reads, writes or creates anything where one points.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin_run.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;
using testing::run_admin;

// Plants a symbolic link in a freshly made site, runs one ziriz-admin command on it and checks
// that nothing changed at the place the link points to. The cases are rows of a table: how to
// plant the link, which command to run, and the status and words expected. The fixture builds the
// site first, then the row plants its link, and only then is the outside folder recorded, since
// planting fills that folder. The record maps relative paths to file bytes, to link targets or to
// the word "folder", without following links, and is compared with a second one after the command.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    std::string what = "folder";
    if (fs::is_symlink(it->symlink_status())) {
      what = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(it->symlink_status())) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      what = s.str();
    }
    entries[fs::relative(it->path(), folder).string()] = what;
  }
  return entries;
}

// Whatever stands at the place goes first, since create_symlink throws when the name is taken. The
// removal takes a link itself and not its target. The target need not exist, which is how the
// dangling rows are made.
void link_at(const std::string& target, const std::string& at) {
  std::error_code ec;
  fs::remove_all(at, ec);
  fs::create_symlink(target, at);
}

// A folder outside the site that looks like an owner's: settings, and a
// database where the site's engine keeps its template in the data folder.
void fake_owner(const std::string& folder, const std::string& data) {
  fs::create_directory(folder);
  std::error_code no_template;
  // With the error code the copy does not throw when the data folder has no ziriz.u; the fake
  // owner then has only its settings.
  fs::copy_file(data + "ziriz.u", folder + "/ziriz.u", no_template);
  // The test searches the backup for the words "secret=outside", so this text and that search must
  // change together.
  std::ofstream(folder + "/user.ini") << "[ziriz]\nsecret=outside\n";
}

// One row of the table. The test calls plant before command runs, and `what` also gives the test
// its name.
struct Case {
  const char* what;
  std::function<void(const std::string& site, const std::string& data, const std::string& outside)> plant;
  // The command line, of the site folder and a destination folder beside it.
  std::function<std::string(const std::string& site, const std::string& dest)> command;
  bool succeeds;        // the command's exit status is 0
  const char* said;     // what its output or error says
};

// GoogleTest finds this by its name and argument type and prints the row's text in place of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// What a backup of a site whose engine cannot copy its data says.
constexpr const char* kCannotCopy = "this engine cannot copy a site's data yet";

// The unused second parameter gives this function the signature of Case::command, so it can stand
// in the table by name.
std::string check(const std::string& site, const std::string&) { return "check '" + site + "'"; }
// The single quotes keep a path one word in the shell; a path that itself held a single quote
// would break the line.
std::string backup(const std::string& site, const std::string& dest) {
  return "backup --no-progress '" + site + "' '" + dest + "'";
}
std::string init(const std::string& site, const std::string&) { return "init '" + site + "'"; }

// Rows may throw from plant when a file they copy is missing, which fails that test. The texts
// must stay distinct once everything but letters and digits is taken out, as they become test
// names.
const std::vector<Case> kCases = {
    {"check: a user's folder",
     [](auto&, auto& data, auto& outside) {
       fake_owner(outside + "owner", data);
       link_at(outside + "owner", data + "USER/jiro");
     },
     check, false, "symbolic link data/USER/jiro"},
    {"check: the SharedDatabase",
     [](auto&, auto& data, auto& outside) {
       // The copy comes before the link, because link_at removes the original. The link then leads
       // to a complete database, so check cannot be failing on a missing file.
       fs::copy_file(data + "ziriz.d", outside + "copy.d");
       link_at(outside + "copy.d", data + "ziriz.d");
     },
     check, false, "symbolic link data/ziriz.d"},
    {"check: a PersonalDatabase",
     [](auto&, auto& data, auto& outside) {
       // The copy throws when taro has no database file, so this row relies on what SetUp did for
       // taro.
       fs::copy_file(data + "USER/taro/ziriz.u", outside + "copy.u");
       link_at(outside + "copy.u", data + "USER/taro/ziriz.u");
     },
     check, false, "symbolic link data/USER/taro/ziriz.u"},
    {"check: the ErrorLog",
     [](auto& site, auto&, auto& outside) { link_at(outside + "log", site + "Log/Error.log"); }, check, false,
     "symbolic link Log/Error.log"},
    // A linked folder is no owner's: the backup leaves it out, and copies
    // nothing from where it points.
    {"backup: a user's folder",
     [](auto&, auto& data, auto& outside) {
       // The same fake owner as for check, but here the command must succeed and its result must
       // hold neither the marker text nor a jiro folder.
       fake_owner(outside + "owner", data);
       link_at(outside + "owner", data + "USER/jiro");
     },
     backup, true, "the symbolic link data/USER/jiro is no owner's folder and was left out"},
    {"backup: a user.ini",
     [](auto&, auto& data, auto& outside) {
       std::ofstream(outside + "user.ini") << "[ziriz]\nsecret=outside\n";
       fs::create_directories(data + "USER/taro");  // a site of files has made it
       link_at(outside + "user.ini", data + "USER/taro/user.ini");
     },
     backup, false, "symbolic link"},
    {"backup: a PersonalDatabase",
     [](auto&, auto& data, auto& outside) {
       fs::copy_file(data + "USER/taro/ziriz.u", outside + "copy.u");
       link_at(outside + "copy.u", data + "USER/taro/ziriz.u");
     },
     backup, false, "symbolic link data/USER/taro/ziriz.u"},
    {"backup: ziriz.conf",
     [](auto& site, auto&, auto& outside) {
       // The settings behind the link are the site's own, so the refusal comes from the link and
       // not from unreadable settings.
       fs::copy_file(site + "ziriz.conf", outside + "ziriz.conf");
       link_at(outside + "ziriz.conf", site + "ziriz.conf");
     },
     backup, false, "symbolic link"},
    {"restore: the Log folder",
     [](auto& site, auto&, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", site + "Log");
     },
     [](const std::string& site, const std::string& dest) {
       // run_admin appends its redirections to the end of the line, so they apply to the restore
       // alone. The expected words must therefore come from the restore, and what the backup
       // prints is not captured.
       return backup(site, dest) + " && " + ZIRIZ_ADMIN + " restore --force --no-progress '" + dest + "' '" + site + "'";
     },
     false, "a symbolic link stands there"},
    {"init: the users' folder",
     [](auto&, auto& data, auto& outside) {
       // The link leads to a real, empty folder, so anything init made through it would appear in
       // the second snapshot.
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "USER");
     },
     init, false, "symbolic link"},
    {"init: the Log folder",
     [](auto& site, auto&, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", site + "Log");
     },
     init, false, "symbolic link"},
    {"init: the SharedDatabase, dangling",
     [](auto&, auto& data, auto& outside) { link_at(outside + "new.d", data + "ziriz.d"); }, init, false,
     "symbolic link"},
    {"init: the template, dangling",
     [](auto&, auto& data, auto& outside) { link_at(outside + "new.u", data + "ziriz.u"); }, init, false,
     "symbolic link"},
    {"init: ziriz.conf, dangling",
     [](auto& site, auto&, auto& outside) { link_at(outside + "ziriz.conf", site + "ziriz.conf"); }, init, false,
     "symbolic link"},
};

// A site with the users taro and jiro, where taro also has mail opened and one setting stored, so
// that the rows have owners' files to replace.
class AdminLinks : public testing::Site, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    Site::SetUp();
    ASSERT_EQ(dbOpen("taro", "admin_links"), 1);
    // dbUserAppend adds through the open user listing, so this call has to come before the two
    // appends.
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    ASSERT_EQ(dbUserAppend("taro", "ﾀﾛｳ", nullptr, 0, 1), 1);
    ASSERT_EQ(dbUserAppend("jiro", "ｼﾞﾛｳ", nullptr, 0, 1), 1);
    ASSERT_EQ(dbMailOpenID("taro", 0), 1);
    ASSERT_EQ(set_user_info("taro", "color", "blue"), 1);
    // Ends the library's session before a link is planted and before the tool works on the site
    // from its own process.
    dbClose();
  }
  // Link targets and backup destinations live in separate folders; a backup written into outside_
  // would itself change the snapshot.
  testing::TempFolder outside_, beside_;
};

TEST_P(AdminLinks, NothingIsReadOrWrittenWhereALinkPoints) {
  const Case& c = GetParam();
  const std::string dest = beside_.path() + "dest";
  // Only the restore row joins two commands. Its backup's output is not captured, so the later
  // search for kCannotCopy could not see that message, and a trial backup asks the question first.
  if (c.command(site(), dest).find(" && ") != std::string::npos) {
    // A restore of a backup: the same site copied with nothing planted yet,
    // and the copy dropped.
    testing::AdminRun probe = run_admin(backup(site(), beside_.path() + "probe"));
    if ((probe.out + probe.err).find(kCannotCopy) != std::string::npos)
      GTEST_SKIP() << "the site's engine makes no backup yet: " << probe.err;
    std::error_code ec;
    // The last loop walks all of beside_, so the trial copy must not remain there.
    fs::remove_all(beside_.path() + "probe", ec);
  }
  c.plant(site(), data(), outside_.path());
  const auto before = snapshot(outside_.path());
  testing::AdminRun run = run_admin(c.command(site(), dest));
  if ((run.out + run.err).find(kCannotCopy) != std::string::npos)
    GTEST_SKIP() << "the site's engine makes no backup yet: " << run.err;
  // Only zero against nonzero is compared, so a row that expects failure accepts any nonzero
  // status.
  EXPECT_EQ(run.status == 0, c.succeeds) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
  // A file added, changed or removed outside alters the map, as does a link there that was turned
  // to another target.
  EXPECT_EQ(snapshot(outside_.path()), before);
  // A backup holds nothing of what lies outside the site.
  for (const auto& [path, content] : snapshot(beside_.path())) {
    EXPECT_EQ(content.find("secret=outside"), std::string::npos) << path;
    // The paths are relative to beside_, so the backup's own files begin with "dest/".
    EXPECT_FALSE(path.starts_with("dest/data/USER/jiro")) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, AdminLinks, ::testing::ValuesIn(kCases), [](const auto& info) {
  // A test name may hold only letters, digits and underscores: "check: a user's folder" becomes
  // "checkausersfolder".
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

}  // namespace
}  // namespace ziriz
