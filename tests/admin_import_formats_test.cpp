// ziriz-admin import of what other programs write: mail in the charsets,
// transfer encodings and MIME shapes of real mail programs (into a board or
// a user's mail folder), vCards of versions 2.1, 3.0 and 4.0 with their
// readings, and what has no field of its own told in the summary.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "admin_run.h"
#include "frame/data_location.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::run_admin;
using testing::TempFolder;

// Gives each test a fresh site with the users taro and hanako and the board news. Tests run the
// import as a command, then read the stored records back through the db calls and compare them.
// Every helper that touches the database opens it and closes it again, so no connection of the
// fixture is open while the command runs.
class AdminImportFormats : public testing::Site {
 protected:
  // A fatal assertion here makes googletest skip the test body, so the tests may count on both
  // users and the board being there.
  void SetUp() override {
    testing::Site::SetUp();
    ASSERT_EQ(dbOpen("", "import-formats"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    for (const char* owner : {"taro", "hanako"}) {
      ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
      ASSERT_TRUE(ensure_personal_database(owner));
    }
    dbUserClose();
    ASSERT_EQ(dbBoardGroupOpen(), 1);
    // The .mbox imports that name neither an owner nor a board are read back from this board.
    ASSERT_EQ(dbBoardGroupAppend("news", 1), 1);
    dbBoardGroupClose();
    // The helpers and the delete steps in the tests call dbOpen themselves, so the set-up must not
    // leave its own connection open.
    dbClose();
  }

  // Writes `bytes` into a file named `name` and imports it with `options`.
  testing::AdminRun import(const std::string& name, const std::string& bytes, const std::string& options = "") {
    // The parts are joined with no separator between them, so path() has to end in one.
    std::string path = files_.path() + name;
    // Binary mode keeps CR, LF and 8-bit bytes as given, and trunc lets a test use the same name
    // again. The stream is a temporary: it is flushed and closed at the end of this statement,
    // before the command reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // The two paths are quoted, so they must hold no single quote themselves. The options are not
    // quoted, so one string can carry several words, such as "--owner taro --folder x".
    return run_admin("import " + options + " '" + site() + "' '" + path + "'");
  }

  // Returns the address entries in the order the database gives them. A table that cannot be
  // opened also yields an empty list, so callers check the size before they index.
  static std::vector<DB_ADDRESS> entries() {
    std::vector<DB_ADDRESS> list;
    dbOpen("", "import-formats");
    // One record serves as the buffer for the whole loop and is copied into the list. It is zeroed
    // before each read, so a field that the read leaves alone cannot show the text of the entry
    // before.
    auto a = std::make_unique<DB_ADDRESS>();
    if (dbAddressOpen(nullptr, 0, nullptr, 0, 0) == 1)
      while (std::memset(a.get(), 0, sizeof *a), dbAddressGet(a.get(), 1) == 1) list.push_back(*a);
    dbClose();
    return list;
  }
  static std::vector<DB_BOARD> posts() {
    std::vector<DB_BOARD> list;
    dbOpen("", "import-formats");
    auto p = std::make_unique<DB_BOARD>();
    if (dbBoardOpen("news", 0) == 1)
      while (std::memset(p.get(), 0, sizeof *p), dbBoardGet(p.get(), 1) == 1) list.push_back(*p);
    dbClose();
    return list;
  }
  // The records are handed out by pointer, so the list moves pointers and never copies a DB_MAIL.
  // The loop gives its record away on each pass and is left with a null pointer; the step
  // expression must therefore make a new one before the condition clears and fills it. The result
  // holds the mail of all the owner's folders together.
  static std::vector<std::unique_ptr<DB_MAIL>> mail(const char* owner) {
    std::vector<std::unique_ptr<DB_MAIL>> list;
    dbOpen("", "import-formats");
    if (dbMailOpenID(owner, 0) == 1)
      for (auto m = std::make_unique<DB_MAIL>(); std::memset(m.get(), 0, sizeof *m), dbMailGet(m.get(), 1) == 1;
           m = std::make_unique<DB_MAIL>())
        list.push_back(std::move(m));
    dbClose();
    return list;
  }
  // Lists one item for each folder record, so a folder stored twice appears twice and can be
  // counted.
  static std::vector<std::string> folders(const char* owner) {
    std::vector<std::string> list;
    dbOpen("", "import-formats");
    char name[256];
    if (dbMailFolderOpen(owner) == 1)
      while (dbMailFolderGet(name) == 1) list.emplace_back(name);
    dbClose();
    return list;
  }

  // Holds the files that import() writes. It belongs to the fixture object, which googletest makes
  // anew for each test, so names may repeat between tests.
  TempFolder files_;
};

std::string card(const std::string& lines, const char* version = "3.0", const char* eol = "\r\n") {
  std::string text = std::string("BEGIN:VCARD") + eol + "VERSION:" + version + eol;
  for (std::size_t begin = 0; begin < lines.size();) {
    std::size_t end = lines.find('\n', begin);
    // On the last line `end` is npos; the huge count that results is cut by substr to what is
    // left. Two '\n' in a row give an empty line, but a single '\n' at the very end gives none.
    text += lines.substr(begin, end - begin) + eol;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return text + "END:VCARD" + eol;
}

TEST_F(AdminImportFormats, VCardsOfEveryVersionAreReadWithTheirCharsetsEncodingsAndReadings) {
  struct Case {
    const char* what;
    std::string file;
    std::function<void(const DB_ADDRESS&)> check;
    const char* told;  // in the summary; "" for nothing in particular
  };
  // Input marked u8 is UTF-8, while Shift-JIS input is spelled out in \x or =XX bytes. Expected
  // field values have no prefix, since they are compared with the stored bytes and not with those
  // of the file. In the photo case with unindented base64, the empty line ends the data, so the
  // TEL after it is still read; the '\n' in its expected summary shows that nothing but the photo
  // was counted.
  const Case cases[] = {
      {"2.1: quoted-printable, a soft line break, CHARSET=SHIFT_JIS and UTF-8, bare types",
       card("N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=8E=52=93=63;=91=BE=98=59\n"
            "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=E4=BC=9A=E8=AD=B0=\n=E5=AE=A4=0D=0A2F\n"
            "TEL;WORK;VOICE:03-1111-2222\nTEL;HOME:042-000-0000",
            "2.1"),
       [](const DB_ADDRESS& a) {
         EXPECT_STREQ(a.surname, "山田");
         EXPECT_STREQ(a.givenName, "太郎");
         // The card has no FN, so the title is built from N: surname, a space, given name.
         EXPECT_STREQ(a.title, "山田 太郎");
         // The "=" at the end of the first line is a soft break and vanishes, which joins 会議 and
         // 室. The encoded =0D=0A is part of the value and stays as a line break before 2F.
         EXPECT_STREQ(a.remarks, "会議室\r\n2F");
         EXPECT_STREQ(a.companyPhone1, "03-1111-2222");
         EXPECT_STREQ(a.homePhone1, "042-000-0000");
       },
       ""},
      {"3.0 in Shift-JIS: a trail byte 0x5C is no escape",
       card("FN;CHARSET=SHIFT_JIS:\x94\x5C\x97\xCD\nN;CHARSET=SHIFT_JIS:\x94\x5C;\x97\xCD;;;"),
       [](const DB_ADDRESS& a) {
         EXPECT_STREQ(a.title, "能力");
         // The surname is the bytes 94 5C, followed by the ';' that separates the parts. Were 5C
         // taken as a backslash, it would escape that ';' and the given name would run into the
         // surname.
         EXPECT_STREQ(a.surname, "能");
         EXPECT_STREQ(a.givenName, "力");
       },
       ""},
      {"iOS: CR CR LF line ends, a folded line",
       card("FN:Anne\nNOTE:first part\n  and the rest\nEMAIL;type=INTERNET;type=pref:anne@example.jp", "3.0", "\r\r\n"),
       [](const DB_ADDRESS& a) {
         EXPECT_STREQ(a.title, "Anne");
         // The continuation line starts with two spaces. The first only marks the fold and is
         // removed; the second is the space between "part" and "and".
         EXPECT_STREQ(a.remarks, "first part and the rest");
         EXPECT_STREQ(a.companyMail, "anne@example.jp");
       },
       ""},
      {"4.0: the SORT-AS of N in full-width katakana",
       card(u8"FN:山田 太郎\nN;SORT-AS=\"ヤマダ,タロウ\":山田;太郎;;;", "4.0"),
       [](const DB_ADDRESS& a) {
         // SORT-AS lists the readings in the order of N, parted by a comma. In half-width form ダ
         // becomes two characters, ﾀ and the voicing mark ﾞ, so a reading can grow in length.
         EXPECT_STREQ(a.surnameReading, "ﾔﾏﾀﾞ");
         EXPECT_STREQ(a.givenNameReading, "ﾀﾛｳ");
         EXPECT_STREQ(a.reading, "ﾔﾏﾀﾞ ﾀﾛｳ");
       },
       "katakana readings made half-width"},
      {"phonetic names come before SORT-STRING",
       card(u8"FN:佐藤 花子\nN:佐藤;花子;;;\nX-PHONETIC-LAST-NAME:サトウ\nX-PHONETIC-FIRST-NAME:はなこ\nSORT-STRING:ちがう"),
       [](const DB_ADDRESS& a) {
         // SORT-STRING holds a different word, ちがう, so a wrong order of sources would show here.
         // The hiragana はなこ also ends up as half-width katakana.
         EXPECT_STREQ(a.surnameReading, "ｻﾄｳ");
         EXPECT_STREQ(a.givenNameReading, "ﾊﾅｺ");
         EXPECT_STREQ(a.reading, "ｻﾄｳ ﾊﾅｺ");
       },
       ""},
      {"SORT-STRING alone gives the reading of a card with an FN",
       card(u8"FN:東西商事\nORG:東西商事\nSORT-STRING:トウザイショウジ"),
       [](const DB_ADDRESS& a) { EXPECT_STREQ(a.reading, "ﾄｳｻﾞｲｼｮｳｼﾞ"); }, ""},
      {"a reading in kanji is no reading: the next source is taken",
       card(u8"FN:北 一\nN;SORT-AS=\"きた,はじめ\":北;一;;;\nX-PHONETIC-LAST-NAME:北\nX-PHONETIC-FIRST-NAME:一", "4.0"),
       [](const DB_ADDRESS& a) {
         // The phonetic names would come first but are kanji, so they are passed over and SORT-AS
         // supplies きた and はじめ.
         EXPECT_STREQ(a.surnameReading, "ｷﾀ");
         EXPECT_STREQ(a.reading, "ｷﾀ ﾊｼﾞﾒ");
       },
       ""},
      {"what has no field goes into the remarks with a label",
       card(u8"FN:多 電話\nNOTE:元の備考\nTEL;TYPE=work:1\nTEL;TYPE=work:2\nTEL;TYPE=work:3\nEMAIL:a@x\nEMAIL:b@x\nEMAIL:c@x\n"
            u8"ORG:本社;営業部;第一課\nTITLE:部長\nBDAY:1970-01-02\nX-EVOLUTION-SPOUSE:花子"),
       [](const DB_ADDRESS& a) {
         EXPECT_STREQ(a.companyPhone1, "1");
         EXPECT_STREQ(a.companyPhone2, "2");
         // None of the three addresses has a type: the first fills the company field, the second
         // the home field, and the third has no place left.
         EXPECT_STREQ(a.companyMail, "a@x");
         EXPECT_STREQ(a.homeMail, "b@x");
         EXPECT_STREQ(a.company, "本社");
         // The card's own NOTE stays first and the labelled values follow, one to a line. They are
         // the six of the summary: third phone, third mail address, department, job title,
         // birthday and spouse. The two lower units of ORG are joined by a space and count as one
         // value.
         EXPECT_STREQ(a.remarks, "元の備考\r\n電話: 3\r\n電子メール: c@x\r\n部署: 営業部 第一課\r\n役職: 部長\r\n誕生日: 1970-01-02\r\n配偶者: 花子");
       },
       "6 values without a field of their own kept in the remarks"},
      {"a photo and the programs' own properties are counted, not refused",
       card("FN:Photo\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\nX-ABUID:1234\nitem1.X-ABLabel:_$!<Other>!$_"),
       [](const DB_ADDRESS& a) { EXPECT_STREQ(a.title, "Photo"); }, "not kept: 1 PHOTO, 1 X-ABLABEL, 1 X-ABUID"},
      {"a 2.1 photo whose base64 lines are not indented",
       card("FN:Old\nPHOTO;TYPE=JPEG;ENCODING=BASE64:/9j/4AAQ\nSkZJRgABAQAAAQABAAD\n\nTEL:5", "2.1"),
       [](const DB_ADDRESS& a) { EXPECT_STREQ(a.companyPhone1, "5"); }, "not kept: 1 PHOTO\n"},
      {"2.1 without CHARSET, in Shift-JIS as Japanese phones write it", card("FN:\x8e\x52\x93\x63", "2.1"),
       [](const DB_ADDRESS& a) { EXPECT_STREQ(a.title, "山田"); }, "2.1 texts without CHARSET read as Shift-JIS"},
      {"the yen sign is stored as the full-width yen",
       card(u8"FN:\u00A5100 ショップ"), [](const DB_ADDRESS& a) { EXPECT_STREQ(a.title, "￥100 ショップ"); },
       u8"1 texts with ¥ stored as ￥"},
  };
  for (const Case& c : cases) {
    auto run = import("card.vcf", c.file);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find(c.told), std::string::npos) << c.what << ": " << run.out;
    auto list = entries();
    // Exactly one entry is expected because the previous pass deleted its own. The check also
    // guards list[0] below.
    ASSERT_EQ(list.size(), 1u) << c.what;
    c.check(list[0]);
    // entries() has closed the database, so it is opened again to delete the entry. Without this
    // the next case would find two entries.
    dbOpen("", "import-formats");
    ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
    dbAddressDelete(list[0].id);
    dbClose();
  }
}

TEST_F(AdminImportFormats, VCardMessagesNameTheLineAndShowNoRawCarriageReturn) {
  // With CR CR LF line ends a careless quote of the line would carry a CR into the message, where
  // a terminal would overwrite the text.
  auto run = import("bad.vcf", "BEGIN:VCARX\r\r\nVERSION:3.0\r\r\nEND:VCARD\r\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("bad.vcf, line 1: expected BEGIN:VCARD, found \"BEGIN:VCARX\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  // A line without a colon is told and left out; the card is imported.
  run = import("odd.vcf", card("FN:Odd\nthis line has no colon\nTEL:1"));
  EXPECT_EQ(run.status, 0) << run.err;
  // The line is number 4, after BEGIN, VERSION and FN.
  EXPECT_NE(run.out.find("odd.vcf, line 4: \"this line has no colon\" is no property (no colon); not kept"), std::string::npos)
      << run.out;
  // The one entry is from odd.vcf; the refused bad.vcf left nothing behind.
  EXPECT_EQ(entries().size(), 1u);
  // A value that is not in its declared charset refuses the file, or with
  // --replace keeps 〓 where its broken byte was.
  std::string broken = card("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:A=80B", "2.1");
  run = import("broken.vcf", broken);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("broken.vcf, card 1: FN is not UTF-8 as declared"), std::string::npos) << run.err;
  run = import("broken.vcf", broken, "--replace");
  EXPECT_EQ(run.status, 0) << run.err;
  auto list = entries();
  // Odd and the card imported with --replace. The refused run before it added no entry.
  ASSERT_EQ(list.size(), 2u);
  // The order of the entries is not relied on, so either one may be the repaired card.
  EXPECT_TRUE(std::string(list[0].title) == "A〓B" || std::string(list[1].title) == "A〓B");
}

// One message of an mbox file.
std::string message(const std::string& headers, const std::string& body, const char* from_line = "From a@example.jp Mon Jan  4 01:02:03 2027") {
  // The first empty line ends the headers. The last one parts this message from the next "From "
  // line, so results can simply be joined into a longer mbox.
  return std::string(from_line) + "\n" + headers + "\n\n" + body + "\n\n";
}

TEST_F(AdminImportFormats, MailInTheCharsetsAndEncodingsOfMailProgramsBecomesPosts) {
  struct Case {
    const char* what;
    std::string file;
    const char* title;  // Shift-JIS, as stored
    const char* body;
    const char* told;  // in the summary; "" for nothing in particular
  };
  // In the quoted-printable body =D7 is ×, =3D is a literal "=", and the "=" at the line end joins
  // "soft" and "break". In the HTML case the style sheet is dropped, the end of a paragraph and
  // <br> become CR LF, and &#x884C; becomes 行. The multipart case nests the two versions of the
  // text inside the part that also holds the attachment, so the plain text is found one level
  // down.
  const Case cases[] = {
      {"ISO-2022-JP words and a 7bit body",
       message("From: a@example.jp\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=\nDate: Mon, 4 Jan 2027 10:00:00 +0900\n"
               "Content-Type: text/plain; charset=ISO-2022-JP",
               "\x1b$BK\\J8$G$9\x1b(B"),
       "日本語の件名", "本文です", ""},
      {"Shift_JIS 8bit", message("Subject: sjis\nDate: Mon, 4 Jan 2027 10:00:00 +0900\nContent-Type: text/plain; charset=\"Shift_JIS\"", "\x82\xa0\x82\xa2\x82\xa4"),
       "sjis", "あいう", ""},
      {"EUC-JP in base64",
       message("Subject: euc\nDate: Mon, 4 Jan 2027 10:00:00 +0900\nContent-Type: text/plain; charset=EUC-JP\n"
               "Content-Transfer-Encoding: base64",
               "xey1/qTOsvG1xA=="),
       "euc", "東京の会議", ""},
      {"ISO-8859-1 quoted-printable", message("Subject: =?ISO-8859-1?Q?=B0C?=\nDate: Mon, 4 Jan 2027 10:00:00 +0900\n"
                                              "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable",
                                              "2=D73=3D6 soft=\nbreak"),
       "°C", "2×3=6 softbreak", ""},
      {"UTF-8 in base64", message("Subject: =?utf-8?b?44OG44K544OI?=\nDate: Mon, 4 Jan 2027 10:00:00 +0900\n"
                                  "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64",
                                  "44Om44O844OG44Kj44O844Ko44OV"),
       "テスト", "ユーティーエフ", ""},
      {"text beside HTML, with an attachment",
       message("Subject: parts\nDate: Mon, 4 Jan 2027 10:00:00 +0900\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m\"",
               "--m\nContent-Type: multipart/alternative; boundary=\"a\"\n\n--a\nContent-Type: text/plain; charset=UTF-8\n\n"
               "plain text\n--a\nContent-Type: text/html; charset=UTF-8\n\n<p>html</p>\n--a--\n--m\n"
               "Content-Type: application/pdf; name=\"a.pdf\"\nContent-Disposition: attachment; filename=\"a.pdf\"\n"
               "Content-Transfer-Encoding: base64\n\nJVBERg==\n--m--"),
       "parts", "plain text", "message 1 \"parts\": attachments not kept: a.pdf\n  not kept: 1 HTML versions beside the text, 1 attachments"},
      {"HTML alone, taken as text",
       message("Subject: html\nDate: Mon, 4 Jan 2027 10:00:00 +0900\nContent-Type: text/html; charset=UTF-8",
               u8"<html><head><style>p{}</style></head><body><p>一行目&amp;</p><p>二行目<br>三&#x884C;目</p></body></html>"),
       "html", "一行目&\r\n二行目\r\n三行目", "HTML bodies taken as text"},
      {"no Date: the From line's", message("Subject: undated", "body", "From - Fri Jul  8 12:08:34 2011"), "undated", "body",
       "1 dates taken from the \"From \" line (no Date header)"},
  };
  for (const Case& c : cases) {
    auto run = import("news.mbox", c.file);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find(c.told), std::string::npos) << c.what << ": " << run.out;
    auto list = posts();
    // Holds only because the loop erases the post of each case at its end.
    ASSERT_EQ(list.size(), 1u) << c.what;
    EXPECT_STREQ(list[0].title, c.title) << c.what;
    EXPECT_STREQ(list[0].message, c.body) << c.what;
    if (std::strcmp(c.title, "undated") == 0) {
      // 12:08:34 UTC in the site's local time.
      std::time_t when = 1310126914;
      std::tm local{};
      localtime_r(&when, &local);
      // tm_year counts from 1900, so 111 is 2011. The expected hour is computed with localtime_r,
      // which lets the test run in any time zone: at UTC+9, for example, it is 21.
      EXPECT_EQ(list[0].date.tm_year, 111);
      EXPECT_EQ(list[0].date.tm_hour, local.tm_hour);
    }
    // posts() has closed the database; it is opened again to erase the post, so that the next case
    // starts with an empty board.
    dbOpen("", "import-formats");
    ASSERT_EQ(dbBoardOpen("news", 0), 1);
    dbBoardErase(list[0].id);
    dbClose();
  }
}

TEST_F(AdminImportFormats, MboxQuotingAndLineEndsOfTheWritersAreUndone) {
  // mboxrd and mboxo quoting, CR LF line ends, a separator without a time,
  // and a "From " line in a body that its writer did not quote.
  std::string file = "From x@example.jp Mon Jan  4 01:02:03 2027\r\nSubject: one\r\nDate: Mon, 4 Jan 2027 10:00:00 +0900\r\n\r\n"
                     ">From quoted\r\n>>From twice\r\n\r\nFrom the body, after an empty line\r\n\r\n"
                     "From 1844347839636459560@xxx\r\nSubject: two\r\nDate: Mon, 4 Jan 2027 11:00:00 +0900\r\n\r\nsecond\r\n\r\n";
  auto run = import("news.mbox", file);
  ASSERT_EQ(run.status, 0) << run.err;
  auto list = posts();
  // Three posts would mean that the "From " line in the body had split the first message; one
  // would mean that the separator without a time was missed.
  ASSERT_EQ(list.size(), 2u);
  // One '>' is taken off each quoted line, so ">>From" keeps one. The empty line inside the body
  // stays, while the one before the next separator is not part of the message.
  EXPECT_STREQ(list[0].message, "From quoted\r\n>From twice\r\n\r\nFrom the body, after an empty line");
  EXPECT_STREQ(list[1].title, "two");
  EXPECT_STREQ(list[1].message, "second");
}

TEST_F(AdminImportFormats, AnMboxGoesIntoAUsersMailFolderMadeWhenMissing) {
  std::string file = message("From: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?= <yamada@example.co.jp>\nTo: taro@example.jp\n"
                             "Cc: b@example.jp\nSubject: hello\nDate: Mon, 4 Jan 2027 10:00:00 +0900\nMessage-ID: <1@x>\nStatus: RO",
                             "body") +
                     message("From: c@example.jp\nSubject: second\nDate: Mon, 4 Jan 2027 11:00:00 +0900", "two");
  // The folder name is passed to the command in UTF-8, but below it is compared in the encoding of
  // the database.
  auto run = import("inbox.mbox", file, u8"--owner taro --folder 取引先");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("added 1 mail folders, 2 mail messages"), std::string::npos) << run.out;
  auto list = mail("taro");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->folder, "取引先");
  // The sender's name is stored decoded, while the header text checked below keeps the encoded
  // word as it came.
  EXPECT_STREQ(list[0]->senderName, "日本語の件名");
  EXPECT_STREQ(list[0]->senderAddress, "yamada@example.co.jp");
  EXPECT_STREQ(list[0]->to, "taro@example.jp");
  EXPECT_STREQ(list[0]->cc, "b@example.jp");
  EXPECT_STREQ(list[0]->msgId, "<1@x>");
  // rfind with position 0 tests the start only: the stored header begins with the From: header,
  // without the mbox "From " line.
  EXPECT_EQ(std::string(list[0]->header).rfind("From: =?ISO-2022-JP?B?", 0), 0u) << list[0]->header;
  // The file has bare LF line ends; the stored header has CR LF.
  EXPECT_NE(std::string(list[0]->header).find("\r\nMessage-ID: <1@x>"), std::string::npos) << list[0]->header;
  EXPECT_EQ(list[0]->read, 1);  // Status: RO
  EXPECT_STREQ(list[1]->message, "two");
  // The second message has no Status header and counts as unread.
  EXPECT_EQ(list[1]->read, 0);
  // Into the same folder again: the folder is there once; without --folder,
  // the folder is named after the file.
  run = import("inbox.mbox", file, u8"--owner taro --folder 取引先");
  ASSERT_EQ(run.status, 0) << run.err;
  run = import("Archive.mbox", file, "--owner taro");
  ASSERT_EQ(run.status, 0) << run.err;
  auto names = folders("taro");
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("取引先")), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Archive")), 1);
  // Three imports of two messages, counted over both folders. Messages are not matched by
  // Message-ID, so importing the same file again adds them again.
  EXPECT_EQ(mail("taro").size(), 6u);
  EXPECT_TRUE(posts().empty());

  struct Case {
    std::string options;
    int status;
    const char* told;
  };
  // A user that the site does not have gives status 1, as a refused file does. Options that do not
  // fit together give status 2.
  const Case cases[] = {
      {"--owner nobody", 1, "the owner nobody is no user of the site"},
      {"--folder x", 2, "--folder names a mail folder of the user that --owner names"},
      {"--owner taro --folder x --board news", 2, "--folder and --board"},
  };
  for (const Case& c : cases) {
    run = import("more.mbox", file, c.options);
    EXPECT_EQ(run.status, c.status) << c.options;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << c.options << ": " << run.err;
  }
  // None of the refused runs stored a message. That hanako has no mail yet also matters below,
  // where exactly one message is expected for her.
  EXPECT_EQ(mail("taro").size(), 6u);
  EXPECT_TRUE(mail("hanako").empty());

  // Header lines in raw Shift-JIS, as phones write them.
  run = import("phone.mbox", message("From: p@example.jp\nSubject: phone\nX-Name: \x82\xa0\x82\xa2\nDate: Mon, 4 Jan 2027 10:00:00 +0900", "x"),
               "--owner hanako");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("8-bit header lines read as Shift-JIS"), std::string::npos) << run.out;
  auto phone = mail("hanako");
  ASSERT_EQ(phone.size(), 1u);
  // The raw bytes 82 A0 82 A2 are あい in Shift-JIS. The CR LF on both sides shows that the line is
  // kept whole in its place among the other headers.
  EXPECT_NE(std::string(phone[0]->header).find("\r\nX-Name: あい\r\n"), std::string::npos) << phone[0]->header;
}

}  // namespace
}  // namespace ziriz
