// ziriz-admin settings: an owner's settings text shown, one key read and set
// as get_user_info and set_user_info do, and the whole text edited, on the
// site's engine (the only way to change them on a server site).
#include <gtest/gtest.h>

#include "admin_run.h"
#include "platform/files.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::run_admin;

std::string info(const char* owner, const char* key) {
  const char* value = get_user_info(owner, key);
  return value != nullptr ? std::string(value) : "<NULL>";
}

class AdminSettings : public testing::Site {
 protected:
  // ziriz-admin settings SITE + args; the library forgets what it read.
  testing::AdminRun settings(const std::string& args) {
    dbClose();
    return run_admin("settings '" + site() + "' " + args);
  }
};

TEST_F(AdminSettings, KeysAreReadAndSetAsTheLibraryDoesForUsersAndBoards) {
  ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
  // A value with double-byte characters, given and shown in UTF-8.
  testing::AdminRun set = settings(u8"taro Name '山田 表示'");
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(info("taro", "Name"), "\x8e\x52\x93\x63 \x95\x5c\x8e\xa6");  // stored in Shift-JIS
  EXPECT_EQ(info("taro", "Color"), "blue");                               // the other keys kept

  testing::AdminRun one = settings("taro Color");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "blue\n");
  testing::AdminRun all = settings("taro");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("Color=blue"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(u8"Name=山田 表示"), std::string::npos) << all.out;

  // A board's post limit, the key the board family reads.
  testing::AdminRun limit = settings("'\\Board\\news' 'Board\\MaxCount' 3");
  ASSERT_EQ(limit.status, 0) << limit.err;
  EXPECT_EQ(info("\\Board\\news", "Board\\MaxCount"), "3");
  EXPECT_EQ(settings("'\\Board\\news' 'Board\\MaxCount'").out, "3\n");

  struct Refused {
    const char* args;
    int status;
  };
  for (const Refused& r : {Refused{"taro Missing", 1}, Refused{"hanako", 1}, Refused{"taro 'A=B' x", 2},
                           Refused{"taro '[x]' x", 2}, Refused{"'../x' Color", 2}, Refused{"taro Color x y", 2}}) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(settings(r.args).status, r.status);
  }
  EXPECT_EQ(info("taro", "Color"), "blue");
}

TEST_F(AdminSettings, EditStoresTheTextBackOnlyWhenItParses) {
  ASSERT_NE(set_user_info("taro", "Color", "blue"), 0);
  testing::TempFolder scripts;
  // Editors as scripts: one that adds a key, one that writes a line that is
  // no settings line, one that fails.
  const std::string good = scripts.path() + "good", bad = scripts.path() + "bad", fails = scripts.path() + "fails";
  ASSERT_TRUE(platform::replace_file(good, u8"#!/bin/sh\nprintf 'Size=大\\n' >> \"$1\"\n", 0700));
  ASSERT_TRUE(platform::replace_file(bad, "#!/bin/sh\nprintf 'no equals sign\\n' >> \"$1\"\n", 0700));
  ASSERT_TRUE(platform::replace_file(fails, "#!/bin/sh\nexit 3\n", 0700));
  for (const auto& [editor, status, size] : {std::tuple{bad, 1, "<NULL>"}, std::tuple{fails, 1, "<NULL>"},
                                             std::tuple{good, 0, "\x91\xe5"}}) {
    SCOPED_TRACE(editor);
    dbClose();
    std::string line = "EDITOR='" + editor + "' " + std::string(ZIRIZ_ADMIN) + " settings --edit '" + site() + "' taro";
    EXPECT_EQ(testing::run_command(line + " >/dev/null 2>&1"), status);
    EXPECT_EQ(info("taro", "Size"), size);
    EXPECT_EQ(info("taro", "Color"), "blue");
  }
}

}  // namespace
}  // namespace ziriz
