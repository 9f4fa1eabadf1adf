// The board registry and bulletin boards through the C interface.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "frame/store_engine.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// Pins the byte layout of the two board records at compile time, then drives the board calls and
// compares their results with the rows stored underneath. The fixture registers the user taro and
// the board news; tests post through the C interface and read back either through the board cursor
// or straight from the tables. Most state is shared through that one cursor: opening a board
// replaces it, and appending, moving and erasing act through it. Tests that fork close the library
// first and let each child open its own session.
static_assert(sizeof(DB_BOARD) == 33728);
static_assert(offsetof(DB_BOARD, id) == 0);
static_assert(offsetof(DB_BOARD, title) == 4);
static_assert(offsetof(DB_BOARD, senderName) == 204);
static_assert(offsetof(DB_BOARD, folder) == 304);
static_assert(offsetof(DB_BOARD, date) == 556);
static_assert(offsetof(DB_BOARD, commentSourceId) == 592);
static_assert(offsetof(DB_BOARD, senderAddress) == 596);
static_assert(offsetof(DB_BOARD, keywordCount) == 696);
static_assert(offsetof(DB_BOARD, keywordPoints) == 700);
// The message ID has 960 - 704 = 256 bytes, the width that the failure test fills completely.
static_assert(offsetof(DB_BOARD, msgId) == 704);
// The message takes the rest of the record: 33728 - 960 = 32768 bytes.
static_assert(offsetof(DB_BOARD, message) == 960);

static_assert(sizeof(DB_BOARDINFO) == 1004);
static_assert(offsetof(DB_BOARDINFO, name) == 0);
static_assert(offsetof(DB_BOARDINFO, level) == 100);
static_assert(offsetof(DB_BOARDINFO, pop3Id) == 104);
static_assert(offsetof(DB_BOARDINFO, pop3Password) == 304);
// 654 - 404 = 250 bytes hold at most 249 characters and the terminator, which is the cut the
// InfoGet test expects.
static_assert(offsetof(DB_BOARDINFO, fromAddress) == 404);
static_assert(offsetof(DB_BOARDINFO, sendToAddress) == 654);
static_assert(offsetof(DB_BOARDINFO, type) == 904);

// The limit is stored as text among the settings of the owner "\Board\news", not in the board's
// registry row.
const char* const kLimitKey = "Board\\MaxCount";

