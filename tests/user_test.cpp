// The User family and the identity operations through the C interface.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/data_location.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "store/predicate.h"
#include "users/password_scrambler.h"
#include "users/user_table.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// Drives the user functions of the C interface and checks them against the stored rows. Rows are
// added or read directly through `users`, so a call that writes is checked by the table and a call
// that reads is checked against known values. The dbUser calls share one cursor: an open selects
// and orders the rows, and later gets, updates and deletes depend on whether it is open and where
// it stands. RenameTest adds personal databases and settings files, to follow what a rename moves
// on disk along with the row.
class UserTest : public testing::Site {
 protected:
  static constexpr const char* kUsers = u8"ユーザー情報";
  testing::Stored users;
  // Adds a user (or, with a type, another row kind) directly.
  void add(const std::string& name, const std::string& reading, const std::string& type = "",
           const std::string& groups = "") {
    // Each row gets level 1 and no password; a test that needs other columns sets them afterwards
    // with set_all or adds its own row.
    users.add(kUsers, {{u8"ユーザー名", store::text_value(name)},
                       {u8"よみ", store::text_value(reading)},
                       {u8"タイプ", store::text_value(type)},
                       {u8"グループ", store::text_value(groups)},
                       {u8"レベル", store::long_value(1)}});
  }
  std::vector<std::string> names(const char* group, const char* name, const char* type) {
    std::vector<std::string> out;
    // A failed open gives a marker, not an empty list, so that a test expecting no rows cannot
    // pass because the open failed.
    if (dbUserOpen(group, name, type) != 1) return {"(not open)"};
    auto rec = std::make_unique<DB_USER>();
    while (dbUserGet(rec.get(), 1)) out.push_back(rec->name);
    return out;
  }
  std::unique_ptr<DB_USER> user(const char* name) {
    auto rec = std::make_unique<DB_USER>();
    // The type "*" lets the helper find boards too. The cursor stays open on the row found, and
    // later calls in a test may rely on that.
    dbUserOpen(nullptr, name, "*");
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void.
    EXPECT_EQ(dbUserGet(rec.get(), 0), 1) << name;
    return rec;
  }
};

TEST_F(UserTest, TypeAndNameFiltersInReadingOrder) {
  // Added in neither reading nor name order, so the expected lists can come only from sorting by
  // reading: hanako (a), taro (b), news (c), Jiro (d).
  add("taro", "b");
  add("hanako", "a");
  add("news", "c", "掲示板");
  add("Jiro", "d");
  using V = std::vector<std::string>;
  // Null and "" mean the same for all three filters. For the type they select ordinary users,
  // while "*" takes every row and a type's own name takes just its rows.
  EXPECT_EQ(names(nullptr, nullptr, nullptr), (V{"hanako", "taro", "Jiro"}));
  EXPECT_EQ(names("", "", ""), (V{"hanako", "taro", "Jiro"}));
  EXPECT_EQ(names(nullptr, nullptr, "*"), (V{"hanako", "taro", "news", "Jiro"}));
  EXPECT_EQ(names(nullptr, nullptr, "掲示板"), (V{"news"}));
  EXPECT_EQ(names(nullptr, "TARO", nullptr), (V{"taro"}));  // ASCII case is not significant
  EXPECT_EQ(names(nullptr, "news", nullptr), (V{}));        // a board is no ordinary user
  ASSERT_EQ(dbUserOpenBoard(), 1);
  auto rec = std::make_unique<DB_USER>();
  ASSERT_EQ(dbUserGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->name, "news");
  EXPECT_STREQ(rec->type, "掲示板");
}

TEST_F(UserTest, GroupFilterMatchesWholeLines) {
  // A match must be followed by a line end or the end of the text, but may begin inside a line. So
  // u3 matches, since 第一営業 ends with the filter text, and u2 does not, since 部 follows it.
  add("u1", "1", "", "営業\r\n総務\r\n");
  add("u2", "2", "", "営業部\r\n");
  add("u3", "3", "", "第一営業");
  add("u4", "4", "", "総務\r\n営業\r\n");
  add("u5", "5");
  EXPECT_EQ(names("営業", nullptr, nullptr), (std::vector<std::string>{"u1", "u3", "u4"}));
  // A match never starts on the trail byte of a double-byte character:
  // "ア" is 83 41, so the group "A" must not match inside it.
  add("u6", "6", "", "\x83" "A\r\n");
  // The literal for u6 is written in two parts because "\x83A" would be read as one longer hex
  // escape.
  EXPECT_EQ(names("A", nullptr, nullptr), (std::vector<std::string>{}));
}

