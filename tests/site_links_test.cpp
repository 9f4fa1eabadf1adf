// Symbolic links planted inside a site: the library follows none of them.
// Wherever a link stands in place of a file or folder of the site, the
// operation answers 0 with an ErrorLog line that says where (for the
// ErrorLog itself, no line anywhere), and nothing is written, created or
// changed where the link points. The site folder and data/ themselves may
// be links: an administrator's choice. Owners' folders, their settings
// files and the settings and rename locks are files of a site whose engine
// keeps its databases in files; a site of the server engine has none of them,
// and a name a link stands under there is simply a name.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "frame/site.h"
#include "platform/library_path.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;

// Every entry under `folder` with its content (files) or its target (links).
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string what;
    if (fs::is_symlink(it->symlink_status())) {
      what = "-> " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(it->symlink_status())) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      what = s.str();
    } else {
      what = "folder";
    }
    entries[fs::relative(p, folder).string()] = what;
  }
  return entries;
}

// One place of the site where a link is planted, and an operation that uses
// what belongs there.
struct Plant {
  const char* where;
  // Plants the link(s); `data` and `outside` end in '/'.
  std::function<void(const std::string& site, const std::string& data, const std::string& outside)> plant;
  // The operation, as a request program calls it.
  std::function<int()> operation;
  int answer = 0;         // what the operation answers
  bool logged = true;     // an ErrorLog line names the link
  // For a place that only a site of files has (an owner's folder, settings
  // file or lock): what the operation answers where nothing stands in its
  // way, which is what a site that keeps no such file answers; 0 otherwise.
  int unhindered = 0;
};

void PrintTo(const Plant& plant, std::ostream* out) { *out << plant.where; }

void link_at(const std::string& target, const std::string& at) {
  std::error_code ec;
  fs::remove_all(at, ec);
  fs::create_symlink(target, at);
}

// A real outside copy of a site's file, and the site's file a link to it.
void link_to_copy(const std::string& file, const std::string& copy) {
  fs::copy_file(file, copy);
  link_at(copy, file);
}

// Makes taro's PersonalDatabase and user.ini, and closes every connection.
void make_taro_data() {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  ASSERT_EQ(set_user_info("taro", "color", "blue"), 1);
  dbMailClose();
  dbClose();
  ASSERT_EQ(dbOpen("taro", "links"), 1);
}

int failing_open() { return dbTaskOpenOrder("taro", nullptr, "no such column"); }  // a syntax error: logged