// Each test starts with one user, taro, and one board, news, at level 3 and without posts.
class BoardTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    dbOpen("taro", "board_test");
    // Appending a user or a board needs the matching listing open, hence the open and close around
    // each append.
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserAppend("taro", "taro", nullptr, 0, 1), 1);
    dbUserClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 3), 1);
    dbBoardGroupClose();
  }

  // Builds a record on the heap, as it takes over 32 KB. Zeroing it first leaves the fields not
  // set here empty. The copies are unchecked: a title must stay under 200 bytes and a sender under
  // 100.
  static std::unique_ptr<DB_BOARD> post(const char* title, const char* sender = "Taro") {
    auto rec = std::make_unique<DB_BOARD>();
    std::memset(rec.get(), 0, sizeof(DB_BOARD));
    std::strcpy(rec->title, title);
    std::strcpy(rec->senderName, sender);
    std::strcpy(rec->folder, "仕事");
    std::strcpy(rec->senderAddress, "taro@example.jp");
    std::strcpy(rec->msgId, "<own@example.jp>");
    std::strcpy(rec->message, "本文");
    // The order is that of struct tm, seconds first; hour 10 and day 2 are the values the inbox
    // test reads back.
    rec->date = DB_TM{0, 0, 10, 2, 4, 126, 0, 0, 0};
    rec->commentSourceId = 4;
    // The stored post does not keep this number or the folder above: it comes back with -1 and in
    // 受信トレイ.
    rec->keywordCount = 9;
    return rec;
  }

  // Posts titled "1".."n" to the open Board cursor; false when one failed.
  static bool post_many(int n, int from = 1) {
    // The titles run from `from` to from + n - 1, so post_many(3, 11) gives 11, 12 and 13. On a
    // board filled only this way they equal the IDs.
    for (int i = from; i < from + n; ++i)
      if (dbBoardAppend(post(std::to_string(i).c_str()).get()) != 1) return false;
    return true;
  }

  // Reopens the whole board and reads it to the end, so the caller's cursor is replaced. A failed
  // open yields a text that no expected list holds.
  static std::vector<std::string> titles(const char* board) {
    std::vector<std::string> out;
    if (dbBoardOpen(board, 0) != 1) return {"(not open)"};
    auto rec = std::make_unique<DB_BOARD>();
    while (dbBoardGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }

  // Lists the registry as "name:level" in the order the library gives, and leaves the board
  // listing open at its end.
  static std::vector<std::string> boards() {
    std::vector<std::string> out;
    if (dbBoardGroupOpen() != 1) return {"(not open)"};
    char name[256];
    int32_t level = 0;
    while (dbBoardGroupGet(name, &level)) out.push_back(std::string(name) + ":" + std::to_string(level));
    return out;
  }

  // Writes the addresses straight into the board's registry row. An empty or blank `to` means no
  // forwarding, and a board that is already open follows the change at its next post.
  void forward(const std::string& board, const std::string& from, const std::string& to) {
    shared.set(u8"ユーザー情報", {{u8"ユーザー名", board}}, {{u8"Fromアドレス", from}, {u8"送信先アドレス", to}});
  }

  // "ID:メッセージ" of the board's posts in `folder`, joined by commas.
  std::string posts_in(const char* folder) const {
    // IDs and bodies come from two queries and are paired by position, so nothing may write to the
    // board between them.
    std::vector<std::string> ids = news.all(u8"メール", u8"ID", {{u8"フォルダー", folder}});
    std::vector<std::string> bodies = news.all(u8"メール", u8"メッセージ", {{u8"フォルダー", folder}});
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ",") + ids[i] + ":" + bodies[i];
    return out;
  }

  // The IDs of the board's posts meeting `where`, as numbers.
  std::vector<int64_t> post_ids(const testing::Stored::Where& where = {}) const {
    // Numbers are needed for sorting: as text, "10" would come before "9".
    std::vector<int64_t> out;
    for (const std::string& id : news.all(u8"メール", u8"ID", where)) out.push_back(std::stoll(id));
    return out;
  }

  testing::Stored shared;
  // Reads the board's own database directly, so checks made through it neither depend on the
  // cursor nor move it.
  testing::Stored news{store::DatabaseName::personal("\\Board\\news")};
};

TEST_F(BoardTest, TheRegistryListsAddsAndRemovesBoardsOnly) {
  // The readings b and a make the order visible: events comes before news although it was added
  // later.
  shared.set(u8"ユーザー情報", {{u8"ユーザー名", "news"}}, {{u8"よみ", "b"}});
  shared.add(u8"ユーザー情報", {{u8"ユーザー名", "events"}, {u8"よみ", "a"}, {u8"タイプ", "掲示板"}, {u8"レベル", 2}});
  EXPECT_EQ(boards(), (std::vector<std::string>{"events:2", "news:3"}));
  ASSERT_EQ(dbBoardGroupOpen(), 1);
  EXPECT_EQ(dbBoardGroupAppend("news", 1), 0);
  EXPECT_EQ(dbBoardGroupAppend("NEWS", 1), 0);  // the store's comparison
  EXPECT_EQ(dbBoardGroupAppend("taro", 5), 1);  // an ordinary user's name
  EXPECT_EQ(dbBoardGroupAppend("表示", 1), 1);  // 0x5C as a second byte is no separator
  // These names are empty, are dot names or hold a path separator; a board's name becomes a folder
  // under data/Board.
  for (const char* refused : {"", "a/b", "..", ".", "x\\y", "\\Board\\z"})
    EXPECT_EQ(dbBoardGroupAppend(refused, 1), 0) << refused;
  EXPECT_EQ(dbBoardGroupAppend(nullptr, 1), 0);
  EXPECT_EQ(boards(), (std::vector<std::string>{"taro:5", "表示:1", "events:2", "news:3"}));  // no reading first
  // The empty value matches rows without a タイプ, the ordinary users; the board called taro is a
  // second row beside the user.
  EXPECT_EQ(shared.count(u8"ユーザー情報", {{u8"タイプ", {}}}), 1u);  // the user taro stays

  // A board's data are made on first use and stay when its row goes.
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(1));
  dbBoardClose();
  ASSERT_EQ(dbBoardGroupOpen(), 1);
  EXPECT_EQ(dbBoardGroupDelete("missing"), 0);
  // A delete that finds nothing leaves the deletion count alone; the two that succeed below bring
  // it to 2.
  EXPECT_EQ(shared.first(u8"Version", u8"削除数"), "0");
  EXPECT_EQ(dbBoardGroupDelete("news"), 1);
  EXPECT_EQ(dbBoardGroupDelete("taro"), 1);  // the board taro; the user stays
  EXPECT_EQ(dbBoardGroupDelete("taro"), 0);
  EXPECT_EQ(shared.first(u8"Version", u8"削除数"), "2");
  EXPECT_EQ(shared.count(u8"ユーザー情報", {{u8"ユーザー名", "taro"}}), 1u);
  EXPECT_EQ(boards(), (std::vector<std::string>{"表示:1", "events:2"}));
  // Only the registry row went: the database and the settings remain, yet the calls below refuse
  // the board because the row is missing.
  EXPECT_TRUE(testing::exists(store::DatabaseName::personal("\\Board\\news")));
  EXPECT_TRUE(store_engine().owners().has_settings("\\Board\\news"));
  DB_BOARDINFO info;
  EXPECT_EQ(dbBoardInfoGet("news", &info), 0);
  EXPECT_EQ(dbMailFolderOpen("\\Board\\news"), 0);
}

