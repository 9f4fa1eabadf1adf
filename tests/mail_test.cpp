// Mail folders and mail messages through the C interface.
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// The record as request programs compiled against the header see it.
static_assert(sizeof(DB_MAIL) == 143536);
// An offset also pins the width of the field before it: header runs from 78000 to 110768, which is
// 32768 bytes, and message fills the same amount up to 143536. A change to one width would move
// the later fields under programs that are already compiled.
static_assert(offsetof(DB_MAIL, id) == 0);
static_assert(offsetof(DB_MAIL, folder) == 4);
static_assert(offsetof(DB_MAIL, title) == 204);
static_assert(offsetof(DB_MAIL, senderName) == 404);
static_assert(offsetof(DB_MAIL, senderAddress) == 604);
static_assert(offsetof(DB_MAIL, date) == 856);
static_assert(offsetof(DB_MAIL, readDate) == 892);
static_assert(offsetof(DB_MAIL, commentSourceId) == 928);
static_assert(offsetof(DB_MAIL, read) == 932);
static_assert(offsetof(DB_MAIL, to) == 936);
static_assert(offsetof(DB_MAIL, cc) == 26536);
static_assert(offsetof(DB_MAIL, bcc) == 52136);
static_assert(offsetof(DB_MAIL, msgId) == 77736);
static_assert(offsetof(DB_MAIL, keywordCount) == 77992);
static_assert(offsetof(DB_MAIL, keywordPoints) == 77996);
static_assert(offsetof(DB_MAIL, header) == 78000);
static_assert(offsetof(DB_MAIL, message) == 110768);

// Most tests open a message cursor, change rows through the C calls and then look at the result
// twice: through dbMailGet on that cursor, and through `taro`, which reads the columns of the
// owner's personal database without the mail calls.
class MailTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    dbOpen("taro", "mail_test");
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    // dbMailOpen and dbMailFolderOpen refuse an owner without a User row, so both owners have to
    // be added before a test opens anything.
    ASSERT_EQ(dbUserAppend("taro", "taro", nullptr, 0, 1), 1);
    ASSERT_EQ(dbUserAppend("hanako", "hanako", nullptr, 0, 1), 1);
    dbUserClose();
  }

  // Builds a filled-in message on the heap, since a DB_MAIL takes over 140 KB. Fields not set
  // here, such as msgId and readDate, stay zero, and a test overwrites what it needs before
  // appending.
  static std::unique_ptr<DB_MAIL> mail(const char* folder, const char* title, const char* body = "body") {
    auto rec = std::make_unique<DB_MAIL>();
    std::memset(rec.get(), 0, sizeof(DB_MAIL));
    std::strcpy(rec->folder, folder);
    std::strcpy(rec->title, title);
    std::strcpy(rec->message, body);
    std::strcpy(rec->header, "Subject: x");
    std::strcpy(rec->to, "to@example.jp");
    std::strcpy(rec->cc, "cc@example.jp");
    std::strcpy(rec->bcc, "bcc@example.jp");
    std::strcpy(rec->senderName, "Jiro <jiro@example.jp>");
    rec->date = DB_TM{0, 30, 9, 1, 3, 126, 0, 0, 0};  // 2026-04-01 09:30:00
    // dbMailAppend does not store these two values; a new row reads back as -1 and -1. Being
    // neither 0 nor -1, they would show up if they were taken over.
    rec->keywordCount = 7;
    rec->keywordPoints = 70;
    return rec;
  }

  // Appends messages to the open cursor; their IDs.
  std::vector<int> append(const char* folder, std::vector<const char*> titles) {
    std::vector<int> ids;
    // The temporary record lives until dbMailAppend has returned. A refused append would put its 0
    // into the list in place of an ID.
    for (const char* t : titles) ids.push_back(dbMailAppend(mail(folder, t).get()));
    return ids;
  }

  // The titles (or folders) of the open cursor from its current row on.
  static std::vector<std::string> walk(bool folders = false) {
    // Reading starts wherever the cursor stands and leaves it past the last row, so a caller has
    // to call dbMailFirst or reopen before it reads again.
    std::vector<std::string> out;
    auto rec = std::make_unique<DB_MAIL>();
    while (dbMailGet(rec.get(), 1)) out.push_back(folders ? rec->folder : rec->title);
    return out;
  }

  static std::vector<std::string> folders(const char* owner) {
    std::vector<std::string> out;
    // The marker keeps a failed open distinct from an owner whose list is empty.
    if (dbMailFolderOpen(owner) != 1) return {"(not open)"};
    char name[256];
    while (dbMailFolderGet(name)) out.push_back(name);
    return out;
  }

  testing::Stored taro{store::DatabaseName::personal("taro")};
};