const std::vector<Plant> kPlants = {
    {"a user's folder",
     [](auto&, auto& data, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "USER/taro");
     },
     [] { return dbMailOpenID("taro", 0) + dbMemoOpen("taro", 0) + set_user_info("taro", "k", "v"); }, 0, true, 3},
    {"a board's folder",
     [](auto&, auto& data, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "Board/news");
     },
     [] { return dbBoardOpen("news", 0) + set_user_info("\\Board\\news", "k", "v"); }, 0, true, 2},
    {"the users' folder",
     [](auto&, auto& data, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "USER");
     },
     [] { return dbMailOpenID("taro", 0) + set_user_info("taro", "k", "v"); }, 0, true, 2},
    {"the boards' folder",
     [](auto&, auto& data, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "Board");
     },
     [] { return dbBoardOpen("news", 0); }, 0, true, 1},
    {"a PersonalDatabase",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       link_to_copy(data + "USER/taro/ziriz.u", outside + "copy.u");
     },
     [] {
       int opened = dbMemoOpen("taro", 0) + dbMailOpenID("taro", 0);
       DB_MEMO memo{};
       std::strcpy(memo.title, "x");
       return opened + dbMemoAppend(&memo);
     }},
    {"a PersonalDatabase, dangling",
     [](auto&, auto& data, auto& outside) {
       fs::create_directory(data + "USER/hanako");
       link_at(outside + "new.u", data + "USER/hanako/ziriz.u");
     },
     [] { return dbMailOpenID("hanako", 0); }},
    {"a board's PersonalDatabase",
     [](auto&, auto& data, auto& outside) {
       ASSERT_EQ(dbBoardOpen("news", 0), 1);
       dbBoardClose();
       dbClose();
       ASSERT_EQ(dbOpen("taro", "links"), 1);
       link_to_copy(data + "Board/news/ziriz.u", outside + "copy.u");
     },
     [] { return dbBoardOpen("news", 0); }},
    {"a write-ahead log",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       link_at(outside + "wal", data + "USER/taro/ziriz.u-wal");
     },
     [] { return dbMailOpenID("taro", 0); }},
    {"a shared-memory index",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       link_at(outside + "shm", data + "USER/taro/ziriz.u-shm");
     },
     [] { return dbMailOpenID("taro", 0); }},
    {"the SharedDatabase",
     [](auto&, auto& data, auto& outside) {
       dbClose();
       link_to_copy(data + "ziriz.d", outside + "copy.d");
       ASSERT_EQ(dbOpen("taro", "links"), 1);
     },
     [] { return dbUserOpen(nullptr, nullptr, "*") + dbGroupOpen(); }},
    {"the template",
     [](auto&, auto& data, auto& outside) { link_to_copy(data + "ziriz.u", outside + "template.u"); },
     [] { return dbMailOpenID("hanako", 0); }},
    {"a user.ini",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       std::ofstream(outside + "user.ini") << "[ziriz]\nk=outside\n";
       fs::create_directories(data + "USER/taro");  // a site of files has made it
       link_at(outside + "user.ini", data + "USER/taro/user.ini");
     },
     [] { return set_user_info("taro", "k", "v") + (get_user_info("taro", "k") != nullptr ? 1 : 0); }, 0, true, 2},
    {"a user.ini, dangling",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       fs::create_directories(data + "USER/taro");  // a site of files has made it
       link_at(outside + "user.ini", data + "USER/taro/user.ini");
     },
     [] { return set_user_ninfo("taro", "k", 1); }, 0, true, 1},
    {"a board's user.ini",
     [](auto&, auto& data, auto& outside) {
       ASSERT_EQ(set_user_ninfo("\\Board\\news", "Board\\MaxCount", 50), 1);
       std::error_code no_file;  // a site that keeps its settings in no file
       fs::copy_file(data + "Board/news/user.ini", outside + "user.ini", no_file);
       fs::create_directories(data + "Board/news");
       link_at(outside + "user.ini", data + "Board/news/user.ini");
     },
     [] { return set_user_ninfo("\\Board\\news", "Board\\MaxCount", 20); }, 0, true, 1},
    {"the settings lock, dangling",
     [](auto&, auto& data, auto& outside) { link_at(outside + "lock", data + ".settings.lock"); },
     [] { return set_user_info("taro", "k", "v"); }, 0, true, 1},
    {"the rename lock, dangling",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       link_at(outside + "lock", data + ".rename.lock");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }, 0, true, 1},
    {"the rename intent, dangling",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       link_at(outside + "intent", data + ".rename.intent");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }, 0, true, 1},
    {"a renamed user's new folder",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", data + "USER/jiro");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }, 0, true, 1},
    {"a renamed user's new user.ini",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       fs::create_directory(data + "USER/jiro");
       link_at(outside + "user.ini", data + "USER/jiro/user.ini");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }, 0, true, 1},
    {"a renamed user's new PersonalDatabase",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       fs::create_directory(data + "USER/jiro");
       link_at(outside + "new.u", data + "USER/jiro/ziriz.u");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }},
    // A stray link under the name of a copy's temporary file is removed
    // (never followed) and the copy made in its place.
    {"a copy's temporary file",
     [](auto&, auto& data, auto& outside) {
       make_taro_data();
       fs::create_directory(data + "USER/jiro");
       link_at(outside + "building", data + "USER/jiro/ziriz.u.new");
     },
     [] { return dbUserNameChange("taro", "jiro", nullptr); }, 1, false},
    {"ziriz.conf",
     [](auto& site, auto&, auto& outside) {
       std::ofstream(outside + "ziriz.conf") << "PasswordScrambleKey=ABCDEFGHIJKLMNOPQRST\n";
       link_at(outside + "ziriz.conf", site + "ziriz.conf");
     },
     [] {
       if (dbUserOpen(nullptr, nullptr, "*") != 1) return -1;
       return dbUserAppend("saburo", "ｻﾌﾞﾛｳ", "secret", 0, 1);
     }},
    {"the ErrorLog",
     [](auto& site, auto&, auto& outside) {
       std::ofstream(outside + "log") << "kept\n";
       link_at(outside + "log", site + "Log/Error.log");
     },
     failing_open, 0, false},
    {"the ErrorLog, dangling",
     [](auto& site, auto&, auto& outside) { link_at(outside + "log", site + "Log/Error.log"); }, failing_open, 0,
     false},
    {"the Log folder",
     [](auto& site, auto&, auto& outside) {
       fs::create_directory(outside + "folder");
       link_at(outside + "folder", site + "Log");
     },
     failing_open, 0, false},
};