TEST_F(BoardTest, InfoGetReadsTheBoardsRowCutOnCharacterBoundaries) {
  shared.set(u8"ユーザー情報", {{u8"ユーザー名", "news"}},
             {{u8"POP3ID", "news-pop"},
              {u8"POP3Password", " scrambled"},
              {u8"Fromアドレス", std::string(300, 'f')},
              {u8"送信先アドレス", std::string(248, 's') + "漢"}});
  DB_BOARDINFO info;
  // Filling the record first shows any field the call leaves unwritten, since no byte of it would
  // be zero.
  std::memset(&info, 0x7F, sizeof info);
  ASSERT_EQ(dbBoardInfoGet("news", &info), 1);
  EXPECT_STREQ(info.name, "news");
  EXPECT_EQ(info.level, 3);
  EXPECT_STREQ(info.pop3Id, "news-pop");
  EXPECT_STREQ(info.pop3Password, " scrambled");  // as stored
  // 300 characters were stored and 249 fit before the terminator.
  EXPECT_EQ(std::string(info.fromAddress), std::string(249, 'f'));
  // 248 bytes and a two-byte kanji make 250, one more than the 249 available, so the kanji is
  // dropped whole and not split.
  EXPECT_EQ(std::string(info.sendToAddress), std::string(248, 's'));  // the kanji would not fit whole
  EXPECT_STREQ(info.type, "掲示板");
  EXPECT_EQ(dbBoardInfoGet("taro", &info), 0);  // a user, not a board
  EXPECT_EQ(dbBoardInfoGet("", &info), 0);
  EXPECT_EQ(dbBoardInfoGet(nullptr, &info), 0);
  EXPECT_EQ(dbBoardInfoGet("news", nullptr), 0);
}

TEST_F(BoardTest, APostWithoutForwardingGoesToTheInboxAsGiven) {
  // A single space as the destination must behave like none at all.
  for (const char* to : {"", " "}) {
    forward("news", "board@example.jp", to);
    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    ASSERT_EQ(dbBoardAppend(post("plain").get()), 1);
    auto rec = std::make_unique<DB_BOARD>();
    ASSERT_EQ(dbBoardGet(rec.get(), 0), 1);  // the new post is current
    EXPECT_STREQ(rec->folder, "受信トレイ");
    EXPECT_STREQ(rec->senderName, "Taro");
    EXPECT_STREQ(rec->msgId, "<own@example.jp>");
    EXPECT_STREQ(rec->message, "本文");
    EXPECT_STREQ(rec->senderAddress, "taro@example.jp");
    EXPECT_EQ(rec->commentSourceId, 4);
    // The caller's keyword count of 9 is not stored; a new post starts with -1 for both keyword
    // fields.
    EXPECT_EQ(rec->keywordCount, -1);
    EXPECT_EQ(rec->keywordPoints, -1);
    EXPECT_EQ(rec->date.tm_mday, 2);
    EXPECT_EQ(rec->date.tm_hour, 10);
    ASSERT_EQ(dbBoardGet(rec.get(), 0), 1);  // next 0: the same post again
    EXPECT_STREQ(rec->title, "plain");
    EXPECT_EQ(news.count(u8"メール", {{u8"TO", {}, store::CompareOp::kNe}}), 0u);
  }
  // The second round opens the board while the first round's cursor is still open, which logs this
  // one line.
  EXPECT_TRUE(log_lines().size() == 1 && log_lines()[0].find("\tBoard\tRe Open") != std::string::npos);
}