// The order counts, because folders() is compared as a whole list: these five come first, then the
// added folders in the order of their adding.
const std::vector<std::string> kFixed{"受信トレイ", "送信トレイ", "送信済みトレイ", "削除済み", "消去待ち"};

TEST_F(MailTest, FoldersListTheFixedOnesAndChangeOnlyOthers) {
  EXPECT_EQ(folders("taro"), kFixed);
  ASSERT_EQ(dbMailFolderOpen("taro"), 1);
  EXPECT_EQ(dbMailFolderAppend("仕事"), 1);
  EXPECT_EQ(dbMailFolderAppend("仕事"), 0);
  EXPECT_EQ(dbMailFolderAppend("受信トレイ"), 0);
  EXPECT_EQ(dbMailFolderAppend("Work"), 1);
  EXPECT_EQ(dbMailFolderAppend("WORK"), 0);  // the store's comparison ignores ASCII case
  EXPECT_EQ(dbMailFolderAppend(""), 0);      // no name: refused, never listed twice
  std::vector<std::string> with = kFixed;
  with.push_back("仕事");
  with.push_back("Work");
  EXPECT_EQ(folders("taro"), with);
  // The fixed folders stay; others go, leaving their messages as they are.
  for (const std::string& f : kFixed) EXPECT_EQ(dbMailFolderDelete(f.c_str()), 0) << f;
  // The message cursor is separate from the folder cursor, so the folder deletes below still work
  // after this open.
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  ASSERT_GT(dbMailAppend(mail("仕事", "kept").get()), 0);
  EXPECT_EQ(dbMailFolderDelete("仕事"), 1);
  EXPECT_EQ(dbMailFolderDelete("仕事"), 0);
  EXPECT_EQ(dbMailFolderDelete("Work"), 1);
  EXPECT_EQ(folders("taro"), kFixed);
  // Deleting the folder removes its entry in the list but does not touch the message, which goes
  // on naming 仕事.
  EXPECT_EQ(taro.first(u8"メール", u8"フォルダー"), "仕事");
  // Each owner has folders of its own; boards too.
  EXPECT_EQ(folders("hanako"), kFixed);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MailTest, UnknownAndRefusedOwnersOpenNothingAndCreateNothing) {
  for (const char* owner : {"nobody", "", "../taro", "a/b", "\\Board\\", "\\Board\\..", "\\Board\\x\\y", "x\\y"}) {
    EXPECT_EQ(dbMailFolderOpen(owner), 0) << owner;
    EXPECT_EQ(dbMailOpen(owner, nullptr, nullptr, nullptr), 0) << owner;
  }
  for (const char* owner : {"", "../taro", "a/b", "\\Board\\", "\\Board\\.."}) EXPECT_EQ(dbMailOpenID(owner, 0), 0) << owner;
  EXPECT_EQ(dbMailFolderOpen(nullptr), 0);
  EXPECT_EQ(dbMailOpen(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(platform::is_file(data() + "USER/nobody/ziriz.u"));
  EXPECT_FALSE(platform::is_file(data() + "USER/ziriz.u"));
  EXPECT_FALSE(platform::is_file(data() + "ziriz.u/ziriz.u"));
  // Without an open cursor every other entry point gives 0.
  char name[256];
  EXPECT_EQ(dbMailFolderGet(name), 0);
  EXPECT_EQ(dbMailFolderAppend("x"), 0);
  EXPECT_EQ(dbMailGet(nullptr, 1), 0);
  EXPECT_EQ(dbMailAppend(mail("x", "y").get()), 0);
  // dbMailOpenID does not ask the User table.
  EXPECT_EQ(dbMailOpenID("stranger", 0), 1);
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("stranger")));
}

