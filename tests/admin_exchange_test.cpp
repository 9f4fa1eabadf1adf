// ziriz-admin export and import: a site's schedules, address book and board
// posts out as iCalendar, vCard and mbox, into a fresh site and out again
// byte for byte; characters without a Shift-JIS form refused with nothing
// imported; the files read by the parsers Debian packages.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "admin_run.h"
#include "frame/data_location.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace ziriz {
namespace {

namespace fs = std::filesystem;
using testing::run_admin;
using testing::TempFolder;

using testing::at;
// Stands in for "no date": add_schedule gives it to both repetition bounds of a schedule that does
// not repeat, and fill_site to the third mail, which has to come out of the export without a Date
// header.
DB_TM no_time() { return DB_TM{-1, -1, -1, -1, -2, -1901, 0, 0, 0}; }

// Every file below `folder` by its relative path, with its bytes.
std::map<std::string, std::string> files_of(const std::string& folder) {
  // Keyed by path relative to the folder, so two exports in different places compare entry by
  // entry.
  std::map<std::string, std::string> files;
  // Folders themselves are passed over, so an empty one leaves no entry. A file that cannot be
  // read still gets one, with "?" as its content, and so still counts towards the number of files.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = platform::read_file(e.path().string()).value_or("?");
  return files;
}

// A missing file and an empty one both read as "". Where the difference matters, the number of
// entries in files_of has to settle it.
std::string read(const std::string& path) { return platform::read_file(path).value_or(""); }
// Binary mode keeps the CR LF and the deliberately broken bytes of the refusal test exactly as
// given; any earlier content is replaced.
bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings a failed write into the result; left to the destructor, the error would
  // go unnoticed.
  return static_cast<bool>(out.flush());
}