TEST_F(BoardTest, AForwardingBoardAddressesThePostToTheOutboxForTheMailer) {
  forward("news", "board@example.jp", "list@example.jp");
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_EQ(dbBoardAppend(post("first").get()), 1);
  ASSERT_EQ(dbBoardAppend(post("second").get()), 1);
  // With an empty sender name there is nothing to quote, and the board's bare address is stored as
  // the sender.
  ASSERT_EQ(dbBoardAppend(post("anonymous", "").get()), 1);
  EXPECT_EQ(news.first(u8"メール", u8"送信者名", {{u8"ID", 1}}), "\"Taro\" <board@example.jp>");
  EXPECT_EQ(news.first(u8"メール", u8"送信者名", {{u8"ID", 3}}), "board@example.jp");
  EXPECT_EQ(news.count(u8"メール", {{u8"TO", "list@example.jp"}, {u8"フォルダー", "送信トレイ"}}), 3u);
  std::string id1 = news.first(u8"メール", u8"MsgID", {{u8"ID", 1}});
  std::string id2 = news.first(u8"メール", u8"MsgID", {{u8"ID", 2}});
  EXPECT_EQ(id1.rfind('<', 0), 0u) << id1;
  // The caller's own message ID is replaced by a generated one with this mark before the host
  // part.
  EXPECT_NE(id1.find(".board@"), std::string::npos) << id1;
  EXPECT_EQ(id1.back(), '>');
  EXPECT_NE(id1, id2);  // also within one millisecond
  // A sender address that is already a display form is used as it is.
  forward("news", "\"News\" <board@example.jp>", "list@example.jp");
  // The board was not reopened after the address changed, so each append reads the forwarding
  // addresses afresh.
  ASSERT_EQ(dbBoardAppend(post("quoted").get()), 1);
  EXPECT_EQ(news.first(u8"メール", u8"送信者名", {{u8"ID", 4}}), "\"News\" <board@example.jp>");
  // Nothing is sent by the library: the posts wait in the outbox.
  EXPECT_EQ(news.count(u8"メール", {{u8"フォルダー", "送信トレイ"}}), 4u);
}

TEST_F(BoardTest, OpenUserFindsTheUsersPostsBeforeAndAfterForwarding) {
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_EQ(dbBoardAppend(post("before").get()), 1);
  ASSERT_EQ(dbBoardAppend(post("hanako's", "Hanako").get()), 1);
  forward("news", "board@example.jp", "list@example.jp");
  ASSERT_EQ(dbBoardAppend(post("after").get()), 1);
  ASSERT_EQ(dbBoardAppend(post("hanako's forwarded", "Hanako").get()), 1);
  // Taro's posts are stored in two forms, plain "Taro" and the quoted name with the board's
  // address; one open must find both.
  ASSERT_EQ(dbBoardOpenUser("news", "Taro"), 1);
  auto rec = std::make_unique<DB_BOARD>();
  std::vector<std::string> got;
  while (dbBoardGet(rec.get(), 1)) got.push_back(rec->title);
  EXPECT_EQ(got, (std::vector<std::string>{"before", "after"}));
  forward("news", "board@example.jp", "");
  ASSERT_EQ(dbBoardOpenUser("news", "Hanako"), 1);
  got.clear();
  while (dbBoardGet(rec.get(), 1)) got.push_back(rec->title);
  // With forwarding switched off again only the plain name is matched, so the post stored in the
  // forwarded form is missing.
  EXPECT_EQ(got, (std::vector<std::string>{"hanako's"}));
}