TEST_F(MailTest, AppendStampsTheMessageAndListsByFolderInIdOrder) {
  ASSERT_EQ(dbMailOpen("taro", nullptr, nullptr, nullptr), 1);
  // Taken in whole seconds on both sides of the appends, so the readDate stamped by the append has
  // to lie between them, ends included.
  std::time_t before = std::time(nullptr);
  std::vector<int> inbox = append("受信トレイ", {"a", "b"});
  std::vector<int> outbox = append("送信トレイ", {"c"});
  inbox.push_back(dbMailAppend(mail("受信トレイ", "d").get()));
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(inbox[0], 1);
  // IDs rise across folders, not per folder: the message in 送信トレイ takes a number between those of
  // the inbox.
  EXPECT_LT(inbox[1], outbox[0]);
  EXPECT_LT(outbox[0], inbox[2]);
  // The new row is current.
  auto rec = std::make_unique<DB_MAIL>();
  // With 0 as second argument the row is read and the cursor stays; with 1 it steps on afterwards.
  ASSERT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->id, inbox[2]);
  EXPECT_STREQ(rec->title, "d");
  EXPECT_EQ(rec->keywordCount, -1);
  EXPECT_EQ(rec->keywordPoints, -1);
  EXPECT_EQ(rec->read, 0);
  EXPECT_STREQ(rec->senderName, "Jiro <jiro@example.jp>");
  EXPECT_EQ(rec->date.tm_year, 126);
  EXPECT_EQ(rec->date.tm_min, 30);
  std::tm read_at{};
  read_at.tm_year = rec->readDate.tm_year;
  read_at.tm_mon = rec->readDate.tm_mon;
  read_at.tm_mday = rec->readDate.tm_mday;
  read_at.tm_hour = rec->readDate.tm_hour;
  read_at.tm_min = rec->readDate.tm_min;
  read_at.tm_sec = rec->readDate.tm_sec;
  // The stamp is local time, and -1 lets mktime work out whether daylight saving applies; a 0
  // could shift the result by an hour.
  read_at.tm_isdst = -1;
  std::time_t stamped = std::mktime(&read_at);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);

  ASSERT_EQ(dbMailOpen("taro", "受信トレイ", nullptr, nullptr), 1);
  EXPECT_EQ(walk(), (std::vector<std::string>{"a", "b", "d"}));
  // ID 0 opens the messages of all folders in ID order, whereas another ID opens that one row, as
  // the next open shows.
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  EXPECT_EQ(walk(), (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_EQ(dbMailOpenID("taro", outbox[0]), 1);
  EXPECT_EQ(walk(), (std::vector<std::string>{"c"}));
  // Reopening the family writes its own line.
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\tMail/Board\tRe Open"), std::string::npos) << lines.back();
  // An owner the User table does not know leaves the earlier cursor as it was.
  EXPECT_EQ(dbMailOpen("nobody", nullptr, nullptr, nullptr), 0);
  // walk() left the cursor past its end, so it has to go back to the first row to show that the
  // refused open did not replace it.
  dbMailFirst();
  EXPECT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "c");
  // dbClose releases the cursor.
  dbClose();
  EXPECT_EQ(dbMailGet(rec.get(), 0), 0);
}

