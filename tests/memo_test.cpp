// The Memo family through the C interface.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site_fixture.h"
#include "ziriz.h"

#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
static_assert(sizeof(DB_MEMO) == 33364);
FIELD_AT(DB_MEMO, id, 0);
FIELD_AT(DB_MEMO, title, 4);
FIELD_AT(DB_MEMO, registrant, 204);
FIELD_AT(DB_MEMO, registeredAt, 304);
FIELD_AT(DB_MEMO, attachment, 340);
FIELD_AT(DB_MEMO, message, 596);

namespace ziriz {
namespace {

using Titles = std::vector<std::string>;

bool exists(const std::string& path) { return platform::is_file(path) || platform::is_folder(path); }

class MemoTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    sql(u8"INSERT INTO ユーザー情報 (ユーザー名, よみ) VALUES ('taro', 'a'), ('hanako', 'b')");
    sql(u8"INSERT INTO ユーザー情報 (ユーザー名, よみ, タイプ) VALUES ('news', 'c', '" + std::string("掲示板") + "')");
  }
  static std::unique_ptr<DB_MEMO> memo(const std::string& title, const std::string& message = "") {
    auto m = std::make_unique<DB_MEMO>();
    std::memset(m.get(), 0, sizeof *m);
    std::strcpy(m->title, title.c_str());
    std::strcpy(m->message, message.c_str());
    std::strcpy(m->registrant, "hanako");
    std::strcpy(m->attachment, "memo.txt");
    m->registeredAt.tm_year = 101;
    m->registeredAt.tm_mon = 4;
    m->registeredAt.tm_mday = 3;
    m->registeredAt.tm_hour = 10;
    return m;
  }
  void add(const char* owner, std::initializer_list<const char*> titles) {
    ASSERT_EQ(dbMemoOpen(owner, 0), 1);
    for (const char* t : titles) ASSERT_EQ(dbMemoAppend(memo(t, std::string(t) + "の本文").get()), 1);
    dbMemoClose();
  }
  static Titles listing(const char* owner, int32_t id) {
    if (dbMemoOpen(owner, id) != 1) return {"(not open)"};
    Titles out;
    auto rec = std::make_unique<DB_MEMO>();
    while (dbMemoGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }
  std::string memo_sql(const std::string& text, const std::string& owner = "taro") {
    return sql(text, "USER/" + owner + "/ziriz.u");
  }
  int id_of(const std::string& title) {
    return std::stoi(memo_sql(u8"SELECT ID FROM メモ WHERE タイトル = '" + title + "'"));
  }
};

TEST_F(MemoTest, OpenListsAllMemosOfTheOwnerOrOneByItsNumber) {
  add("taro", {"買い物", "電話", "会議"});
  add("hanako", {"花子のメモ"});
  EXPECT_EQ(listing("taro", 0), (Titles{"買い物", "電話", "会議"}));
  EXPECT_EQ(listing("taro", -7), (Titles{"買い物", "電話", "会議"}));
  EXPECT_EQ(listing("taro", id_of("電話")), (Titles{"電話"}));
  EXPECT_EQ(listing("taro", 999), (Titles{}));
  EXPECT_EQ(listing("TARO", 0), (Titles{"買い物", "電話", "会議"}));  // the User table's comparison
  EXPECT_EQ(listing("hanako", 0), (Titles{"花子のメモ"}));
  EXPECT_EQ(listing("\\Board\\news", 0), (Titles{}));  // a board keeps memos too
  EXPECT_TRUE(platform::is_file(data() + "Board/news/ziriz.u"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, RefusedAndUnknownOwnersGetNothingAndCreateNothing) {
  add("taro", {"a"});
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  for (const char* owner : {"nobody", "", "\\Board\\", "\\Board\\taro", "../taro", "taro/..", "news"}) {
    EXPECT_EQ(dbMemoOpen(owner, 0), 0) << owner;
  }
  EXPECT_EQ(dbMemoOpen(nullptr, 0), 0);
  // A refused open leaves the earlier listing as it was.
  auto rec = std::make_unique<DB_MEMO>();
  EXPECT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_FALSE(exists(data() + "USER/nobody"));
  EXPECT_FALSE(exists(data() + "USER/ziriz.u"));
  EXPECT_FALSE(exists(data() + "Board/taro"));
  EXPECT_FALSE(exists(data() + "USER/news"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, AppendStoresTheRegistrantThatGetNeverReadsBack) {
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto m = memo("予定", "明日は会議");
  ASSERT_EQ(dbMemoAppend(m.get()), 1);
  auto zero = memo("零年");
  zero->registeredAt = DB_TM{};  // no current-time default: a date in 1900
  zero->registeredAt.tm_mday = 1;
  ASSERT_EQ(dbMemoAppend(zero.get()), 1);
  EXPECT_EQ(memo_sql(u8"SELECT 登録者 || '|' || 登録日 || '|' || 添付ファイル || '|' || coalesce(分類, 'null') FROM メモ WHERE ID = 1"),
            "hanako|2001-05-03 10:00:00|memo.txt|null");
  EXPECT_EQ(memo_sql(u8"SELECT 登録日 FROM メモ WHERE ID = 2"), "1900-01-01 00:00:00");

  ASSERT_EQ(dbMemoOpen("taro", 1), 1);
  auto rec = std::make_unique<DB_MEMO>();
  std::strcpy(rec->registrant, "kept");
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->id, 1);
  EXPECT_STREQ(rec->title, "予定");
  EXPECT_STREQ(rec->message, "明日は会議");
  EXPECT_STREQ(rec->attachment, "memo.txt");
  EXPECT_STREQ(rec->registrant, "kept");
  EXPECT_EQ(rec->registeredAt.tm_year, 101);
  EXPECT_EQ(rec->registeredAt.tm_mon, 4);
  EXPECT_EQ(rec->registeredAt.tm_mday, 3);
  EXPECT_EQ(rec->registeredAt.tm_hour, 10);
}

TEST_F(MemoTest, UpdateChangesTitleAndMessageOfTheFirstMemoOnly) {
  add("taro", {"一", "二", "三"});
  memo_sql(u8"UPDATE メモ SET 分類 = '" + std::string("仕事") + "'");
  // Opened on one memo: that memo.
  ASSERT_EQ(dbMemoOpen("taro", id_of("二")), 1);
  EXPECT_EQ(dbMemoUpdate("二番", "新しい本文"), 1);
  // Opened on all: the first, wherever Get has moved.
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_MEMO>();
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  EXPECT_EQ(dbMemoUpdate("一番", ""), 1);
  EXPECT_EQ(listing("taro", 0), (Titles{"一番", "二番", "三"}));
  EXPECT_EQ(memo_sql(u8"SELECT group_concat(coalesce(メッセージ, 'null') || ':' || 分類 || ':' || 登録者 || ':' || 添付ファイル, ' ') FROM メモ"),
            "null:仕事:hanako:memo.txt 新しい本文:仕事:hanako:memo.txt 三の本文:仕事:hanako:memo.txt");
  // No memo to change.
  ASSERT_EQ(dbMemoOpen("hanako", 0), 1);
  EXPECT_EQ(dbMemoUpdate("x", "y"), 0);
  ASSERT_EQ(dbMemoOpen("taro", 999), 1);
  EXPECT_EQ(dbMemoUpdate("x", "y"), 0);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  EXPECT_EQ(dbMemoUpdate(nullptr, "y"), 0);
  EXPECT_EQ(memo_sql(u8"SELECT count(*) FROM メモ WHERE タイトル = 'x' OR メッセージ = 'y'"), "0");
  EXPECT_EQ(memo_sql(u8"SELECT count(*) FROM メモ", "hanako"), "0");
  // A refused change stores nothing.
  EXPECT_EQ(dbMemoUpdate(std::string(256, 't').c_str(), "y"), 0);
  EXPECT_EQ(listing("taro", 0), (Titles{"一番", "二番", "三"}));
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("\tMemo\tUpdate Error:(3163)"), std::string::npos);
}

TEST_F(MemoTest, EraseDeletesTheMemoOfThatNumberInTheView) {
  add("taro", {"一", "二", "三"});
  ASSERT_EQ(dbMemoOpen("taro", id_of("一")), 1);
  EXPECT_EQ(dbMemoErase(id_of("二")), 0);  // not in this view
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  EXPECT_EQ(dbMemoErase(999), 0);
  EXPECT_EQ(dbMemoErase(id_of("二")), 1);
  EXPECT_EQ(dbMemoNext(), 1);  // on from the erased row
  auto rec = std::make_unique<DB_MEMO>();
  ASSERT_EQ(dbMemoGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "三");
  EXPECT_EQ(dbMemoGet(rec.get(), 1), 0);
  EXPECT_EQ(dbMemoNext(), 0);
  EXPECT_EQ(listing("taro", 0), (Titles{"一", "三"}));
  EXPECT_EQ(memo_sql(u8"SELECT 削除数 FROM Version"), "0");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MemoTest, TextsAtTheirFullWidthsAndLongerStoredTextsCut) {
  auto m = std::make_unique<DB_MEMO>();
  std::memset(m.get(), 0, sizeof *m);
  std::string title, attachment(255, 'a'), message;
  while (title.size() + 2 <= 199) title += "題";
  title += "t";
  while (message.size() + 2 <= 32767) message += "本";
  message += "m";
  std::memcpy(m->title, title.data(), title.size());
  std::memcpy(m->attachment, attachment.data(), attachment.size());
  std::memcpy(m->message, message.data(), message.size());
  std::memset(m->registrant, 'r', 99);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoAppend(m.get()), 1);
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  auto rec = std::make_unique<DB_MEMO>();
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->title, title);
  EXPECT_EQ(rec->attachment, attachment);
  EXPECT_EQ(rec->message, message);
  EXPECT_EQ(memo_sql(u8"SELECT length(CAST(登録者 AS BLOB)) FROM メモ"), "99");

  memo_sql(u8"UPDATE メモ SET メッセージ = '" + std::string(40000, 'M') + u8"', タイトル = '" + std::string(255, 'T') + "'");
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_EQ(rec->message, std::string(32767, 'M'));
  EXPECT_EQ(rec->title, std::string(199, 'T'));
}

TEST_F(MemoTest, OneMemoCursorPerProcessAndNoneWithoutAnOpen) {
  add("taro", {"太郎"});
  add("hanako", {"花子"});
  auto rec = std::make_unique<DB_MEMO>();
  EXPECT_EQ(dbMemoGet(rec.get(), 1), 0);
  EXPECT_EQ(dbMemoNext(), 0);
  EXPECT_EQ(dbMemoAppend(rec.get()), 0);
  EXPECT_EQ(dbMemoUpdate("a", "b"), 0);
  EXPECT_EQ(dbMemoErase(1), 0);
  dbMemoClose();
  ASSERT_EQ(dbMemoOpen("taro", 0), 1);
  ASSERT_EQ(dbMemoOpen("hanako", 0), 1);  // ends taro's
  ASSERT_EQ(dbMemoGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "花子");
  dbMemoClose();
  EXPECT_EQ(dbMemoGet(rec.get(), 0), 0);
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace ziriz