TEST_F(BoardTest, TheLimitDefaultsTo1000AndIsAtLeast10) {
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(1));
  const char* written = get_user_info("\\Board\\news", kLimitKey);
  ASSERT_NE(written, nullptr);
  // The caller never set a limit; using the board has written the default into its settings.
  EXPECT_STREQ(written, "1000");

  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, "5"), 1);
  ASSERT_TRUE(post_many(11, 2));  // IDs 1 to 12
  // The setting 5 is raised to 10, so of twelve posts the two oldest leave.
  EXPECT_EQ(titles("news"), (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  EXPECT_EQ(posts_in("消去待ち"), "1:本文,2:本文");
  // Values without digits count as 0, and so as 10.
  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, "many"), 1);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(1, 13));
  // Post 13 makes eleven, and with the limit at 10 again number 3 leaves, so 4 is the oldest.
  EXPECT_EQ(titles("news").front(), "4");
  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, "12"), 1);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(1, 14));
  // Ten posts remained and one was added: raising the limit to 12 does not bring a trimmed post
  // back.
  EXPECT_EQ(titles("news").size(), 11u);  // trimmed posts stay trimmed
}

TEST_F(BoardTest, EveryPostKeepsTheWholeBoardAtItsLimitWhateverTheCursorHolds) {
  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, "10"), 1);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(10));
  // A cursor on one post, and one on a user's posts, still trim the board.
  ASSERT_EQ(dbBoardOpen("news", 3), 1);
  ASSERT_TRUE(post_many(1, 11));
  ASSERT_EQ(dbBoardOpenUser("news", "Hanako"), 1);
  ASSERT_EQ(dbBoardAppend(post("12", "Hanako").get()), 1);
  EXPECT_EQ(titles("news").size(), 10u);
  EXPECT_EQ(titles("news").front(), "3");
  // Posts 11 and 12 each pushed out one, numbers 1 and 2, although neither cursor listed the whole
  // board.
  EXPECT_EQ(news.count(u8"メール", {{u8"フォルダー", "消去待ち"}}), 2u);
}

// The posts moved are the oldest of all three folders of the set; a post in
// another folder between them stays where it is.
TEST_F(BoardTest, TrimmingMovesTheOldestPostsOfTheFolderSetOnly) {
  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, "10"), 1);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(10));
  // 削除済み is outside the board's folder set, so post 3 no longer counts towards the limit and nine
  // posts are left in the set.
  news.set(u8"メール", {{u8"ID", int64_t{3}}}, {{u8"フォルダー", "削除済み"}});
  news.set(u8"メール", {{u8"ID", int64_t{4}}}, {{u8"フォルダー", "送信済みトレイ"}});
  news.set(u8"メール", {{u8"ID", int64_t{5}}}, {{u8"フォルダー", "送信トレイ"}});
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(3, 11));  // 12 in the set: 1 and 2 go
  EXPECT_EQ(news.all(u8"メール", u8"ID", {{u8"フォルダー", "消去待ち"}}), (std::vector<std::string>{"1", "2"}));
  ASSERT_TRUE(post_many(1, 14));  // 4 goes, from 送信済みトレイ
  std::vector<std::string> waiting = news.all(u8"メール", u8"ID", {{u8"フォルダー", "消去待ち"}});
  // The rows need not come back in ID order. Sorting them as text is enough here because the IDs
  // have one digit each.
  std::sort(waiting.begin(), waiting.end());
  EXPECT_EQ(waiting, (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(news.first(u8"メール", u8"フォルダー", {{u8"ID", int64_t{3}}}), "削除済み");
  // Posts 5 to 14 are ten, the limit; post 5 is listed although it lies in 送信トレイ, which belongs to
  // the set.
  EXPECT_EQ(titles("news"), (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}));
}

TEST_F(BoardTest, FailuresLeaveTheirTextsForGetErrorMsg) {
  dbBoardClose();
  EXPECT_EQ(dbBoardAppend(post("x").get()), 0);
  EXPECT_STREQ(dbGetErrorMsg(), "掲示板のオープンを行っていません");
  // After a refused open, an append reports that the open failed, which differs from the text for
  // a board that was not opened.
  for (const char* refused : {"", "../news", "a/b", ".."}) {
    EXPECT_EQ(dbBoardOpen(refused, 0), 0) << refused;
    EXPECT_STREQ(dbGetErrorMsg(), "掲示板のオープンに失敗しました");
    EXPECT_EQ(dbBoardAppend(post("x").get()), 0);
    EXPECT_STREQ(dbGetErrorMsg(), "掲示板のオープンに失敗しました");
  }
  // Refused names must leave no file behind: an empty name would lead to data/Board itself and
  // "../news" to data/news.
  EXPECT_FALSE(platform::is_file(data() + "Board/ziriz.u"));
  EXPECT_FALSE(platform::is_file(data() + "news/ziriz.u"));
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  auto wide = post("wide");
  // All bytes are filled, so the field has no terminating zero.
  std::memset(wide->msgId, 'i', sizeof wide->msgId);  // 256 bytes, wider than the column
  EXPECT_EQ(dbBoardAppend(wide.get()), 0);
  EXPECT_STREQ(dbGetErrorMsg(), "掲示板データの追加に失敗しました");
  EXPECT_EQ(news.count(u8"メール"), 0u);
  // The forwarded sender form must fit its column too.
  forward("news", std::string(200, 'f'), "list@example.jp");
  // Each part passes alone, but the joined form has 90 + 200 characters and five more for quotes,
  // space and brackets: 295.
  EXPECT_EQ(dbBoardAppend(post("long form", std::string(90, 'n').c_str()).get()), 0);
  EXPECT_STREQ(dbGetErrorMsg(), "掲示板データの追加に失敗しました");
  EXPECT_EQ(news.count(u8"メール"), 0u);
  forward("news", "", "");
  // The refused posts left the cursor usable, so the same open board takes this one.
  EXPECT_EQ(dbBoardAppend(post("fine").get()), 1);
}