// dbUserGet's own test of the group filter agrees with the statement's rule
// over texts made of the pieces where the two could part: line ends, a
// lead byte, a trail byte that looks like a letter, a last line without its
// line end.
TEST_F(UserTest, GetsGroupTestAgreesWithTheStatementsRule) {
  // Neighbouring pieces combine: "\x83" then "A" makes one double-byte character, and "\r" then
  // "\n" makes the same bytes as "\r\n".
  const std::vector<std::string> pieces{"営", "業", "\r", "\n", "\r\n", "A", "\x83", "a"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  unsigned seed = 12345;
  auto pick = [&](std::size_t n) {
    // Unsigned arithmetic wraps by definition. The upper bits are used because the low bits of
    // such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto text_of = [&](std::size_t max) {
    std::string t;
    // The count runs from 0 to max inclusive, so empty texts occur as well.
    for (std::size_t i = pick(max + 1); i > 0; --i) t += pieces[pick(pieces.size())];
    return t;
  };
  int matches = 0;
  for (int round = 0; round < 300; ++round) {
    std::string group = text_of(3);
    // An empty group would switch the filter off and leave nothing to compare.
    if (group.empty()) group = "業";
    CUserRecordSet rs;
    rs.SetFilters(group.c_str(), nullptr, "*");
    // The group may hold line ends or a lone lead byte, and opening must cope with those too.
    ASSERT_NO_THROW(rs.Open());
    rs.AddNew();  // the row being added is what the column reads give
    for (int row = 0; row < 20; ++row) {
      std::string groups = text_of(8);
      rs.set_text(CUserRecordSet::kGroups, groups);
      bool expected = store::text_holds_line(groups, group);
      matches += expected;
      ASSERT_EQ(rs.InGroupFilter(), expected) << "groups \"" << groups << "\" filter \"" << group << "\"";
    }
    // The added row served only to hold the group texts; cancelling keeps it out of the table.
    rs.CancelUpdate();
    rs.Close();
  }
  // Guards against an empty success: if nearly all of the 6000 comparisons were false on both
  // sides, they would agree without testing much.
  EXPECT_GT(matches, 100);
}

TEST_F(UserTest, GetWithoutAdvanceStaysAndWithAdvanceWalks) {
  add("a", "1");
  add("b", "2");
  auto rec = std::make_unique<DB_USER>();
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  // With advance 0 the cursor stays, so the same row comes back each time.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(dbUserGet(rec.get(), 0), 1);
    EXPECT_STREQ(rec->name, "a");
  }
  // Advance moves after reading: this get still returns "a", the next returns "b", and the third
  // finds no row. dbUserFirst then makes "a" readable again.
  EXPECT_EQ(dbUserGet(rec.get(), 1), 1);
  EXPECT_EQ(dbUserGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->name, "b");
  EXPECT_EQ(dbUserGet(rec.get(), 1), 0);
  EXPECT_EQ(dbUserNext(), 0);
  EXPECT_EQ(dbUserFirst(), 1);
  EXPECT_EQ(dbUserGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->name, "a");
  // Running past the last row is an ordinary end and logs nothing.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(UserTest, GroupSlotsAndTheirStoredForm) {
  std::string twelve;
  // The blank line after g3 must not take up a slot: g4 belongs in slot 3. Twelve groups for ten
  // slots also shows that reading stops at g10.
  for (int i = 1; i <= 12; ++i) twelve += "g" + std::to_string(i) + (i == 3 ? "\r\n\r\n" : "\r\n");
  add("taro", "t", "", twelve);
  auto rec = user("taro");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(std::string(rec->groups[i]), "g" + std::to_string(i + 1));
  // Only slots 0 and 2 are filled next; the stored text closes the gap between them.
  std::memset(rec->groups, 0, sizeof rec->groups);
  std::strcpy(rec->groups[0], "A");
  std::strcpy(rec->groups[2], "B");
  ASSERT_EQ(dbUserUpdate("taro", rec.get()), 1);
  EXPECT_EQ(users.first(kUsers, u8"グループ"), "A\r\nB\r\n");
  std::memset(rec->groups, 0, sizeof rec->groups);
  // With no name given, the update goes to the cursor's row, which user() left on taro. Ten empty
  // slots are stored as null, not as empty text.
  ASSERT_EQ(dbUserUpdate(nullptr, rec.get()), 1);
  EXPECT_TRUE(users.first_is_null(kUsers, u8"グループ"));
}

