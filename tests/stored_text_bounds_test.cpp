// Names and titles that the file holds longer than their columns (written by
// another program, a restored backup, the sqlite3 shell) reach the caller's
// buffers cut to the buffers' widths, between characters.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr std::size_t kNameBuffer = 256;  // the documented width of every name buffer

// "ab" and then double-byte characters, `size` bytes in all: a cut at 255
// bytes would fall inside a character, so a whole-character cut keeps 254.
std::string long_text(std::size_t size) {
  std::string text = "ab";
  while (text.size() < size) text += "漢";
  text.resize(size);
  return text;
}

const std::string kCut = long_text(254);

// One listing function that copies a stored text into a caller's buffer.
struct Copy {
  const char* name;
  // Stores `text` where the function reads it.
  std::function<void(const std::string& text)> seed;
  // Calls the function into `buffer` (exactly 256 bytes on the heap, so that
  // a write past it is caught under AddressSanitizer): its result.
  std::function<int(char* buffer)> get;
};

class StoredTextBoundsTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    dbOpen("taro", "bounds_test");
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserAppend("taro", "taro", nullptr, 0, 1), 1);
    dbUserClose();
    ASSERT_EQ(dbMailFolderOpen("taro"), 1);  // makes taro's PersonalDatabase
    dbMailFolderClose();
  }

  testing::Stored shared;
  testing::Stored taro{store::DatabaseName::personal("taro")};
};

TEST_F(StoredTextBoundsTest, ListingGetsCutLongStoredNamesToTheCallersBuffer) {
  const std::vector<Copy> copies = {
      {"dbMailFolderGet",
       [&](const std::string& text) {
         taro.remove(u8"メールトレイ一覧");
         taro.add(u8"メールトレイ一覧", {{u8"フォルダー名", text}});
       },
       [](char* buffer) { return dbMailFolderOpen("taro") == 1 ? dbMailFolderGet(buffer) : -1; }},
      {"dbBoardGroupGet",
       [&](const std::string& text) {
         shared.remove(u8"ユーザー情報", {{u8"タイプ", "掲示板"}});
         shared.add(u8"ユーザー情報", {{u8"ユーザー名", text}, {u8"タイプ", "掲示板"}, {u8"レベル", 1}});
       },
       [](char* buffer) {
         int32_t level = 0;
         return dbBoardGroupOpen() == 1 ? dbBoardGroupGet(buffer, &level) : -1;
       }},
      {"dbIsMail folder",
       [&](const std::string& text) {
         taro.remove(u8"メール");
         taro.add(u8"メール", {{u8"フォルダー", text}, {u8"タイトル", "t"}});
       },
       [](char* buffer) { return dbMailOpenID("taro", 0) == 1 ? dbIsMail(buffer, nullptr, nullptr) : -1; }},
      {"dbIsMail title",
       [&](const std::string& text) {
         taro.remove(u8"メール");
         taro.add(u8"メール", {{u8"フォルダー", "受信トレイ"}, {u8"タイトル", text}});
       },
       [](char* buffer) { return dbMailOpenID("taro", 0) == 1 ? dbIsMail(nullptr, buffer, nullptr) : -1; }},
      {"dbAddgroupGet",
       [&](const std::string& text) {
         taro.remove(u8"アドレスグループ");
         taro.add(u8"アドレスグループ", {{u8"グループ名", text}});
       },
       [](char* buffer) { return dbAddgroupOpen("taro") == 1 ? dbAddgroupGet(buffer) : -1; }},
      {"dbStatusListGet",
       [&](const std::string& text) {
         shared.remove(u8"外出先");
         shared.add(u8"外出先", {{u8"名称", text}});
       },
       [](char* buffer) { return dbStatusListOpen() == 1 ? dbStatusListGet(buffer) : -1; }},
      {"dbRoomListGet",
       [&](const std::string& text) {
         shared.remove(u8"設備名一覧");
         shared.add(u8"設備名一覧", {{u8"設備名", text}, {u8"レベル", 1}});
       },
       [](char* buffer) {
         int32_t level = 0;
         return dbRoomListOpen() == 1 ? dbRoomListGet(buffer, &level) : -1;
       }},
  };
  for (const Copy& copy : copies) {
    for (std::size_t size : {254u, 256u, 1000u, 100000u}) {
      SCOPED_TRACE(std::string(copy.name) + ", " + std::to_string(size) + " bytes stored");
      const std::string text = long_text(size);
      copy.seed(text);
      auto buffer = std::make_unique<char[]>(kNameBuffer);
      std::memset(buffer.get(), 'x', kNameBuffer);
      ASSERT_EQ(copy.get(buffer.get()), 1);
      const std::string got(buffer.get(), ::strnlen(buffer.get(), kNameBuffer));
      EXPECT_EQ(got, kCut);  // whole when it fits (254 bytes), else cut there
    }
  }
  dbClose();
  for (const std::string& line : log_lines()) EXPECT_NE(line.find("\tRe Open"), std::string::npos) << line;
}

// The record Gets cut the same way, to each field's width.
TEST_F(StoredTextBoundsTest, RecordGetsCutLongStoredTextsBetweenCharacters) {
  for (std::size_t size : {256u, 1000u, 100000u}) {
    SCOPED_TRACE(std::to_string(size) + " bytes stored");
    shared.set(u8"ユーザー情報", {{u8"ユーザー名", "taro"}}, {{u8"状態", long_text(size)}, {u8"よみ", long_text(size)}});
    auto user = std::make_unique<DB_USER>();
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserGet(user.get(), 0), 1);
    EXPECT_EQ(std::string(user->reading), long_text(98));  // 99 would split a character
    EXPECT_EQ(std::string(user->state), long_text(198));
    auto info = std::make_unique<DB_STATUSINFO>();
    ASSERT_EQ(dbStatusInfoGet("taro", info.get()), 1);
    EXPECT_EQ(std::string(info->state), long_text(198));
  }
}

}  // namespace
}  // namespace ziriz