TEST_F(MailTest, AYearFieldOfZeroStoresNowAndUpdateWritesWhatTheRecordGives) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  auto rec = mail("受信トレイ", "now");
  // A zero year makes the append ignore the whole date, not just the year: the 1 April 09:30 set
  // by mail() is not stored, and the day read back is today's.
  rec->date.tm_year = 0;
  ASSERT_GT(dbMailAppend(rec.get()), 0);
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  auto got = std::make_unique<DB_MAIL>();
  ASSERT_EQ(dbMailGet(got.get(), 0), 1);
  EXPECT_EQ(got->date.tm_year, now.tm_year);
  EXPECT_EQ(got->date.tm_mday, now.tm_mday);
  got->keywordCount = 3;
  got->keywordPoints = 30;
  // Values other than 0 count as read and are stored as 1, which the check after the reopen shows.
  // Unlike the append, the update also takes over the two keyword fields.
  got->read = 5;
  std::strcpy(got->folder, "仕事");
  EXPECT_EQ(dbMailUpdate(got.get()), 1);
  // Reopening makes the checks read the stored row again and not what the cursor may still hold.
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  ASSERT_EQ(dbMailGet(got.get(), 0), 1);
  EXPECT_EQ(got->keywordCount, 3);
  EXPECT_EQ(got->keywordPoints, 30);
  EXPECT_EQ(got->read, 1);
  EXPECT_STREQ(got->folder, "仕事");
}

TEST_F(MailTest, TwoStepErasureThroughDeletedAndAwaitingErasure) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  std::vector<int> ids = append("受信トレイ", {"first", "second"});
  dbMailFirst();
  // Into "削除済み": the body stays.
  EXPECT_EQ(dbMailMove(ids[0], "削除済み"), 1);
  // The IDs can be written out because numbering starts at 1 in a new personal database.
  const testing::Stored::Where row1{{u8"ID", 1}}, row2{{u8"ID", 2}};
  EXPECT_EQ(taro.first(u8"メール", u8"メッセージ", row1), "body");
  // Again: on to "消去待ち" without body and header; addresses and title stay.
  EXPECT_EQ(dbMailMove(-1, "削除済み"), 1);
  EXPECT_EQ(taro.first(u8"メール", u8"フォルダー", row1), "消去待ち");
  EXPECT_EQ(taro.first(u8"メール", u8"メッセージ", row1), "");
  EXPECT_EQ(taro.first(u8"メール", u8"ヘッダー", row1), "");
  // Joining the four columns checks in one comparison that addresses and title outlive the body.
  EXPECT_EQ(taro.first(u8"メール", u8"TO", row1) + taro.first(u8"メール", u8"CC", row1) +
                taro.first(u8"メール", u8"BCC", row1) + taro.first(u8"メール", u8"タイトル", row1),
            "to@example.jpcc@example.jpbcc@example.jpfirst");
  // From "消去待ち" to "削除済み" is an ordinary move.
  EXPECT_EQ(dbMailMove(ids[0], "削除済み"), 1);
  EXPECT_EQ(taro.first(u8"メール", u8"フォルダー", row1), "削除済み");
  // Out of "削除済み" a message moves unchanged.
  EXPECT_EQ(dbMailMove(ids[1], "削除済み"), 1);
  EXPECT_EQ(dbMailMove(ids[1], "受信トレイ"), 1);
  EXPECT_EQ(taro.first(u8"メール", u8"フォルダー", row2) + taro.first(u8"メール", u8"メッセージ", row2), "受信トレイbody");
  // No current row, no such message: nothing changes.
  EXPECT_EQ(dbMailLast(), 1);
  // Stepping off the last row still returns 1 but leaves no current row, which the move with -1
  // needs to fail.
  EXPECT_EQ(dbMailNext(), 1);
  EXPECT_EQ(dbMailMove(-1, "仕事"), 0);
  EXPECT_EQ(dbMailMove(99, "仕事"), 0);
  EXPECT_EQ(dbMailMove(ids[1], nullptr), 0);
  EXPECT_EQ(taro.count(u8"メール", {{u8"フォルダー", "仕事"}}), 0u);
}