TEST_F(UserTest, PasswordsAreStoredScrambledAndReadBackPlain) {
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(dbUserAppend("taro", "taro", "secret-1", 1, 3), 1);
  std::string stored = users.first(kUsers, u8"パスワード");
  EXPECT_NE(stored, "secret-1");
  // Scrambling keeps the length: eight bytes for the eight of "secret-1".
  EXPECT_EQ(stored.size(), 8u);
  auto rec = user("taro");
  EXPECT_STREQ(rec->password, "secret-1");
  EXPECT_EQ(rec->admin, 1);
  EXPECT_EQ(rec->level, 3);
  EXPECT_STREQ(rec->type, "");
  EXPECT_EQ(rec->returnAt.tm_year, -1901);  // no planned return yet
  EXPECT_EQ(rec->returnAt.tm_mon, -2);

  struct Case { const char* given; bool scrambled; };
  for (const Case& k : {Case{"", false}, Case{"pop-pass", true}}) {
    std::strcpy(rec->pop3Password, k.given);
    ASSERT_EQ(dbUserUpdate("taro", rec.get()), 1);
    std::string column = users.first(kUsers, u8"POP3Password");
    if (k.scrambled) {
      // A leading space marks the POP3 column as scrambled; the reader uses it to tell such a
      // value from a plain one.
      EXPECT_EQ(column[0], ' ');
      EXPECT_EQ(column.find(k.given), std::string::npos);
    } else {
      EXPECT_EQ(column, "");
      EXPECT_TRUE(users.first_is_null(kUsers, u8"POP3Password"));
    }
    EXPECT_STREQ(user("taro")->pop3Password, k.given);
  }
  users.set_all(kUsers, {{u8"POP3Password", store::text_value("plain")}});  // a value without the marker is plain
  EXPECT_STREQ(user("taro")->pop3Password, "plain");
}

TEST_F(UserTest, WithoutAValidKeyPasswordsAreNeitherStoredNorRead) {
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(dbUserAppend("taro", "t", "secret", 0, 0), 1);
  ASSERT_TRUE(platform::replace_file(site() + "ziriz.conf", "PasswordScrambleKey=short\n"));
  // Drops the key already held, so that the short one in the new file takes effect.
  forget_password_key();
  EXPECT_EQ(dbUserAppend("jiro", "j", "secret", 0, 0), 0);
  auto rec = std::make_unique<DB_USER>();
  dbUserOpen(nullptr, "taro", nullptr);
  // A row whose password cannot be unscrambled is not returned at all, not even with the password
  // left out.
  EXPECT_EQ(dbUserGet(rec.get(), 0), 0);
  EXPECT_EQ(users.count(kUsers), 1u);
  std::vector<std::string> key_lines;
  for (const std::string& line : log_lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;  // never a password
    EXPECT_EQ(line.find("short"), std::string::npos) << line;   // never the key
    if (line.find("\tPassword\t") != std::string::npos) key_lines.push_back(line);
  }
  // Both the append and the get failed for want of a key, yet the problem is logged once.
  EXPECT_EQ(key_lines.size(), 1u);
}

TEST_F(UserTest, UpdateByNameStoresEveryExchangedField) {
  add("taro", "t");
  // These two columns are set behind the interface. The record passed later leaves its matching
  // fields zeroed, so finding "out" and 42 afterwards shows that the update does not write them.
  users.set_all(kUsers, {{u8"状態", store::text_value("out")}, {u8"ID", store::long_value(42)}});
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  auto rec = std::make_unique<DB_USER>();
  std::strcpy(rec->name, "taro");
  std::strcpy(rec->reading, "たろう");
  std::strcpy(rec->login, "tlogin");
  std::strcpy(rec->signature1, "--\r\ntaro");
  std::strcpy(rec->type, "");
  // Months count from 0 and years from 1900, so 7 and 101 mean August 2001.
  rec->returnAt = DB_TM{0, 30, 17, 15, 7, 101, 0, 0, 0};  // 2001-08-15 17:30
  rec->scheduleNotice = 1;
  // An unknown name fails; the update does not fall back to the row under the open cursor.
  EXPECT_EQ(dbUserUpdate("nobody", rec.get()), 0);
  ASSERT_EQ(dbUserUpdate("taro", rec.get()), 1);
  std::string row;
  for (const char* column : {u8"戻り予定時刻", u8"よみ", u8"状態", u8"ID", u8"スケジュール通知"})
    row += (row.empty() ? "" : " ") + users.first(kUsers, column);
  EXPECT_EQ(row, "2001-08-15 17:30:00 たろう out 42 1");
  auto back = user("taro");
  EXPECT_EQ(back->returnAt.tm_hour, 17);
  EXPECT_EQ(back->returnAt.tm_mday, 15);
  EXPECT_STREQ(back->signature1, "--\r\ntaro");
  // An impossible date is stored as no value.
  rec->returnAt.tm_mon = 12;
  // Month 12 would be a thirteenth month. The update still succeeds, and only this column becomes
  // null.
  ASSERT_EQ(dbUserUpdate("taro", rec.get()), 1);
  EXPECT_TRUE(users.first_is_null(kUsers, u8"戻り予定時刻"));
}