TEST_F(BoardTest, EraseKeywordsAndMoves) {
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  ASSERT_TRUE(post_many(3));
  dbBoardFirst();
  // Keyword values go to the cursor's current post, here the first, number 1.
  EXPECT_EQ(dbBoardSetKeyword(5, 50), 1);
  EXPECT_EQ(dbBoardSetKeyword(5, 60), 1);  // same count: unchanged
  EXPECT_EQ(news.first(u8"メール", u8"キーワードポイント", {{u8"ID", 1}}), "50");
  EXPECT_EQ(dbBoardFind(2), 1);
  // Erasing moves the post to 消去待ち and empties its message and header; the row itself stays until
  // the mail functions delete it.
  EXPECT_EQ(dbBoardErase(2), 1);
  EXPECT_EQ(news.first(u8"メール", u8"フォルダー", {{u8"ID", 2}}), "消去待ち");
  EXPECT_EQ(news.get(u8"メール", u8"メッセージ", {{u8"ID", 2}}), std::nullopt);
  EXPECT_EQ(news.get(u8"メール", u8"ヘッダー", {{u8"ID", 2}}), std::nullopt);
  ASSERT_EQ(dbBoardOpen("news", 0), 1);
  // The post was erased before this reopening, so the new cursor does not contain it and the
  // second erase fails.
  EXPECT_EQ(dbBoardErase(2), 0);  // no longer in the board folder set
  EXPECT_EQ(dbBoardFind(2), 0);
  EXPECT_EQ(dbBoardLast(), 1);
  auto rec = std::make_unique<DB_BOARD>();
  // Reading with 1 returns the current post and then steps on, here past the end. So the next move
  // fails, the first step back lands on post 3 and the second on post 1.
  ASSERT_EQ(dbBoardGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "3");
  EXPECT_EQ(dbBoardNext(), 0);
  EXPECT_EQ(dbBoardPrev(), 1);
  EXPECT_EQ(dbBoardPrev(), 1);
  ASSERT_EQ(dbBoardGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "1");
  EXPECT_EQ(dbBoardOpen("news", 3), 1);
  EXPECT_EQ(titles("news").size(), 2u);
  // The mail functions remove what waits for erasure.
  ASSERT_EQ(dbMailOpen("news", "消去待ち", nullptr, "掲示板"), 1);
  // Deletes what the open mail listing holds, here the one erased post; posts 1 and 3 remain and
  // the deletion count rises to 1.
  dbMailDeleteAll();
  EXPECT_EQ(news.count(u8"メール"), 2u);
  EXPECT_EQ(news.first(u8"Version", u8"削除数"), "1");
}