TEST_F(MailTest, FindsByIdAndByMessageIdTextAndIsMailTellsWhereAndSince) {
  ASSERT_EQ(dbMailOpen("taro", nullptr, nullptr, nullptr), 1);
  auto rec = mail("受信トレイ", "fetched");
  std::strcpy(rec->msgId, "<abc@example.jp>");
  int id = dbMailAppend(rec.get());
  append("受信トレイ", {"other"});
  dbMailFirst();
  // The second message was appended right after the first, so its ID is the next number.
  EXPECT_EQ(dbMailFind(id + 1), 1);
  auto got = std::make_unique<DB_MAIL>();
  ASSERT_EQ(dbMailGet(got.get(), 0), 1);
  EXPECT_STREQ(got->title, "other");
  EXPECT_EQ(dbMailFind(99), 0);
  ASSERT_EQ(dbMailGet(got.get(), 0), 1);  // a find that fails leaves the cursor
  EXPECT_STREQ(got->title, "other");

  // The stored ID has "abc" in lower case; the match shows that ASCII case is ignored here as
  // well.
  ASSERT_EQ(dbMailOpen("taro", nullptr, "<ABC@example.jp>", nullptr), 1);  // the store's comparison
  char folder[256], title[256];
  DB_TM since{};
  ASSERT_EQ(dbIsMail(folder, title, &since), 1);
  EXPECT_STREQ(folder, "受信トレイ");
  EXPECT_STREQ(title, "fetched");
  // The year counts from 1900, so this asks for a date after 2000.
  EXPECT_GT(since.tm_year, 100);
  EXPECT_EQ(dbIsMail(nullptr, nullptr, nullptr), 1);
  // An open that matches no row still succeeds; dbIsMail is what tells that the message is not
  // there.
  ASSERT_EQ(dbMailOpen("taro", nullptr, "<none@example.jp>", nullptr), 1);
  EXPECT_EQ(dbIsMail(folder, title, &since), 0);
}

TEST_F(MailTest, ReadMarksKeywordsAndMoves) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  append("受信トレイ", {"a", "b", "c"});
  dbMailFirst();
  EXPECT_EQ(dbMailSetMark(12345, 1), 1);  // the first argument is ignored
  EXPECT_EQ(dbMailSetKeyword(5, 80), 1);
  EXPECT_EQ(dbMailSetKeyword(5, 99), 1);  // same count: nothing written
  auto rec = std::make_unique<DB_MAIL>();
  ASSERT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->read, 1);
  EXPECT_EQ(rec->keywordCount, 5);
  // Still 80, not 99: the second call had the same count of 5 and so left the points alone.
  EXPECT_EQ(rec->keywordPoints, 80);
  EXPECT_EQ(dbMailSetMark(0, 0), 1);
  ASSERT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->read, 0);
  // Get without a record only advances; Prev steps before the first row.
  EXPECT_EQ(dbMailGet(nullptr, 1), 1);
  ASSERT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "b");
  // From "b" the first step reaches "a", the second the place before it. Both return 1; a third
  // step fails and logs.
  EXPECT_EQ(dbMailPrev(), 1);
  EXPECT_EQ(dbMailPrev(), 1);
  EXPECT_EQ(dbMailGet(rec.get(), 0), 0);
  EXPECT_EQ(dbMailSetMark(0, 1), 0);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(dbMailPrev(), 0);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tMail/Board\tMovePrev Error:(3021) "), std::string::npos) << lines[0];
  EXPECT_EQ(dbMailLast(), 1);
  ASSERT_EQ(dbMailGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "c");
  EXPECT_EQ(dbMailGet(rec.get(), 1), 0);
  EXPECT_EQ(dbMailNext(), 0);
  // An empty cursor: the last row is none, without a line.
  ASSERT_EQ(dbMailOpen("taro", "仕事", nullptr, nullptr), 1);
  EXPECT_EQ(dbMailLast(), 0);
  dbMailFirst();
  lines = log_lines();
  // The failed dbMailPrev and the reopen wrote these two lines. The refused dbMailNext, and
  // dbMailLast and dbMailFirst on the empty cursor, added none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\tMail/Board\tRe Open"), std::string::npos) << lines[1];
}