TEST_F(UserTest, DeleteCountsAndFindsOnlyOrdinaryUsersWithoutACursor) {
  for (const char* n : {"a", "b", "c"}) add(n, n);
  add("news", "n", "掲示板");
  // With no cursor open, a delete looks among ordinary users only, so the board is not found.
  EXPECT_EQ(dbUserDelete("news"), 0);
  for (const char* n : {"a", "b", "c"}) EXPECT_EQ(dbUserDelete(n), 1) << n;
  EXPECT_EQ(dbUserDelete("a"), 0);
  // Three deletes succeeded; the failed ones for "news" and the second "a" are not counted.
  EXPECT_EQ(users.first("Version", u8"削除数"), "3");
  // An open board cursor makes the same call find the board, and that delete is counted as well.
  ASSERT_EQ(dbUserOpenBoard(), 1);
  EXPECT_EQ(dbUserDelete("news"), 1);
  EXPECT_EQ(users.count(kUsers), 0u);
  EXPECT_EQ(users.first("Version", u8"削除数"), "4");
}

TEST_F(UserTest, OwnerExistsForUsersAndBoards) {
  add("taro", "t");
  add("news", "n", "掲示板");
  dbOpen("", "test");
  struct Case { const char* owner; int exists; };
  for (const Case& k : {Case{"taro", 1}, Case{"TARO", 1}, Case{"\\Board\\news", 1}, Case{"\\board\\NEWS", 1},
                        Case{"news", 0}, Case{"\\Board\\taro", 0}, Case{"", 0}, Case{"../taro", 0}, Case{"\\Board\\", 0}})
    EXPECT_EQ(owner_exists(k.owner), k.exists) << k.owner;
}

TEST_F(UserTest, IdentityQuestions) {
  add("news", "c", "掲示板");
  // Done while the board is the only row, so it alone is marked as administrator here. The 0
  // expected for it below therefore comes from its type and not from its flag.
  users.set_all(kUsers, {{u8"管理者", store::yes_no_value(true)}});
  // The readings put boss before staff; the checks on the first row below depend on that order.
  users.add(kUsers, {{u8"ユーザー名", store::text_value("boss")}, {u8"よみ", store::text_value("a")},
                     {u8"管理者", store::yes_no_value(true)}, {u8"レベル", store::long_value(9)}});
  users.add(kUsers, {{u8"ユーザー名", store::text_value("staff")}, {u8"よみ", store::text_value("b")},
                     {u8"管理者", store::yes_no_value(false)}, {u8"レベル", store::long_value(2)}});
  EXPECT_EQ(dbUserIsAdmin("boss"), 1);
  EXPECT_EQ(dbUserIsAdmin("staff"), 0);
  EXPECT_EQ(dbUserIsAdmin("news"), 0);  // boards are not ordinary users
  EXPECT_EQ(dbUserGetLevel("boss"), 9);
  EXPECT_EQ(dbUserGetLevel("nobody"), 0);
  EXPECT_EQ(dbUserGetLevel(nullptr), 0);
  auto rec = std::make_unique<DB_USER>();
  EXPECT_EQ(dbUserGetName("staff", rec.get()), 0);  // no cursor was left behind
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(dbUserGetLevel("staff"), 0);  // only the first row is looked at
  EXPECT_EQ(dbUserGetLevel("boss"), 9);
  // A null name takes the cursor's row, while a given name is searched for, past the first row and
  // without regard to case.
  ASSERT_EQ(dbUserGetName(nullptr, rec.get()), 1);
  EXPECT_STREQ(rec->name, "boss");
  ASSERT_EQ(dbUserGetName("STAFF", rec.get()), 1);
  EXPECT_STREQ(rec->name, "staff");
  EXPECT_EQ(dbUserGetName("x", rec.get()), 0);
}