class SiteLinksTest : public testing::Site, public ::testing::WithParamInterface<Plant> {
 protected:
  void SetUp() override {
    Site::SetUp();
    ASSERT_EQ(dbOpen("taro", "links"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    ASSERT_EQ(dbUserAppend("taro", "ﾀﾛｳ", nullptr, 0, 1), 1);
    ASSERT_EQ(dbUserAppend("hanako", "ﾊﾅｺ", nullptr, 0, 1), 1);
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbUserClose();
    dbBoardGroupClose();
  }

  // Plants the link and runs the operation: nothing changes where the link
  // points, and the operation answers as the plant says with a line naming
  // the link. At a place only a site of files has, unless `files_site`, the
  // operation may instead answer as though nothing stood there (a site that
  // keeps no such file).
  void plant_and_run(const Plant& plant, bool files_site) {
    plant.plant(site(), data(), outside_.path());
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t lines_before = log_lines().size();
    const auto outside_before = snapshot(outside_.path());

    const int answer = plant.operation();
    dbClose();  // whatever a process writes when it lets go of its files

    EXPECT_EQ(snapshot(outside_.path()), outside_before);
    if (plant.unhindered != 0 && !files_site && answer == plant.unhindered) return;
    EXPECT_EQ(answer, plant.answer);
    if (plant.logged) {
      std::vector<std::string> lines = log_lines();
      bool named = false;
      std::string logged;
      for (std::size_t i = lines_before; i < lines.size(); ++i) {
        named = named || lines[i].find("symbolic link") != std::string::npos;
        logged += lines[i] + "\n";
      }
      EXPECT_TRUE(named) << "no ErrorLog line says where the link stands:\n" << logged;
    }
  }

  testing::TempFolder outside_;
};

TEST_P(SiteLinksTest, NothingIsWrittenWhereTheLinkPoints) { plant_and_run(GetParam(), false); }

// A site of files refuses every link in place of an owner's folder, settings
// file or lock, with a line that says where, each plant on a fresh site.
class FilesSite : public SiteLinksTest {
 public:
  void TestBody() override {}
  void run(const Plant& plant) {
    SetUp();
    if (!HasFatalFailure()) plant_and_run(plant, true);
    TearDown();
  }
};

TEST(SiteLinks, AFilesSiteRefusesALinkInPlaceOfAnOwnersFileAndSaysWhere) {
  for (const Plant& plant : kPlants) {
    if (plant.unhindered == 0) continue;
    SCOPED_TRACE(plant.where);
    FilesSite().run(plant);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, SiteLinksTest, ::testing::ValuesIn(kPlants), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.where; *p != '\0'; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
});

// The site folder and its data folder may be links (an administrator's
// choice): the library works through them, and folders below are still
// found in any ASCII case.
TEST(SiteLinks, TheSiteAndItsDataFolderMayBeLinks) {
  testing::TempFolder real, elsewhere, names;
  ASSERT_EQ(provision_site(real.path()), "");
  fs::rename(real.path() + "data", elsewhere.path() + "data");
  fs::create_symlink(elsewhere.path() + "data", real.path() + "data");
  fs::rename(elsewhere.path() + "data/USER", elsewhere.path() + "data/user");
  const std::string site = names.path() + "site/";
  fs::create_symlink(real.path(), names.path() + "site");
  platform::set_library_folder(site);

  ASSERT_EQ(dbOpen("taro", "links"), 1);
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
  ASSERT_EQ(dbUserAppend("taro", "ﾀﾛｳ", nullptr, 0, 1), 1);
  EXPECT_EQ(dbMailOpenID("taro", 0), 1);
  EXPECT_EQ(set_user_info("taro", "k", "v"), 1);
  EXPECT_STREQ(get_user_info("taro", "k"), "v");
  EXPECT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  EXPECT_EQ(dbMailOpenID("jiro", 0), 1);
  EXPECT_EQ(failing_open(), 0);
  dbClose();
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("jiro")));
  EXPECT_FALSE(testing::exists(store::DatabaseName::personal("taro")));
  EXPECT_STREQ(get_user_info("jiro", "k"), "v");
  EXPECT_FALSE(fs::exists(elsewhere.path() + "data/user/taro"));
  EXPECT_FALSE(fs::exists(elsewhere.path() + "data/USER"));
  EXPECT_TRUE(fs::file_size(real.path() + "Log/Error.log") > 0);
}

}  // namespace
}  // namespace ziriz