TEST_F(MailTest, DeletesCountInTheOwnersDatabase) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  std::vector<int> ids = append("消去待ち", {"1", "2", "3", "4", "5", "6"});
  ASSERT_EQ(taro.first(u8"Version", u8"削除数"), "0");
  dbMailFirst();
  dbMailDelete(-1);  // the current one; the cursor moves on
  auto rec = std::make_unique<DB_MAIL>();
  ASSERT_EQ(dbMailGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "2");
  dbMailDelete(99);      // none: nothing happens
  dbMailDelete(ids[5]);  // another row: found, deleted, and the cursor moves on past it
  EXPECT_EQ(dbMailGet(rec.get(), 0), 0);
  dbMailDelete(-1);  // no current row: nothing happens
  // Four deletes were called but two removed a row, the first and the sixth, and the counter
  // follows the rows.
  EXPECT_EQ(taro.first(u8"Version", u8"削除数"), "2");
  // From the third of the remaining four rows on.
  dbMailFirst();
  EXPECT_EQ(dbMailNext(), 1);
  EXPECT_EQ(dbMailNext(), 1);
  // Deletes from the current row to the end, not the whole cursor: of 2, 3, 4 and 5 it stands on
  // 4, so 4 and 5 go and the counter rises from 2 to 4.
  dbMailDeleteAll();
  EXPECT_EQ(taro.all(u8"メール", u8"タイトル"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(taro.first(u8"Version", u8"削除数"), "4");
  dbMailFirst();
  dbMailDeleteAll();
  EXPECT_EQ(taro.count(u8"メール"), 0u);
  EXPECT_EQ(taro.first(u8"Version", u8"削除数"), "6");
  EXPECT_EQ(dbMailGet(rec.get(), 0), 0);
  EXPECT_TRUE(log_lines().empty());
}

// The count of a deletion is written in the deletion's unit and its failure
// is only logged: the deletion stands on every engine. Here the count is at
// the largest Long, which a server's integer column cannot go beyond (the
// statement fails there, and with it the unit unless the count is a step of
// it); a file-kept count goes on.
TEST_F(MailTest, DeletionsStandWhenTheirCountCannotBeWritten) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  append("消去待ち", {"1", "2", "3"});
  taro.set_all(u8"Version", {{u8"削除数", store::long_value(2147483647)}});
  dbMailFirst();
  dbMailDelete(-1);
  EXPECT_EQ(taro.all(u8"メール", u8"タイトル"), (std::vector<std::string>{"2", "3"}));
  dbMailFirst();
  dbMailDeleteAll();  // goes on after each deletion
  EXPECT_EQ(taro.count(u8"メール"), 0u);
  auto rec = std::make_unique<DB_MAIL>();
  EXPECT_EQ(dbMailGet(rec.get(), 0), 0);
  // The cursor and the connection are usable as before.
  EXPECT_GT(dbMailAppend(mail("受信トレイ", "after").get()), 0);
  EXPECT_EQ(taro.all(u8"メール", u8"タイトル"), (std::vector<std::string>{"after"}));
}