// A board registered and a folder added by several processes at the same
// moment exist once.
TEST_F(BoardTest, BoardsAndFoldersAddedAtOnceByManyProcessesExistOnce) {
  constexpr int kProcesses = 8;
  // An open SQLite connection must not be carried over a fork, so the parent closes the library
  // and each child opens its own session.
  dbClose();
  std::vector<pid_t> children;
  for (int w = 0; w < kProcesses; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dbOpen("", "racer");
      // Two results share one exit status: 1 for the board and 2 for the folder, so a child that
      // added both returns 3.
      int added = 0;
      if (dbBoardGroupOpen() == 1) added += dbBoardGroupAppend("race", 1);
      if (dbMailFolderOpen("taro") == 1) added += 2 * dbMailFolderAppend("race");
      dbClose();
      // Leaving through _exit skips the fixture's teardown and the destructors, which belong to
      // the parent alone.
      _exit(added);
    }
    children.push_back(pid);
  }
  int boards_added = 0, folders_added = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The low bit is the board and the rest the folder. Summed over the eight children, each must
    // come to exactly 1.
    boards_added += WEXITSTATUS(status) & 1;
    folders_added += WEXITSTATUS(status) >> 1;
  }
  EXPECT_EQ(boards_added, 1);
  EXPECT_EQ(folders_added, 1);
  EXPECT_EQ(shared.count(u8"ユーザー情報", {{u8"ユーザー名", "race"}}), 1u);
  EXPECT_EQ(testing::Stored(store::DatabaseName::personal("taro")).count(u8"メールトレイ一覧", {{u8"フォルダー名", "race"}}), 1u);
}

// A board whose database cannot be opened: the open is logged and tells why.
TEST_F(BoardTest, AnUnopenableBoardDatabaseIsLoggedAndExplained) {
  ASSERT_TRUE(platform::make_folder(data() + "Board/broken"));
  // A file cannot be opened under a name that a folder holds, so the database fails to open
  // whatever the access rights.
  ASSERT_TRUE(platform::make_folder(data() + "Board/broken/ziriz.u"));  // a folder stands in the way
  EXPECT_EQ(dbBoardOpen("broken", 0), 0);
  EXPECT_STREQ(dbGetErrorMsg(), "掲示板のオープンに失敗しました");
  EXPECT_EQ(dbBoardAppend(post("x").get()), 0);
  EXPECT_STREQ(dbGetErrorMsg(), "掲示板のオープンに失敗しました");
  auto lines = log_lines();
  // One line for the failed open; the refused append after it logs nothing more.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tMail/Board\tOpen Error:("), std::string::npos) << lines[0];
}

// Eight request processes post to one board with a limit of 100 at once.
TEST_F(BoardTest, EightProcessesPostingAtOnceKeepTheNewestPostsAndLoseNone) {
  // 8 posters with 40 posts each store 320 in all; 100 stay on the board and 220 must end in 消去待ち.
  constexpr int kPosters = 8, kPosts = 40, kLimit = 100;
  ASSERT_EQ(set_user_info("\\Board\\news", kLimitKey, std::to_string(kLimit).c_str()), 1);
  dbClose();
  std::vector<pid_t> children;
  for (int w = 0; w < kPosters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      dbOpen("", "poster");
      // Status 2 tells a failed open from 1, which means that at least one post failed.
      if (dbBoardOpen("news", 0) != 1) _exit(2);
      for (int i = 0; i < kPosts; ++i)
        if (dbBoardAppend(post((std::to_string(w) + "-" + std::to_string(i)).c_str()).get()) != 1) ++failed;
      dbClose();
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "poster status " << status;
  }
  const std::size_t total = kPosters * kPosts;
  EXPECT_EQ(news.count(u8"メール"), total);
  std::vector<std::string> stored_titles = news.all(u8"メール", u8"タイトル");
  // Titles join poster and post number, as in "3-17", so a full set of distinct ones shows that
  // none was lost or stored twice.
  EXPECT_EQ(std::set<std::string>(stored_titles.begin(), stored_titles.end()).size(), total);
  EXPECT_EQ(news.count(u8"メール", {{u8"フォルダー", "消去待ち"}}), total - kLimit);
  // The posts that stay are exactly the newest ones.
  std::vector<int64_t> kept = post_ids({{u8"フォルダー", "受信トレイ"}}), every = post_ids();
  // Without this stop an empty list would make the code below read through the end iterator.
  ASSERT_FALSE(kept.empty());
  std::sort(every.begin(), every.end(), std::greater<>());
  // Sorted from the newest, index 99 is the 100th post. When the smallest ID kept equals it and
  // 100 posts are kept, they are the newest 100.
  EXPECT_EQ(*std::min_element(kept.begin(), kept.end()), every.at(kLimit - 1));
  // The parent closed its session before forking and needs a new one to list the board.
  dbOpen("taro", "board_test");
  EXPECT_EQ(titles("news").size(), static_cast<std::size_t>(kLimit));
  // The posters share one log, so an error logged by any of them would show here.
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
