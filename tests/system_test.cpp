// The System family through the C interface, and the deletion counters.

#include <cstring>
#include <string>

#include "site_fixture.h"
#include "frame/store_engine.h"
#include "frame/version_tables.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// Checks the C calls that read and write the mail server settings, which live in the first row of
// one table. The calls take no handle: dbSystemOpen sets up a cursor that Get and Update then use
// until dbSystemClose, so a Get before the open or after the close gives 0. What Update wrote is
// checked through a separate reader, and failures by the 0 returned and the log lines. The last
// test covers the deletion counters of the shared and personal databases.
class SystemTest : public testing::Site {
 protected:
  static constexpr const char* kSystem = u8"システム";
  testing::Stored stored;
  // The other fields start as zero. The names are copied without a length check, so they must fit
  // their fields together with the terminator.
  static DB_SYSTEM servers(const char* pop3, const char* smtp) {
    DB_SYSTEM s{};
    std::strcpy(s.pop3Server, pop3);
    std::strcpy(s.smtpServer, smtp);
    return s;
  }
};

TEST_F(SystemTest, UpdateOnAnEmptyTableCreatesTheFirstRowAndGetReadsItBack) {
  DB_SYSTEM rec{};
  EXPECT_EQ(dbSystemGet(&rec), 0);  // no open cursor
  ASSERT_EQ(dbSystemOpen(), 1);
  EXPECT_EQ(dbSystemGet(&rec), 0);  // no row yet
  DB_SYSTEM s = servers("pop.example.jp", "smtp.example.jp");
  ASSERT_EQ(dbSystemUpdate(&s), 1);
  EXPECT_EQ(stored.count(kSystem), 1u);
  // Update writes the two server names only; in a row it creates, the port and the timeout stay
  // null.
  EXPECT_TRUE(stored.first_is_null(kSystem, u8"POP3ポート"));
  EXPECT_TRUE(stored.first_is_null(kSystem, u8"タイムアウト"));
  ASSERT_EQ(dbSystemOpen(), 1);
  ASSERT_EQ(dbSystemGet(&rec), 1);
  EXPECT_STREQ(rec.pop3Server, "pop.example.jp");
  EXPECT_STREQ(rec.smtpServer, "smtp.example.jp");
  ASSERT_EQ(dbSystemGet(&rec), 1);  // the cursor does not move
  EXPECT_STREQ(rec.pop3Server, "pop.example.jp");
  dbSystemClose();
  EXPECT_EQ(dbSystemGet(&rec), 0);
  // The Gets that gave 0 above, for want of a cursor or a row, are not logged as errors.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(SystemTest, UpdateChangesOnlyTheFirstRowAndKeepsItsOtherColumns) {
  stored.add(kSystem, {{u8"POP3アドレス", store::text_value("a")}, {u8"POP3ポート", store::long_value(110)}});
  stored.add(kSystem, {{u8"POP3アドレス", store::text_value("b")}, {u8"POP3ポート", store::long_value(995)}});
  ASSERT_EQ(dbSystemOpen(), 1);
  DB_SYSTEM s = servers("new", "");
  ASSERT_EQ(dbSystemUpdate(&s), 1);
  EXPECT_EQ(stored.all(kSystem, u8"POP3アドレス"), (std::vector<std::string>{"new", "b"}));
  // The reader gives an empty string for a null too, so the check after this one is needed to tell
  // them apart.
  EXPECT_EQ(stored.all(kSystem, u8"SMTPアドレス"), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(stored.first_is_null(kSystem, u8"SMTPアドレス"));  // an empty text is stored as no value
  EXPECT_EQ(stored.all(kSystem, u8"POP3ポート"), (std::vector<std::string>{"110", "995"}));
}

TEST_F(SystemTest, LongServerNamesAreCutToTheField) {
  std::string name(300, 'p');
  // 255 bytes fill the column and, with the terminator, the whole field.
  stored.add(kSystem, {{u8"POP3アドレス", store::text_value(std::string(255, 'p'))}});
  ASSERT_EQ(dbSystemOpen(), 1);
  DB_SYSTEM rec;
  // Filled with "x" so that a missing terminator, or a server name left unwritten because its
  // column is null, would show.
  std::memset(&rec, 'x', sizeof rec);
  ASSERT_EQ(dbSystemGet(&rec), 1);
  EXPECT_EQ(std::strlen(rec.pop3Server), 255u);
  EXPECT_STREQ(rec.smtpServer, "");
  // An unterminated caller field is read up to its end, never past it.
  DB_SYSTEM big;
  std::memset(&big, 'q', sizeof big);
  EXPECT_EQ(dbSystemUpdate(&big), 0);  // 256 bytes do not fit a Text column
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(SystemTest, OpenFailureIsLoggedAndGivesZero) {
  store_engine().remove(store::DatabaseName::shared());
  ASSERT_FALSE(testing::exists(store::DatabaseName::shared()));
  dbOpen("taro", "prog");
  EXPECT_EQ(dbSystemOpen(), 0);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tprog\ttaro\tSystem\tOpen Error:(3024) "), std::string::npos) << lines[0];
  // The failed open left no cursor, so Get and Update give 0, and closing is still allowed.
  DB_SYSTEM rec{};
  EXPECT_EQ(dbSystemGet(&rec), 0);
  EXPECT_EQ(dbSystemUpdate(&rec), 0);
  dbSystemClose();
}

TEST_F(SystemTest, NullRecordsAreRefused) {
  // The cursor is open, so the zeros below come from the null records and not from a missing open.
  ASSERT_EQ(dbSystemOpen(), 1);
  EXPECT_EQ(dbSystemGet(nullptr), 0);
  EXPECT_EQ(dbSystemUpdate(nullptr), 0);
}

TEST_F(SystemTest, DeletionCountersOfBothDatabases) {
  dbOpen("", "prog");
  for (int i = 0; i < 3; ++i) count_shared_deletion();
  EXPECT_EQ(stored.first("Version", u8"削除数"), "3");
  count_personal_deletion("taro");
  EXPECT_EQ(testing::Stored(store::DatabaseName::personal("taro")).first("Version", u8"削除数"), "1");
  // The count of 1 went into taro's own database and not into the template.
  EXPECT_EQ(testing::Stored(store::DatabaseName::personal_template()).first("Version", u8"削除数"), "0");  // untouched
  // A refused owner counts nothing and logs its open failure.
  count_personal_deletion("../x");
  auto lines = log_lines();
  // One line in all: the counts that succeeded logged nothing, and the refused owner logged once.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("UserVersion\tOpen Error:(3044)"), std::string::npos);
}

}  // namespace
}  // namespace ziriz