// The helpers are static and work through the library's one current site, so the folder set last
// with set_library_folder decides where they write. Their ASSERTs end only the helper they stand
// in, not the calling test.
class AdminExchange : public testing::Site {
 protected:
  // The owners, the facility and the board an import needs, in the site the
  // library is pointed at.
  static void add_owners() {
    // The library is still open on return: fill_site goes on with it, while make_fresh_site closes
    // it itself.
    ASSERT_EQ(dbOpen("", "admin-exchange"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    // An import refuses a file whose owner is no user of the site, so both names must exist before
    // the exported calendars can go in.
    for (const char* owner : {"taro", "hanako"}) {
      ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
      ASSERT_TRUE(ensure_personal_database(owner));
    }
    dbUserClose();
    ASSERT_EQ(dbRoomListOpen(), 1);
    // The facility and the board below are preconditions as well: without them the import stops at
    // "reserves the facility 会議室A" and "there is no board news".
    ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
    dbRoomListClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbBoardGroupClose();
  }

  static void add_schedule(const char* owner, const char* subject, DB_TM start, DB_TM end, int all_day,
                           const char* facility = "", const char* place = "", const char* comment = "") {
    auto s = std::make_unique<DB_SCHEDULE>();
    // Zeroed first, so each text not set below is an empty string and each number is 0.
    std::memset(s.get(), 0, sizeof *s);
    std::strcpy(s->owner, owner);
    std::strcpy(s->subject, subject);
    std::strcpy(s->facility, facility);
    std::strcpy(s->place, place);
    std::strcpy(s->comment, comment);
    s->start = start;
    s->end = end;
    s->allDay = all_day;
    // The owner's first letter picks the variant: "hanako" gives an unpublished schedule, exported
    // as CLASS:PRIVATE, while "taro" and the empty owner give published ones.
    s->published = *owner == 'h' ? 0 : 1;
    s->repetitionStart = no_time();
    s->repetitionEnd = no_time();
    // Only hanako's schedule carries a priority, an alarm and a repetition, here from 1 December
    // 2026 to 31 March 2027 23:59, so these fields take part in the round trip too.
    if (*owner == 'h') {
      std::strcpy(s->priority, "高");
      s->alarm = 15;
      s->repetition = 2;
      s->repetitionKind = 1;
      s->repetitionStart = at(2026, 12, 1);
      s->repetitionEnd = at(2027, 3, 31, 23, 59);
    }
    // Filled in by the append. A value above 0 shows the facility was really reserved, which the
    // later check for a taken facility depends on.
    int32_t reservation = 0;
    ASSERT_GT(dbSchaduleAppend(s.get(), &reservation), 0) << subject;
    if (*facility != '\0') {
      ASSERT_GT(reservation, 0) << subject;
    }
  }

  // Schedules (with and without a facility, all-day, over several days),
  // address entries (every field, kana and kanji, readings) and posts
  // (several lines, "From " lines) in the site the library is pointed at.
  static void fill_site() {
    // The order of the appends below matters: the tests expect the first schedule as
    // ziriz-schedule-1, the first post as message 1 and the mail without a folder as message 4.
    add_owners();
    ASSERT_EQ(dbSchaduleOpen(nullptr, nullptr), 1);
    // The semicolon, commas, backslash and line breaks all need escaping in iCalendar text. With a
    // facility and a place both given, LOCATION is expected to show the facility.
    add_schedule("taro", "定例会議; 進捗, 予算", at(2026, 12, 22, 10, 0), at(2026, 12, 22, 11, 30), 0, "会議室A", "本社3階",
                 "議題:\r\n1. 予算\r\n2. 人事\\異動");
    // Runs over two nights and has no facility, so here LOCATION is expected to show the place,
    // 大阪支店.
    add_schedule("taro", "出張（大阪）", at(2026, 12, 23, 18, 0), at(2026, 12, 25, 9, 0), 0, "", "大阪支店");
    // An all-day entry ends at 23:59 of its last day, while DTEND names the day after: 28 to 30
    // December is expected as DTSTART 20261228 and DTEND 20261231.
    add_schedule("taro", "休暇", at(2026, 12, 28), at(2026, 12, 30, 23, 59), 1);
    // A single all-day date with equal start and end. Its exclusive end falls in the next year,
    // 20270101.
    add_schedule("taro", "棚卸し", at(2026, 12, 31), at(2026, 12, 31), 1, "会議室A");
    // Without an owner the schedule goes to _nobody.ics, marked X-ZIRIZ-NOBODY:TRUE, which makes
    // it the third calendar beside taro's and hanako's.
    add_schedule("", "全社朝礼", at(2027, 1, 4, 9, 0), at(2027, 1, 4, 9, 15), 0);
    // Half-width kana, a full-width tilde, a postal mark and a circled digit have to come back
    // from UTF-8 as the very Shift-JIS bytes they were.
    add_schedule("hanako", "ｶﾅ の 打ち合わせ ～ 〒①", at(2027, 1, 5, 13, 0), at(2027, 1, 5, 14, 0), 0);
    dbSchaduleClose();

    ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
    auto a = std::make_unique<DB_ADDRESS>();
    std::memset(a.get(), 0, sizeof *a);
    // This entry fills its fields with values that mostly differ from each other, down to the last
    // digit of the phone and fax numbers, so two fields swapped on the way out or in show up when
    // the rows are compared.
    std::strcpy(a->owner, "taro");
    a->level = 3;
    a->isPublic = 1;
    std::strcpy(a->group, "取引先, 重要");
    std::strcpy(a->title, "山田 太郎");
    std::strcpy(a->reading, "やまだ たろう");
    std::strcpy(a->surname, "山田");
    // Given in hiragana, but expected in the card as half-width katakana, ﾔﾏﾀﾞ.
    std::strcpy(a->surnameReading, "やまだ");
    std::strcpy(a->givenName, "太郎");
    std::strcpy(a->givenNameReading, "たろう");
    // ORG separates its parts with semicolons, so this one has to be written as \; or the name
    // would be read as a company and a department.
    std::strcpy(a->company, "株式会社;山田商事");
    std::strcpy(a->companyPhone1, "03-1234-5678");
    std::strcpy(a->companyPhone2, "03-1234-5679");
    std::strcpy(a->companyFax1, "03-1234-5670");
    std::strcpy(a->companyFax2, "03-1234-5671");
    std::strcpy(a->companyMail, "yamada@example.co.jp");
    std::strcpy(a->companyHomePage, "https://example.co.jp/");
    std::strcpy(a->companyPostcode, "100-0001");
    std::strcpy(a->companyPrefecture, "東京都");
    std::strcpy(a->companyCity, "千代田区");
    // 0x5C is also the backslash. Escaping applied to the Shift-JIS bytes would alter the second
    // half of these characters, so the test expects the street to appear unchanged in ADR.
    std::strcpy(a->companyStreet, "千代田1-1 表示ビル");  // 表 and 示 end in 0x5C
    std::strcpy(a->homePhone1, "042-000-0001");
    std::strcpy(a->homePhone2, "042-000-0002");
    std::strcpy(a->mobilePhone, "090-0000-0003");
    std::strcpy(a->homeFax, "042-000-0004");
    std::strcpy(a->homeMail, "taro@example.jp");
    std::strcpy(a->homePage, "https://taro.example.jp/");
    std::strcpy(a->homePostcode, "190-0001");
    std::strcpy(a->homePrefecture, "東京都");
    std::strcpy(a->homeCity, "立川市");
    std::strcpy(a->homeStreet, "曙町2-2");
    // Besides the characters to escape, the text is long enough that its NOTE must be folded to
    // keep within the 75 bytes a line checked later.
    std::strcpy(a->remarks, "年賀状: 毎年送る\r\n趣味; 囲碁, 将棋\\長い備考はここに書く。長い備考はここに書く。長い備考はここに書く。");
    ASSERT_EQ(dbAddressAppend(a.get()), 1);
    // A company without a person, and an entry with only second phone slots.
    std::memset(a.get(), 0, sizeof *a);
    // No user of this name is created by add_owners, yet the import into the fresh site has to
    // accept the entry.
    std::strcpy(a->owner, "_Common_");
    std::strcpy(a->company, "ｶﾌﾞｼｷｶﾞｲｼｬ 東西");
    std::strcpy(a->reading, "とうざい");
    // The first slot is empty, so the number's position has to travel with it. The home phone of
    // the next entry shows how: X-ZIRIZ-SLOT=2.
    std::strcpy(a->companyPhone2, "06-0000-0000");
    ASSERT_EQ(dbAddressAppend(a.get()), 1);
    // Cleared again, or the company and owner of the previous entry would carry over into this
    // one.
    std::memset(a.get(), 0, sizeof *a);
    std::strcpy(a->surname, "佐藤");
    std::strcpy(a->homePhone2, "0120-000-000");
    std::strcpy(a->companyFax2, "0120-000-001");
    ASSERT_EQ(dbAddressAppend(a.get()), 1);
    dbAddressClose();

    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    struct Post {
      const char* title;
      const char* sender;
      const char* address;
      const char* body;
    };
    // Each post aims at one difficulty: lines that look like mbox separators; a subject that
    // resembles an encoded word, with quotes in the sender and no final line break; an empty body;
    // and a subject too long for one encoded word, with blank lines around the body.
    const Post posts[] = {
        {"年末の大掃除について", "総務部 山田", "soumu@example.jp",
         "各位\r\n\r\nFrom the desk of 総務:\r\n>From 先週の続き\r\n>>From x\r\nFromage\r\n以上\r\n"},
        {"Plain \"ASCII\" subject =?not a word?=", "\"Taro\" <taro@example.jp>", "taro@example.jp",
         "From here\r\nno line break at the end"},
        {"空の本文", "", "", ""},
        {"とても長い件名はエンコードされた語に分けて折り返される。とても長い件名はエンコードされた語に分けて折り返される。", "花子",
         "hanako@example.jp", "\r\n\r\n先頭と末尾の空行\r\n\r\n"},
    };
    int n = 0;
    for (const Post& p : posts) {
      auto rec = std::make_unique<DB_BOARD>();
      std::memset(rec.get(), 0, sizeof *rec);
      std::strcpy(rec->title, p.title);
      std::strcpy(rec->senderName, p.sender);
      std::strcpy(rec->senderAddress, p.address);
      std::strcpy(rec->message, p.body);
      // The increment happens here, so the lines after it count from 1: the first post is dated 21
      // December 9:05 and the fourth 24 December 12:20.
      std::snprintf(rec->msgId, sizeof rec->msgId, "<%d.post@example.jp>", ++n);
      rec->date = at(2026, 12, 20 + n, 8 + n, 5 * n);
      // The second post is a comment on the first, so the link between posts has to survive the
      // import as well.
      rec->commentSourceId = n == 2 ? 1 : 0;
      ASSERT_EQ(dbBoardAppend(rec.get()), 1) << dbGetErrorMsg();
    }
    dbBoardClose();

    // taro's mail: the inbox, a folder of his own with a message, and an empty one.
    ASSERT_EQ(dbMailFolderOpen("taro"), 1);
    ASSERT_EQ(dbMailFolderAppend("取引先"), 1);
    // The slash cannot stand in a file name, so the export is expected to write it as %2F. As no
    // mail goes into this folder, its file is empty but must still be there.
    ASSERT_EQ(dbMailFolderAppend("空/のフォルダー"), 1);
    dbMailFolderClose();
    ASSERT_EQ(dbMailOpen("taro", nullptr, nullptr, nullptr), 1);
    struct Mail {
      const char* folder;
      const char* title;
      const char* to;
      const char* header;
      const char* body;
      int read;
    };
    // In order: a mail with raw header lines and a body line starting ">From "; one in a folder of
    // taro's own; one with hardly a field set; and one that names no folder and therefore belongs
    // in _nobody.mbox.
    const Mail mails[] = {
        {"受信トレイ", "見積もりの件", "taro@example.jp, 花子 <hanako@example.jp>",
         "Received: from mx.example.jp\r\n\tby example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCOCs=?=\r\n",
         "山田様\r\n\r\nFrom: の行と\r\n>From の行\r\n", 1},
        {"取引先", "Re: 見積もりの件", "", "", "了解です。", 0},
        {"受信トレイ", "", "", "", "", 0},
        {"", "フォルダーのない", "", "", "本文", 1},
    };
    // The counter starts over and changes meaning inside the loop: above the msgId line it counts
    // from 0, below it from 1. For the first mail, n == 0 picks the sender name and Cc, and the
    // date then uses 1, giving 11 December 9:01.
    n = 0;
    for (const Mail& m : mails) {
      auto rec = std::make_unique<DB_MAIL>();
      std::memset(rec.get(), 0, sizeof *rec);
      std::strcpy(rec->folder, m.folder);
      std::strcpy(rec->title, m.title);
      std::strcpy(rec->senderName, n == 0 ? "山田 一郎 <ichiro@example.co.jp>" : "");
      std::strcpy(rec->senderAddress, "ichiro@example.co.jp");
      std::strcpy(rec->to, m.to);
      std::strcpy(rec->cc, n == 0 ? "soumu@example.jp" : "");
      std::strcpy(rec->header, m.header);
      std::strcpy(rec->message, m.body);
      std::snprintf(rec->msgId, sizeof rec->msgId, "<%d.mail@example.co.jp>", ++n);
      // The third mail has no date. Its mbox separator is then expected to show 1 January 1970,
      // with no Date header.
      rec->date = n == 3 ? no_time() : at(2026, 12, 10 + n, 9, n);
      rec->read = m.read;
      rec->commentSourceId = n == 2 ? 1 : 0;
      ASSERT_GT(dbMailAppend(rec.get()), 0);
      // The keyword call names no message, so it has to come straight after the append of the mail
      // it is meant for; the test expects "3 70" in 取引先.mbox.
      if (n == 2) {
        ASSERT_EQ(dbMailSetKeyword(3, 70), 1);
      }
    }
    dbMailClose();
    dbClose();
  }

  // A provisioned site with the owners, facility and board, and nothing else.
  static void make_fresh_site(const std::string& dir) {
    ASSERT_EQ(run_admin("init '" + dir + "'").status, 0);
    // Without this, add_owners would write to whichever site the library used before, here the
    // fixture's own, where the owners already exist.
    platform::set_library_folder(dir);
    add_owners();
    dbClose();
  }

  static testing::AdminRun export_site(const std::string& dir, const std::string& out) {
    ::setenv("SOURCE_DATE_EPOCH", "1766397600", 1);  // the events' DTSTAMP: 2025-12-22 10:00 UTC
    // The variable is set only around this run. A fixed time gives both exports of the round trip
    // the same DTSTAMP; with the clock, their calendars could not be equal byte for byte.
    auto run = run_admin("export '" + dir + "' '" + out + "'");
    ::unsetenv("SOURCE_DATE_EPOCH");
    return run;
  }

  // Every schedule, address entry and post of the site in `dir` as the C
  // interface gives it, each record's bytes.
  // With `folders`, also each of taro's mail folder names.
  static std::vector<std::string> rows_of(const std::string& dir, bool folders = true) {
    // The library stays pointed at this folder afterwards, so a caller that goes on using the
    // library must set the folder it wants.
    platform::set_library_folder(dir);
    dbOpen("", "admin-exchange");
    std::vector<std::string> rows;
    // The record is cleared before each read, so bytes after the end of a text are not left over
    // from the previous row and whole structs can be compared. The first result other than 1 ends
    // the list.
    auto add = [&](auto* rec, auto get) {
      for (std::memset(rec, 0, sizeof *rec); get(rec) == 1; std::memset(rec, 0, sizeof *rec))
        rows.emplace_back(reinterpret_cast<const char*>(rec), sizeof *rec);
    };
    auto s = std::make_unique<DB_SCHEDULE>();
    dbSchaduleOpen(nullptr, nullptr);
    add(s.get(), [](DB_SCHEDULE* r) { return dbSchaduleGet(r, 1); });
    auto a = std::make_unique<DB_ADDRESS>();
    dbAddressOpen(nullptr, 0, nullptr, 0, 0);
    add(a.get(), [](DB_ADDRESS* r) { return dbAddressGet(r, 1); });
    auto p = std::make_unique<DB_BOARD>();
    dbBoardOpen("news", 0);
    add(p.get(), [](DB_BOARD* r) { return dbBoardGet(r, 1); });
    auto m = std::make_unique<DB_MAIL>();
    // A site without the user taro, such as one fresh from init, may have no mailbox to open; it
    // then adds no mail rows.
    if (dbMailOpenID("taro", 0) == 1) {
      add(m.get(), [](DB_MAIL* r) { return dbMailGet(r, 1); });
    }
    char folder[256];
    // The comma expression clears the buffer before each read, for the same reason as in add.
    if (folders && dbMailFolderOpen("taro") == 1)
      while (std::memset(folder, 0, sizeof folder), dbMailFolderGet(folder) == 1) rows.emplace_back(folder, sizeof folder);
    dbClose();
    return rows;
  }
  // Folder names are left out because the library lists more than were added: fill_site makes two,
  // yet seven come back. The count thus answers whether anything was imported.
  static std::size_t count_rows(const std::string& dir) { return rows_of(dir, false).size(); }
};

TEST_F(AdminExchange, ExportImportIntoAFreshSiteAndExportAgainGivesTheSameFiles) {
  fill_site();
  TempFolder work;
  std::string first = work.path() + "first", second = work.path() + "second", fresh = work.path() + "fresh/";
  auto run = export_site(site(), first);
  ASSERT_EQ(run.status, 0) << run.err;
  // The three calendars are taro's, hanako's and the one without an owner; the four folders are
  // the inbox, taro's two own and the one for mail without a folder.
  EXPECT_NE(run.out.find("exported 6 schedules, 0 tasks and 0 diary entries in 3 calendars, 3 address entries, 4 posts of 1 "
                         "board and 4 mail messages in 4 folders"),
            std::string::npos)
      << run.out;

  make_fresh_site(fresh);
  run = run_admin("import '" + fresh + "' '" + first + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("imported 3 address entries, 6 schedules, 0 tasks, 0 diary entries, 4 posts and 4 mail messages"),
            std::string::npos)
      << run.out;
  run = export_site(fresh, second);
  ASSERT_EQ(run.status, 0) << run.err;

  // The same rows, field for field (line breaks CR LF as the library keeps them).
  auto original = rows_of(site()), imported = rows_of(fresh);
  // The 13 are 6 schedules, 3 address entries and 4 posts.
  ASSERT_EQ(imported.size(), 13u + 4 + 7);  // 4 messages, 7 folders
  ASSERT_EQ(original.size(), imported.size());
  // Comparing inside EXPECT_TRUE makes a mismatch print the row number instead of the raw bytes of
  // two structs.
  for (std::size_t i = 0; i < original.size(); ++i) EXPECT_TRUE(original[i] == imported[i]) << "row " << i;

  // The library's facility rule holds for imported schedules: the same
  // calendar again finds its facility taken at those times.
  run = run_admin("import '" + fresh + "' '" + first + "/schedules/taro.ics'");
  // A taken facility is only a warning: the schedule goes in without its reservation and the exit
  // status stays 0. This import adds duplicates to the fresh site, so it has to come after the
  // second export and the row comparison.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(u8"\"定例会議; 進捗, 予算\" is imported without its reservation: 会議室A is taken"),
            std::string::npos) << run.err;

  auto before = files_of(first), after = files_of(second);
  ASSERT_EQ(before.size(), 9u);  // addresses.vcf, three calendars, one board, four mail folders (one: no folder)
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;

  // The mapping, as another program sees it.
  std::string taro = read(first + "/schedules/taro.ics");
  // The expected texts are u8 literals because the exported files are UTF-8, while the plain
  // literals in fill_site carry the library's Shift-JIS.
  for (const char* line : {u8"X-ZIRIZ-OWNER:taro\r\n", u8"UID:ziriz-schedule-1\r\n", u8"DTSTART:20261222T100000\r\n",
                           u8"DTEND:20261222T113000\r\n", u8"SUMMARY:定例会議\\; 進捗\\, 予算\r\n", u8"LOCATION:会議室A\r\n",
                           u8"X-ZIRIZ-FACILITY:会議室A\r\n", u8"LOCATION:大阪支店\r\n", u8"DTEND:20261225T090000\r\n",
                           u8"DTSTART;VALUE=DATE:20261228\r\n", u8"DTEND;VALUE=DATE:20261231\r\n",
                           u8"DTSTART;VALUE=DATE:20261231\r\n", u8"DTEND;VALUE=DATE:20270101\r\n", u8"CLASS:PUBLIC\r\n",
                           u8"DTSTAMP:20251222T100000Z\r\n"})
    EXPECT_NE(taro.find(line), std::string::npos) << line;
  EXPECT_NE(read(first + "/schedules/hanako.ics").find("CLASS:PRIVATE\r\n"), std::string::npos);
  EXPECT_NE(read(first + "/schedules/_nobody.ics").find("X-ZIRIZ-NOBODY:TRUE\r\n"), std::string::npos);
  std::string cards = read(first + "/addresses.vcf");
  for (const char* line : {u8"FN:山田 太郎\r\n", u8"N:山田;太郎;;;\r\n", u8"ORG:株式会社\\;山田商事\r\n",
                           u8"CATEGORIES:取引先\\, 重要\r\n", u8"ADR;TYPE=work:;;千代田1-1 表示ビル;千代田区;東京都;100-0001;\r\n",
                           u8"TEL;TYPE=cell:090-0000-0003\r\n", u8"X-PHONETIC-LAST-NAME:ﾔﾏﾀﾞ\r\n",
                           u8"TEL;TYPE=home,voice;X-ZIRIZ-SLOT=2:0120-000-000\r\n", u8"X-ZIRIZ-PUBLIC:1\r\n"})
    EXPECT_NE(cards.find(line), std::string::npos) << line;
  // Walks the physical lines; end - begin is the length in bytes without the CR LF, which vCard
  // folding keeps to 75 at most.
  for (std::size_t begin = 0, end; (end = cards.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    EXPECT_LE(end - begin, 75u) << cards.substr(begin, end - begin);
  std::string mbox = read(first + "/boards/news.mbox");
  // Every line starting with "From ", with or without ">" before it, gains one more ">", so a
  // reader can undo it by removing one. "Fromage" lacks the space and stays as it is. Unlike the
  // calendars and cards, the lines end in a bare LF.
  for (const char* line : {u8"\n>From the desk of 総務:\n", u8"\n>>From 先週の続き\n", u8"\n>>>From x\n", u8"\nFromage\n",
                           u8"\n>From here\n", u8"Subject: =?UTF-8?B?", u8"From: \"\\\"Taro\\\" <taro@example.jp>\" <taro@example.jp>\n",
                           u8"Message-ID: <1.post@example.jp>\n", u8"Content-Transfer-Encoding: 8bit\n"})
    EXPECT_NE(mbox.find(line), std::string::npos) << line;
  // rfind with position 0 tests for a prefix: the file must open with the separator line of the
  // first post.
  EXPECT_EQ(mbox.rfind("From soumu@example.jp ", 0), 0u);
  // taro's mail: a file per folder that holds messages or is his own.
  EXPECT_EQ(read(first + u8"/mail/taro/空%2Fのフォルダー.mbox"), "");
  EXPECT_NE(read(first + "/mail/taro/_nobody.mbox").find("\nX-Ziriz-Message: 4\n"), std::string::npos);
  std::string inbox = read(first + u8"/mail/taro/受信トレイ.mbox");
  // "From:" has a colon where a separator has a space, so it is not quoted, while ">From " gains a
  // ">". The original header lines travel encoded in X-Ziriz-Header, apart from the headers the
  // export writes itself.
  for (const char* line : {u8"\nTo: =?UTF-8?B?dGFyb0BleGFtcGxlLmpw", u8"\nCc: soumu@example.jp\n", u8"\nX-Ziriz-Read: 1\n",
                           u8"\nX-Ziriz-Header:\n UmVjZWl2ZWQ6", u8"\n\n山田様\n\nFrom: の行と\n>>From の行\n\n\n"})
    EXPECT_NE(inbox.find(line), std::string::npos) << line << inbox;
  // The undated mail is the last one in the inbox, so a Date header found after its separator
  // could only be its own.
  EXPECT_EQ(inbox.find("\nDate:", inbox.find("From ichiro@example.co.jp Thu Jan  1 00:00:00 1970")), std::string::npos);
  EXPECT_NE(read(first + u8"/mail/taro/取引先.mbox").find("\nX-Ziriz-Keywords: 3 70\n"), std::string::npos);
}

TEST_F(AdminExchange, AFileWithATextTheLibraryCannotHoldIsRefusedWholeAndNothingIsImported) {
  fill_site();
  TempFolder work;
  std::string out = work.path() + "out", fresh = work.path() + "fresh/";
  ASSERT_EQ(export_site(site(), out).status, 0);
  make_fresh_site(fresh);
  struct Case {
    const char* file;     // in the export folder
    const char* find;     // replaced by
    const char* replace;  // a text with a character Shift-JIS lacks
    const char* told;     // what the message names
  };
  // Each case spoils one file of an otherwise good export. A null replacement stands for the
  // over-long summary built in the loop: 101 characters of two bytes each make 202, and the field
  // holds 199.
  const Case cases[] = {
      {"/addresses.vcf", u8"NOTE:", u8"NOTE:😀", u8"card 1 \"山田 太郎\", NOTE: the character \"😀\" (U+1F600) has no Shift-JIS form"},
      {"/schedules/taro.ics", u8"SUMMARY:休暇", u8"SUMMARY:𠮷野家", u8"\"𠮷\" (U+20BB7)"},
      {"/boards/news.mbox", u8"以上", u8"以上 🍣", u8"message 1 \"年末の大掃除について\", the body: the character \"🍣\""},
      // A text longer than its field, and a byte that is no UTF-8.
      {"/schedules/taro.ics", u8"SUMMARY:休暇", nullptr, u8"SUMMARY is 202 bytes in Shift-JIS, the library holds 199"},
      {"/addresses.vcf", u8"FN:佐藤", "FN:\x83\x8D", u8"card 3 \"\uFFFD\uFFFD \", FN: the text is not UTF-8 (byte 0x83)"},
  };
  for (const Case& c : cases) {
    // The original text is kept and written back at the end of the round, so the next case meets
    // only its own fault.
    std::string path = out + c.file, original = read(path), changed = original;
    ASSERT_NE(changed.find(c.find), std::string::npos) << c.file;
    std::string long_summary = u8"SUMMARY:";  // 101 double-byte characters
    for (int i = 0; i < 101; ++i) long_summary += u8"長";
    changed.replace(changed.find(c.find), std::strlen(c.find), c.replace != nullptr ? c.replace : long_summary);
    ASSERT_TRUE(write(path, changed));
    // The whole folder is imported although one file is bad, so a count of 0 afterwards shows that
    // the good files were held back too.
    auto run = run_admin("import '" + fresh + "' '" + out + "'");
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    EXPECT_EQ(count_rows(fresh), 0u) << c.file;
    ASSERT_TRUE(write(path, original));
  }
}

TEST_F(AdminExchange, ImportRefusesWhatTheSiteCannotTakeAndWrongUses) {
  fill_site();
  TempFolder work;
  std::string out = work.path() + "out", empty = work.path() + "empty/";
  ASSERT_EQ(export_site(site(), out).status, 0);
  ASSERT_EQ(run_admin("init '" + empty + "'").status, 0);  // no users, facility or board
  struct Case {
    std::string args;
    int status;
    const char* told;
  };
  // Status 1 means the site cannot take the content, 2 that the command was used wrongly. The
  // empty --owner= gets the calendar past the owner check, so the missing facility is what stops
  // it.
  const Case cases[] = {
      {"'" + empty + "' '" + out + "/schedules/taro.ics'", 1, "the owner taro is no user of the site"},
      {"'" + empty + "' --owner= '" + out + "/schedules/taro.ics'", 1, u8"reserves the facility 会議室A"},
      {"'" + empty + "' '" + out + "/boards/news.mbox'", 1, "there is no board news"},
      {"'" + empty + "' '" + out + "/addresses.vcf'", 1, "who is no user of the site"},
      {"'" + empty + "' '" + out + "/addresses.txt'", 2, "cannot tell the format"},
      {"--format=csv '" + empty + "' x.csv", 2, "unknown format 'csv'"},
      {"'" + empty + "'", 2, "missing operand"},
      {"--owner", 2, "needs a value"},
  };
  for (const Case& c : cases) {
    auto run = run_admin("import " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << c.args << ": " << run.err;
  }
  // Counted once after all the cases, so none of them may have left a row behind.
  EXPECT_EQ(count_rows(empty), 0u);
  auto help = run_admin("import --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: ziriz-admin import", 0), 0u) << help.out;
  EXPECT_EQ(run_admin("export --help").status, 0);
  // The folder still holds the export made at the start of the test, and an export does not write
  // into a folder with content.
  EXPECT_EQ(run_admin("export '" + site() + "' '" + out + "'").status, 1);  // not an empty folder
}

TEST_F(AdminExchange, DebiansParsersReadTheExportedFiles) {
  // The import is tried first, so a machine without these Python modules skips the test instead of
  // failing it.
  if (testing::run_command("/usr/bin/python3 -c 'import icalendar, vobject' 2>/dev/null") != 0)
    GTEST_SKIP() << "/usr/bin/python3 lacks icalendar or vobject (apt-get install python3-icalendar python3-vobject)";
  fill_site();
  TempFolder work;
  std::string out = work.path() + "out";
  ASSERT_EQ(export_site(site(), out).status, 0);
  std::string script = work.path() + "parse.py";
  ASSERT_TRUE(write(script, u8R"(
import glob, mailbox, sys, email.header
import icalendar, vobject
out = sys.argv[1]
events = 0
for path in sorted(glob.glob(out + '/schedules/*.ics')):
    cal = icalendar.Calendar.from_ical(open(path, 'rb').read())
    for e in cal.walk('VEVENT'):
        events += 1
        assert e.get('UID') and e.get('DTSTART') and e.get('DTSTAMP'), path
        if str(e.get('SUMMARY')) == '休暇':
            assert str(e.decoded('DTSTART')) == '2026-12-28' and str(e.decoded('DTEND')) == '2026-12-31'
        if str(e.get('SUMMARY')).startswith('定例会議'):
            assert str(e.get('LOCATION')) == '会議室A' and '\n2. 人事\\異動' in str(e.get('DESCRIPTION'))
cards = list(vobject.readComponents(open(out + '/addresses.vcf', encoding='utf-8').read()))
assert cards[0].fn.value == '山田 太郎' and cards[0].n.value.family == '山田', cards[0].fn.value
assert cards[0].org.value == ['株式会社;山田商事'], cards[0].org.value
assert cards[0].adr.value.region == '東京都'
box = mailbox.mbox(out + '/boards/news.mbox')
subjects = [str(email.header.make_header(email.header.decode_header(m['Subject']))) for m in box]
assert subjects[0] == '年末の大掃除について' and subjects[3].startswith('とても長い件名'), subjects
body = box[0].get_payload(decode=True).decode('utf-8')
assert 'From the desk of 総務:' in body and '以上' in body, body
print(events, len(cards), len(subjects))
)"));
  testing::TempFolder capture;
  std::string result = capture.path() + "out";
  // Standard error goes to the same file, so a failed assert in the script shows its traceback in
  // the test's message.
  int status = testing::run_command("/usr/bin/python3 '" + script + "' '" + out + "' >'" + result + "' 2>&1");
  EXPECT_EQ(status, 0) << read(result);
  // Six events over the three calendars, three cards and four posts, the same counts the export
  // reports. The exact match also rules out any warning on standard error.
  EXPECT_EQ(read(result), "6 3 4\n");
}

}  // namespace
}  // namespace ziriz