TEST_F(MailTest, TextsKeepTheirFullWidthsAndAreCutOnCharacterBoundaries) {
  ASSERT_EQ(dbMailOpenID("taro", 0), 1);
  auto rec = mail("受信トレイ", "");
  // Filling one byte less than the field leaves the last zero from mail() as terminator, so these
  // are the longest texts a record can hold.
  std::memset(rec->message, 'm', sizeof rec->message - 1);
  std::memset(rec->header, 'h', sizeof rec->header - 1);
  std::memset(rec->to, 't', sizeof rec->to - 1);
  std::memset(rec->cc, 'c', sizeof rec->cc - 1);
  std::memset(rec->bcc, 'b', sizeof rec->bcc - 1);
  std::memset(rec->title, 'x', sizeof rec->title - 1);
  int id = dbMailAppend(rec.get());
  ASSERT_GT(id, 0);
  auto got = std::make_unique<DB_MAIL>();
  ASSERT_EQ(dbMailGet(got.get(), 0), 1);
  EXPECT_EQ(std::strlen(got->message), 32767u);
  EXPECT_EQ(std::strlen(got->header), 32767u);
  EXPECT_EQ(std::strlen(got->to), 25599u);
  EXPECT_EQ(std::strlen(got->cc), 25599u);
  EXPECT_EQ(std::strlen(got->bcc), 25599u);
  EXPECT_EQ(std::strlen(got->title), 199u);
  // Longer stored texts: cut to the width minus one, never inside a character.
  struct Case {
    const char* column;
    std::string stored;
    std::size_t expected;
  };
  const std::string kanji = "漢";  // two bytes
  // A title gives back at most 199 bytes. With 198 letters the two-byte character would need bytes
  // 199 and 200, so it is dropped whole and 198 remain; with 197 it ends exactly at 199 and is
  // kept.
  std::vector<Case> cases{
      {u8"タイトル", std::string(250, 'a'), 199},
      {u8"タイトル", std::string(198, 'a') + kanji + "z", 198},
      {u8"タイトル", std::string(197, 'a') + kanji + "z", 199},
      {u8"メッセージ", std::string(32766, 'a') + kanji, 32766},
      {u8"メッセージ", std::string(40000, 'a'), 32767},
      {u8"TO", std::string(25598, 'a') + kanji, 25598},
  };
  for (const Case& c : cases) {
    // The text goes straight into the table, since a caller's record has no room for one longer
    // than its field.
    ASSERT_EQ(taro.set(u8"メール", {{u8"ID", id}}, {{c.column, c.stored}}), 1u);
    ASSERT_EQ(dbMailOpenID("taro", id), 1);
    ASSERT_EQ(dbMailGet(got.get(), 0), 1);
    // Column names are UTF-8 literals while the texts use a two-byte encoding, so the name is
    // compared with a u8 literal; "TO" is ASCII and the same in both.
    const char* field = std::string(c.column) == u8"タイトル" ? got->title
                        : std::string(c.column) == "TO"     ? got->to
                                                            : got->message;
    EXPECT_EQ(std::strlen(field), c.expected) << c.column << " " << c.stored.size();
    EXPECT_EQ(std::string(field), c.stored.substr(0, c.expected));
  }
  // A text wider than its column is refused, and nothing is stored.
  auto wide = mail("受信トレイ", "wide");
  std::memset(wide->msgId, 'i', sizeof wide->msgId);  // 256 bytes, unterminated
  EXPECT_EQ(dbMailAppend(wide.get()), 0);
  EXPECT_EQ(taro.count(u8"メール"), 1u);
}

TEST_F(MailTest, TheBoardKindOpensTheBoardsMessages) {
  ASSERT_EQ(dbBoardGroupOpen(), 1);
  ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
  dbBoardGroupClose();
  ASSERT_EQ(dbMailOpen("news", nullptr, nullptr, "掲示板"), 1);
  ASSERT_GT(dbMailAppend(mail("消去待ち", "old post").get()), 0);
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\news")));
  ASSERT_EQ(dbMailOpen("\\Board\\news", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(walk(), (std::vector<std::string>{"old post"}));
  EXPECT_EQ(dbMailOpen("news", nullptr, nullptr, nullptr), 0);  // no user news
  EXPECT_EQ(folders("\\Board\\news"), kFixed);
}

}  // namespace
}  // namespace ziriz