class RenameTest : public UserTest {
 protected:
  void SetUp() override {
    // The base class must set up the site before rows can be added to it.
    UserTest::SetUp();
    add("taro", "t");
    add("news", "n", "掲示板");
    dbOpen("", "test");
  }
  // Gives the owner a PersonalDatabase with one row written, and a user.ini.
  void furnish(const std::string& owner, const std::string& folder) {
    // Checks the paths before anything is written there. A failed ASSERT leaves only this helper;
    // the calling test goes on, marked as failed.
    ASSERT_EQ(personal_db_path(owner), testing::where(data(), store::DatabaseName::personal(owner)));
    ASSERT_EQ(owner_folder(owner), folder);
    testing::Stored(store::DatabaseName::personal(owner)).add(u8"メモ", {{u8"タイトル", store::text_value("kept")}});
    ASSERT_EQ(set_user_info(owner.c_str(), "key", "value"), 1);
  }
  std::string memo(const std::string& owner) {
    // Looks the database up by owner name on each call, so after a rename it reads what the new
    // name leads to.
    return testing::Stored(store::DatabaseName::personal(owner)).first(u8"メモ", u8"タイトル");
  }
  std::vector<std::string> ordinary_users() {
    // The two columns are paired by index, which relies on both lists coming in the same row
    // order.
    std::vector<std::string> names = users.all(kUsers, u8"ユーザー名"), types = users.all(kUsers, u8"タイプ"), out;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (types[i].empty()) out.push_back(names[i]);
    return out;
  }
};

TEST_F(RenameTest, MovesTheUsersDatabaseAndSettingsAndRemovesTheEmptyFolder) {
  furnish("taro", data() + "USER/taro/");
  ASSERT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  EXPECT_EQ(ordinary_users(), std::vector<std::string>{"jiro"});
  EXPECT_FALSE(platform::is_folder(data() + "USER/taro"));
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("jiro")));
  EXPECT_EQ(memo("jiro"), "kept");  // what the log held moved too
  EXPECT_STREQ(get_user_info("jiro", "key"), "value");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(RenameTest, AFolderWithOtherFilesStays) {
  furnish("taro", data() + "USER/taro/");
  // A file the rename does not know keeps the old folder in place, while the database and user.ini
  // still leave it.
  ASSERT_TRUE(platform::replace_file(data() + "USER/taro/other.txt", "x"));
  ASSERT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  EXPECT_TRUE(platform::is_file(data() + "USER/taro/other.txt"));
  EXPECT_FALSE(platform::is_file(data() + "USER/taro/ziriz.u"));
  EXPECT_FALSE(platform::is_file(data() + "USER/taro/user.ini"));
}

TEST_F(RenameTest, WithoutAFolderOnlyTheRowChangesAndUserIniAloneMoves) {
  ASSERT_EQ(dbUserNameChange("taro", "jiro", nullptr), 1);
  // A rename must not create a folder for a user who had none.
  EXPECT_FALSE(platform::is_folder(data() + "USER/taro"));
  ASSERT_EQ(set_user_info("jiro", "k", "v"), 1);  // settings written before any personal family
  ASSERT_EQ(dbUserNameChange("jiro", "saburo", nullptr), 1);
  EXPECT_STREQ(get_user_info("saburo", "k"), "v");
  EXPECT_FALSE(platform::is_folder(data() + "USER/jiro"));
}

TEST_F(RenameTest, BoardsMoveOnlyWithTheBoardType) {
  furnish("\\Board\\news", data() + "Board/news/");
  EXPECT_EQ(dbUserNameChange("news", "info", nullptr), 0);  // no ordinary user of that name
  // The new name stays under \Board\, so the database is looked for there and not among the users.
  ASSERT_EQ(dbUserNameChange("news", "info", "掲示板"), 1);
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\info")));
  EXPECT_EQ(memo("\\Board\\info"), "kept");
  EXPECT_FALSE(platform::is_folder(data() + "Board/news"));
}

TEST_F(RenameTest, RefusedRenamesChangeNothing) {
  // In turn: the same name, the same but for case, a name a board holds, then names with path
  // parts, a board prefix, or nothing.
  const char* refused[] = {"taro", "TARO", "news", "../x", "a/b", "..", "\\Board\\x", ""};
  for (const char* to : refused) {
    // "news" is tried with the type "*", which covers boards as well, so the name is already taken
    // there.
    const char* type = std::string_view(to) == "news" ? "*" : nullptr;
    EXPECT_EQ(dbUserNameChange("taro", to, type), 0) << to;
  }
  EXPECT_EQ(dbUserNameChange(nullptr, "x", nullptr), 0);
  EXPECT_EQ(dbUserNameChange("nobody", "x", nullptr), 0);
  EXPECT_EQ(users.all(kUsers, u8"ユーザー名"), (std::vector<std::string>{"taro", "news"}));
  // From the USER folder, "../x" would have led to this place.
  EXPECT_FALSE(platform::is_folder(data() + "x"));
}

}  // namespace
}  // namespace ziriz
