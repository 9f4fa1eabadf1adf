// The address book through the C interface: the view of one user, reading
// ranges, finds, stores with derived titles and readings, deletes.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "site_fixture.h"
#include "store/predicate.h"
#include "ziriz.h"

namespace ziriz {
namespace {

// The record's layout as request programs compiled against the header see it.
static_assert(sizeof(DB_ADDRESS) == 36520);
// The offsets also fix the field widths: title runs from 212 to 412, so it has 200 bytes, and a
// postcode has 1832 - 1812 = 20. The remarks take what is left, 36520 - 3752 = 32768 bytes, a
// width the remarks test relies on.
static_assert(offsetof(DB_ADDRESS, id) == 0);
static_assert(offsetof(DB_ADDRESS, owner) == 4);
static_assert(offsetof(DB_ADDRESS, level) == 104);
static_assert(offsetof(DB_ADDRESS, isPublic) == 108);
static_assert(offsetof(DB_ADDRESS, group) == 112);
static_assert(offsetof(DB_ADDRESS, title) == 212);
static_assert(offsetof(DB_ADDRESS, reading) == 412);
static_assert(offsetof(DB_ADDRESS, surname) == 612);
static_assert(offsetof(DB_ADDRESS, surnameReading) == 712);
static_assert(offsetof(DB_ADDRESS, givenName) == 812);
static_assert(offsetof(DB_ADDRESS, givenNameReading) == 912);
static_assert(offsetof(DB_ADDRESS, company) == 1012);
static_assert(offsetof(DB_ADDRESS, companyPhone1) == 1112);
static_assert(offsetof(DB_ADDRESS, companyPhone2) == 1162);
static_assert(offsetof(DB_ADDRESS, companyFax1) == 1212);
static_assert(offsetof(DB_ADDRESS, companyFax2) == 1262);
static_assert(offsetof(DB_ADDRESS, companyMail) == 1312);
static_assert(offsetof(DB_ADDRESS, companyHomePage) == 1562);
static_assert(offsetof(DB_ADDRESS, companyPostcode) == 1812);
static_assert(offsetof(DB_ADDRESS, companyPrefecture) == 1832);
static_assert(offsetof(DB_ADDRESS, companyCity) == 2032);
static_assert(offsetof(DB_ADDRESS, companyStreet) == 2232);
static_assert(offsetof(DB_ADDRESS, homePhone1) == 2432);
static_assert(offsetof(DB_ADDRESS, homePhone2) == 2482);
static_assert(offsetof(DB_ADDRESS, mobilePhone) == 2532);
static_assert(offsetof(DB_ADDRESS, homeFax) == 2582);
static_assert(offsetof(DB_ADDRESS, homeMail) == 2632);
static_assert(offsetof(DB_ADDRESS, homePage) == 2882);
static_assert(offsetof(DB_ADDRESS, homePostcode) == 3132);
static_assert(offsetof(DB_ADDRESS, homePrefecture) == 3152);
static_assert(offsetof(DB_ADDRESS, homeCity) == 3352);
static_assert(offsetof(DB_ADDRESS, homeStreet) == 3552);
static_assert(offsetof(DB_ADDRESS, remarks) == 3752);

// N comes from the array itself, so a longer text is cut to N - 1 bytes and terminated, and a
// plain pointer does not compile.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

using Titles = std::vector<std::string>;

// Entries go in and out through the C interface, while the stored member reads and writes the
// tables directly, for checks and for states the interface does not produce.
class AddressTest : public testing::Site {
 protected:
  // A new record: owner, title and reading, public mark.
  std::unique_ptr<DB_ADDRESS> entry(const std::string& owner, const std::string& title, const std::string& reading,
                                    bool is_public = false, const std::string& group = "") {
    // Value-initialised, so fields a test leaves alone are zero or empty text. The record takes
    // over 36 KB and is therefore kept on the heap.
    auto rec = std::make_unique<DB_ADDRESS>();
    put(rec->owner, owner);
    put(rec->title, title);
    put(rec->reading, reading);
    put(rec->group, group);
    rec->isPublic = is_public ? 1 : 0;
    return rec;
  }
  // Adds entries through an open listing of the whole book.
  void add(const std::vector<DB_ADDRESS*>& recs) {
    // Append works only with an open listing. This replaces the listing a test had open, so tests
    // reopen theirs after adding. A failing ASSERT here leaves the helper, not the test.
    ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
    for (DB_ADDRESS* rec : recs) ASSERT_EQ(dbAddressAppend(rec), 1) << rec->title;
  }
  void add(const std::string& owner, const std::string& title, const std::string& reading, bool is_public = false,
           const std::string& group = "") {
    auto rec = entry(owner, title, reading, is_public, group);
    add({rec.get()});
  }
  // The titles of a listing, in its order.
  Titles titles(const char* owner, int32_t id = 0, const char* group = nullptr, char from = 0, char to = 0) {
    Titles out;
    // Zero for from and to means no reading range. The 1 passed to dbAddressGet moves on after the
    // read, where a 0 would stay on the row.
    if (dbAddressOpen(owner, id, group, from, to) != 1) return {"(not open)"};
    auto rec = std::make_unique<DB_ADDRESS>();
    while (dbAddressGet(rec.get(), 1)) out.push_back(rec->title);
    return out;
  }
  // The first row of a listing.
  std::unique_ptr<DB_ADDRESS> first(const char* owner, int32_t id = 0, const char* group = nullptr) {
    auto rec = std::make_unique<DB_ADDRESS>();
    // ASSERT needs a function returning void, so EXPECT is used; if the open or the read fails,
    // the caller still gets a zeroed record.
    EXPECT_EQ(dbAddressOpen(owner, id, group, 0, 0), 1);
    EXPECT_EQ(dbAddressGet(rec.get(), 0), 1);
    return rec;
  }
  static constexpr const char* kAddresses = u8"アドレス帳";
  testing::Stored stored;
  std::string deletions() { return stored.first(u8"Version", u8"削除数"); }
};

TEST_F(AddressTest, StoresDeriveTheTitleAndNormaliseTheReadings) {
  struct Case {
    const char* title;
    const char* reading;
    const char* surname;
    const char* surname_reading;
    const char* given;
    const char* given_reading;
    const char* company;
    const char* stored_title;
    const char* stored_reading;
    const char* stored_surname_reading;
    const char* stored_given_reading;
  };
  // An empty title becomes surname, space, given name, and the reading is joined likewise from the
  // name readings: やまだ and たろう give ﾔﾏﾀﾞ ﾀﾛｳ. The space stays when the given name is empty.
  // Without a name the company becomes the title and its text the source of the reading: kanji add
  // nothing, ＡＢＣ gives ABC. A title with no usable reading is stored with a single space. A given
  // title stops the derivation, though the name readings are still converted.
  const Case cases[] = {
      {"", "", "山田", "やまだ", "太郎", "たろう", "", "山田 太郎", "ﾔﾏﾀﾞ ﾀﾛｳ", "ﾔﾏﾀﾞ", "ﾀﾛｳ"},
      {"", "ignored", "山田", "やまだ", "", "", "", "山田 ", "ﾔﾏﾀﾞ ", "ﾔﾏﾀﾞ", ""},  // the name's reading replaces the given one
      {"", "", "", "", "", "", "株式会社山田", "株式会社山田", " ", "", ""},
      {"", "", "", "", "", "", "ＡＢＣ商事", "ＡＢＣ商事", "ABC", "", ""},
      {"山田商店", "山田", "", "", "", "", "", "山田商店", " ", "", ""},
      {"山田商店", "", "", "", "", "", "", "山田商店", " ", "", ""},
      {"山田商店", "  やまだしょうてん", "", "", "", "", "", "山田商店", "ﾔﾏﾀﾞｼｮｳﾃﾝ", "", ""},
      {"", "ｱ", "", "", "", "", "", "", "ｱ", "", ""},  // no title to derive: title and reading as given
      {"", "", "", "", "", "", "", "", " ", "", ""},
      {"件名", "", "鈴木", "すずき", "一郎", "いちろう", "", "件名", " ", "ｽｽﾞｷ", "ｲﾁﾛｳ"},  // a title is kept
  };
  int n = 0;
  for (const Case& c : cases) {
    // A group of its own for each case lets first() pick out exactly this row although the earlier
    // cases stay in the table.
    std::string group = "case" + std::to_string(++n);
    auto rec = entry("taro", c.title, c.reading, false, group);
    put(rec->surname, c.surname);
    put(rec->surnameReading, c.surname_reading);
    put(rec->givenName, c.given);
    put(rec->givenNameReading, c.given_reading);
    put(rec->company, c.company);
    add({rec.get()});
    auto got = first(nullptr, 0, group.c_str());
    EXPECT_STREQ(got->title, c.stored_title) << group;
    EXPECT_STREQ(got->reading, c.stored_reading) << group;
    EXPECT_STREQ(got->surnameReading, c.stored_surname_reading) << group;
    EXPECT_STREQ(got->givenNameReading, c.stored_given_reading) << group;
    EXPECT_STREQ(got->surname, c.surname) << group;
    EXPECT_STREQ(got->company, c.company) << group;
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressTest, EveryFieldGoesInAndComesBack) {
  auto rec = entry("taro", "全項目", "ぜんこうもく", true, "得意先");
  rec->level = -7;
  rec->isPublic = 42;  // any nonzero value is Yes
  put(rec->surname, "佐藤");
  put(rec->givenName, "花子");
  put(rec->company, "佐藤工業");
  // Filled by index and read back in the same order from back below, so both lists must change
  // together. companyFax2 is entry 3, mobilePhone 12 and remarks 20, which gives the field03,
  // field12 and field20 of the column check at the end; the 1 after them is the public mark.
  char* texts[] = {rec->companyPhone1, rec->companyPhone2, rec->companyFax1, rec->companyFax2, rec->companyMail,
                   rec->companyHomePage, rec->companyPostcode, rec->companyPrefecture, rec->companyCity,
                   rec->companyStreet, rec->homePhone1, rec->homePhone2, rec->mobilePhone, rec->homeFax,
                   rec->homeMail, rec->homePage, rec->homePostcode, rec->homePrefecture, rec->homeCity,
                   rec->homeStreet, rec->remarks};
  // The limit of 20 is the width of the narrowest fields listed, the two postcodes.
  for (std::size_t i = 0; i < std::size(texts); ++i) std::snprintf(texts[i], 20, "field%02zu", i);
  add({rec.get()});
  auto got = first("taro");
  EXPECT_GT(got->id, 0);
  EXPECT_STREQ(got->owner, "taro");
  EXPECT_EQ(got->level, -7);
  EXPECT_EQ(got->isPublic, 1);
  EXPECT_STREQ(got->group, "得意先");
  EXPECT_STREQ(got->reading, "ｾﾞﾝｺｳﾓｸ");
  EXPECT_STREQ(got->surname, "佐藤");
  EXPECT_STREQ(got->givenName, "花子");
  EXPECT_STREQ(got->company, "佐藤工業");
  const char* back[] = {got->companyPhone1, got->companyPhone2, got->companyFax1, got->companyFax2, got->companyMail,
                        got->companyHomePage, got->companyPostcode, got->companyPrefecture, got->companyCity,
                        got->companyStreet, got->homePhone1, got->homePhone2, got->mobilePhone, got->homeFax,
                        got->homeMail, got->homePage, got->homePostcode, got->homePrefecture, got->homeCity,
                        got->homeStreet, got->remarks};
  for (std::size_t i = 0; i < std::size(back); ++i) {
    char expected[20];
    std::snprintf(expected, sizeof expected, "field%02zu", i);
    EXPECT_STREQ(back[i], expected) << i;
  }
  // Each text lands in its own column.
  EXPECT_EQ(stored.first(kAddresses, u8"会社FAX2") + stored.first(kAddresses, u8"自宅携帯電話") +
                stored.first(kAddresses, u8"備考") + stored.first(kAddresses, u8"公開"),
            "field03field12field201");
}

TEST_F(AddressTest, TheViewOfAUserHoldsOwnOwnerlessCommonAndPublicEntries) {
  // The readings 1 to 7 fix the order of the listings, so the expected titles can be compared as
  // sequences.
  add("taro", "taro private", "1");
  add("hanako", "hanako private", "2");
  add("hanako", "hanako public", "3", true);
  add("", "ownerless", "4");  // stored without an owner
  add("_Common_", "common", "5");
  add("hanako", "empty owner", "6");
  add("hanako", "empty owner public", "7", true);
  // Owners that are the empty text, not missing: only other tools write them.
  for (const char* title : {"empty owner", "empty owner public"})
    ASSERT_EQ(stored.set(u8"アドレス帳", {{u8"タイトル", store::text_value(title)}}, {{u8"所有者", store::Value{std::string()}}}), 1u);
  // Only "ownerless" has a missing owner. The two rows just changed hold empty text instead, which
  // the view treats differently.
  EXPECT_EQ(stored.count(u8"アドレス帳", {{u8"所有者", store::Value{}}}), 1u);
  // A user sees rows that are their own, public, without an owner, or owned by _Common_. "empty
  // owner" fails all four and shows up only in the listing of everything; its public twin gets in
  // by its mark.
  EXPECT_EQ(titles("taro"), (Titles{"taro private", "hanako public", "ownerless", "common", "empty owner public"}));
  EXPECT_EQ(titles("hanako"), (Titles{"hanako private", "hanako public", "ownerless", "common", "empty owner public"}));
  EXPECT_EQ(titles("TARO"), titles("taro"));  // the store's comparison ignores ASCII case
  EXPECT_EQ(titles(nullptr), (Titles{"taro private", "hanako private", "hanako public", "ownerless", "common",
                                     "empty owner", "empty owner public"}));
  // An empty owner argument means the same as NULL: no restriction to a view.
  EXPECT_EQ(titles(""), titles(nullptr));
}

TEST_F(AddressTest, SelectionsByIdAndGroupJoinTheView) {
  add("taro", "a", "1", false, "得意先");
  add("hanako", "b", "2", false, "得意先");
  add("hanako", "c", "3", true, "仕入先");
  add("taro", "d", "4");
  // The lowest reading comes first, so this is entry "a". The next id belongs to "b", appended
  // right after it, which the check with id_a + 1 relies on.
  auto b = first(nullptr, 0, nullptr);
  int32_t id_a = b->id;
  EXPECT_EQ(titles(nullptr, 0, "得意先"), (Titles{"a", "b"}));
  EXPECT_EQ(titles("taro", 0, "得意先"), (Titles{"a"}));
  // Group and view must both hold: "c" is hanako's, but its public mark lets taro see it.
  EXPECT_EQ(titles("taro", 0, "仕入先"), (Titles{"c"}));
  EXPECT_EQ(titles("taro", id_a), (Titles{"a"}));
  EXPECT_EQ(titles("taro", id_a + 1), (Titles{}));  // hanako's private entry
  EXPECT_EQ(titles(nullptr, -5).size(), 4u);        // 0 and negative IDs select nothing
  // An id and a group that do not belong to the same row leave nothing, since the conditions are
  // joined.
  EXPECT_EQ(titles(nullptr, id_a, "仕入先"), (Titles{}));
}

TEST_F(AddressTest, ReadingRangesSelectKanaRowsAndLetters) {
  // Every entry uses its reading as its title too, so the expected lists show the readings
  // selected. "[x" lies directly after the letters and checks where A to Z ends.
  const char* readings[] = {"ｱｵｷ", "ｶﾄｳ", "ｶﾞﾓｳ", "ｺﾝﾄﾞｳ", "ｻﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾝｺﾞﾛ", "ABC", "abd", "Zeta", "[x", "0123", " "};
  for (const char* r : readings) add("", r, r);
  using T = Titles;
  struct Case {
    char from, to;
    Titles expected;
  };
  // The upper letter covers every reading that begins with it: ｺﾝﾄﾞｳ sorts after a bare ｺ and
  // still belongs to ｶ-ｺ, while ｻﾄｳ does not. If either end is 0, the range is dropped and all
  // rows are listed.
  const Case cases[] = {
      {'\xB6', '\xBA', T{"ｶﾄｳ", "ｶﾞﾓｳ", "ｺﾝﾄﾞｳ"}},   // ｶ to ｺ, voiced ones included
      {'\xB1', '\xB5', T{"ｱｵｷ"}},
      {'\xDC', '\xDD', T{"ﾜﾀﾅﾍﾞ", "ﾝｺﾞﾛ"}},         // ﾜ to ﾝ: no upper end
      {'A', 'Z', T{"ABC", "abd", "Zeta"}},            // letters of both cases, below [
      {'0', '9', T{"0123"}},
      {'\xBB', '\xB6', T{}},                          // from after to
      {'\xB6', 0, T{" ", "0123", "ABC", "abd", "Zeta", "[x", "ｱｵｷ", "ｶﾄｳ", "ｶﾞﾓｳ", "ｺﾝﾄﾞｳ", "ｻﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾝｺﾞﾛ"}},
      {0, '\xBA', T{" ", "0123", "ABC", "abd", "Zeta", "[x", "ｱｵｷ", "ｶﾄｳ", "ｶﾞﾓｳ", "ｺﾝﾄﾞｳ", "ｻﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾝｺﾞﾛ"}},
      {'\xBB', '\xFF', T{"ｻﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾝｺﾞﾛ"}},  // up to the last byte: no upper end
  };
  // char may be signed; the mask prints \xB6 as b6 rather than as a sign-extended number.
  for (const Case& c : cases)
    EXPECT_EQ(titles(nullptr, 0, nullptr, c.from, c.to), c.expected)
        << std::hex << (c.from & 0xFF) << "-" << (c.to & 0xFF);
}

// Readings typed in full-width katakana, as forms ask for them, are stored as
// their hiragana are and fall into the same kana rows.
TEST_F(AddressTest, KatakanaReadingsAreStoredAsTheirHiraganaAndListedInTheirRow) {
  struct Case {
    const char* title;
    const char* surname_reading;
    const char* given_reading;
    const char* stored_reading;
  };
  const Case cases[] = {
      {"加藤 一", "カトウ", "ハジメ", "ｶﾄｳ ﾊｼﾞﾒ"},
      {"加藤 二", "かとう", "ジロウ", "ｶﾄｳ ｼﾞﾛｳ"},
      {"後藤 三", "ゴトウ", "サブロウ", "ｺﾞﾄｳ ｻﾌﾞﾛｳ"},
      {"ヴィラ", "ヴィラ", "", "ｳﾞｨﾗ "},
      {"佐藤", "サトウヶ", "ヵ", "ｻﾄｳ "},  // no single-byte form: dropped
  };
  for (const Case& c : cases) {
    // Title and reading stay empty so that the store derives both from the name parts set below.
    auto rec = entry("", "", "");
    const std::string title(c.title);
    // A title without a space is all surname: npos as the length takes the whole text, and the
    // given name is set empty.
    const std::size_t space = title.find(' ');
    put(rec->surname, title.substr(0, space));
    put(rec->givenName, space == std::string::npos ? "" : title.substr(space + 1));
    put(rec->surnameReading, c.surname_reading);
    put(rec->givenNameReading, c.given_reading);
    add({rec.get()});
  }
  for (const Case& c : cases) {
    std::string title(c.title);
    // A title derived from a surname alone ends in the joining space, so the lookup needs it as
    // well.
    if (title.find(' ') == std::string::npos) title += ' ';
    EXPECT_EQ(stored.first(kAddresses, u8"よみ", {{u8"タイトル", title}}), c.stored_reading) << c.title;
  }
  // 加藤 二 comes before 加藤 一 because their readings differ only after ｶﾄｳ, where ｼﾞﾛｳ sorts before
  // ﾊｼﾞﾒ.
  EXPECT_EQ(titles(nullptr, 0, nullptr, '\xB6', '\xBA'), (Titles{"加藤 二", "加藤 一", "後藤 三"}));  // ｶ to ｺ, by reading
  // ヴ is stored as ｳ with a separate voicing mark, so the entry falls under ｳ.
  EXPECT_EQ(titles(nullptr, 0, nullptr, '\xB1', '\xB5'), (Titles{"ヴィラ "}));                        // ｱ to ｵ
}

TEST_F(AddressTest, AKanaRowOfOneUsersViewWithinAGroup) {
  add("taro", "taro ka", "ｶ", false, "g");
  add("hanako", "hanako ki", "ｷ", false, "g");
  add("hanako", "hanako ku public", "ｸ", true, "g");
  add("_Common_", "common ke", "ｹ", false, "h");
  add("taro", "taro sa", "ｻ", false, "g");
  // "hanako ki" is private and "taro sa" lies past ｺ, so both drop out. Adding the group in the
  // next check also removes "common ke", which is filed under h.
  EXPECT_EQ(titles("taro", 0, nullptr, '\xB6', '\xBA'), (Titles{"taro ka", "hanako ku public", "common ke"}));
  EXPECT_EQ(titles("taro", 0, "g", '\xB6', '\xBA'), (Titles{"taro ka", "hanako ku public"}));
  EXPECT_EQ(titles("hanako", 0, "g", '\xB6', '\xBA'), (Titles{"hanako ki", "hanako ku public"}));
}

TEST_F(AddressTest, GetNextAndEndOfTheListing) {
  add("", "one", "1");
  add("", "two", "2");
  auto rec = std::make_unique<DB_ADDRESS>();
  ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(dbIsAddressEOF(), 0);
  EXPECT_EQ(dbAddressGet(rec.get(), 0), 1);
  // A second read with 0 returns the same row, since such a Get does not move.
  EXPECT_EQ(dbAddressGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "one");
  dbAddressNext();
  EXPECT_EQ(dbAddressGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "two");
  // Reading the last row with 1 has already moved past it, so the end shows before another Get
  // fails. That failing Get is silent, unlike the explicit dbAddressNext below.
  EXPECT_EQ(dbIsAddressEOF(), 1);
  EXPECT_EQ(dbAddressGet(rec.get(), 1), 0);
  EXPECT_TRUE(log_lines().empty());
  dbAddressNext();  // past the end: the move wrapper logs the store's answer
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tAddress\tMoveNext:(3021) "), std::string::npos) << lines[0];
  dbAddressClose();
  // A closed listing reports the end, so a loop testing for it stops.
  EXPECT_EQ(dbIsAddressEOF(), 1);
}

TEST_F(AddressTest, RemarksAtTheirFullWidthAndBeyond) {
  auto rec = entry("", "long", "1");
  std::memset(rec->remarks, 'r', sizeof rec->remarks);  // unterminated: every byte of the field
  add({rec.get()});
  // All 32768 bytes arrive, so the store takes the field by its width and does not need a
  // terminator. Reading back leaves one byte for the terminator, hence 32767.
  EXPECT_EQ(stored.first(kAddresses, u8"備考").size(), 32768u);
  auto got = first(nullptr);
  EXPECT_EQ(std::strlen(got->remarks), 32767u);
  // A longer remark written by other means comes back cut too.
  ASSERT_EQ(stored.count(kAddresses), 1u);
  // set_all changes every row, so the count is checked first. The stored text is now 32768 + 4 =
  // 32772 bytes, and the fill must cut it.
  stored.set_all(kAddresses, {{u8"備考", store::text_value(stored.first(kAddresses, u8"備考") + "tail")}});
  got = first(nullptr);
  EXPECT_EQ(std::strlen(got->remarks), 32767u);
}

TEST_F(AddressTest, UpdateStoresIntoTheCurrentRowAndDerivesAgain) {
  add("taro", "old", "ふるい");
  // first() leaves its listing open with the cursor on the row it read; the update below goes to
  // that row.
  auto rec = first("taro");
  // Emptying the title makes the store derive it again. Had "old" been left in place, it would
  // have been kept.
  put(rec->title, "");
  put(rec->surname, "田中");
  put(rec->surnameReading, "たなか");
  put(rec->givenName, "一");
  put(rec->givenNameReading, "はじめ");
  put(rec->owner, "");
  EXPECT_EQ(dbAddressUpdate(rec.get()), 1);
  auto got = first("hanako");  // now ownerless, so in everyone's view
  EXPECT_STREQ(got->title, "田中 一");
  EXPECT_STREQ(got->reading, "ﾀﾅｶ ﾊｼﾞﾒ");
  EXPECT_EQ(got->id, rec->id);
  ASSERT_EQ(stored.count(kAddresses), 1u);
  // An empty owner in the record is written as a missing value, not as empty text, and that puts
  // the row in every user's view.
  EXPECT_TRUE(stored.first_is_null(kAddresses, u8"所有者"));
  // Past the last row nothing is changed.
  auto end = std::make_unique<DB_ADDRESS>();
  // The only row is read and passed, so the cursor is at the end. The update then answers 0
  // without a log line, in contrast to the failed edit in the next test.
  ASSERT_EQ(dbAddressGet(end.get(), 1), 1);
  EXPECT_EQ(dbAddressUpdate(rec.get()), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressTest, AStoreTheStoreRefusesAnswersZero) {
  add("taro", "gone", "1");
  auto rec = first("taro");
  // Removes the row behind the open listing, whose cursor still stands on it.
  stored.remove(u8"アドレス帳");  // another request deletes the row meanwhile
  EXPECT_EQ(dbAddressUpdate(rec.get()), 0);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The edit starts from the row as it is in the store now: it is gone.
  EXPECT_NE(lines[0].find("\tAddress\tEdit Error:(3167) "), std::string::npos) << lines[0];
  // The refused update must not bring the deleted row back.
  EXPECT_EQ(stored.count(kAddresses), 0u);
}

TEST_F(AddressTest, FindMovesToTheFirstMatchOfTheView) {
  add("taro", "own", "1");
  add("hanako", "private", "2");
  add("hanako", "public", "3", true);
  add("", "ownerless", "4");
  add("_Common_", "common", "5");
  // Its title is derived as 佐藤 花子, and with no name readings its reading is a single space, which
  // sorts before "1".
  auto sato = entry("hanako", "", "", true);
  put(sato->surname, "佐藤");
  put(sato->givenName, "花子");
  put(sato->company, "佐藤工業");
  add({sato.get()});
  auto rec = std::make_unique<DB_ADDRESS>();
  ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
  // No argument to match: 0, and the cursor stays (on the second row: the
  // entry without readings sorts first, under " ").
  ASSERT_EQ(dbAddressGet(rec.get(), 1), 1);
  EXPECT_STREQ(rec->title, "佐藤 花子");
  EXPECT_EQ(dbAddressFind(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dbAddressFind("", "", "", "", ""), 0);
  ASSERT_EQ(dbAddressGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "own");
  struct Case {
    const char *owner, *title, *surname, *given, *company;
    const char* found;  // null: none
  };
  // All arguments given must match together, so 佐藤 with 太郎 finds nothing; NULL and empty ones are
  // left out. The owner argument accepts own, public and _Common_ rows but not a row without an
  // owner, which is narrower than the view of dbAddressOpen. "public" is found again after
  // "common", which sorts behind it, so a find starts from the first row and not from the cursor.
  const Case cases[] = {
      {nullptr, "public", nullptr, nullptr, nullptr, "public"},
      {nullptr, "PUBLIC", nullptr, nullptr, nullptr, "public"},
      {"taro", "private", nullptr, nullptr, nullptr, nullptr},  // hanako's, not public
      {"taro", "common", nullptr, nullptr, nullptr, "common"},
      {"taro", "public", nullptr, nullptr, nullptr, "public"},
      {"taro", "ownerless", nullptr, nullptr, nullptr, nullptr},  // no owner is not the empty owner
      {"taro", nullptr, "佐藤", "花子", nullptr, "佐藤 花子"},
      {nullptr, nullptr, "佐藤", "太郎", nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, "佐藤工業", "佐藤 花子"},
      {"", "own", "", "", "", "own"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbAddressFind(c.owner, c.title, c.surname, c.given, c.company), c.found ? 1 : 0) << c.found;
    if (c.found == nullptr) continue;
    // Reads without moving, to show that the find left the cursor on the match.
    ASSERT_EQ(dbAddressGet(rec.get(), 0), 1);
    EXPECT_STREQ(rec->title, c.found);
  }
  // Only the view is searched.
  ASSERT_EQ(dbAddressOpen("taro", 0, nullptr, 0, 0), 1);
  // No owner is passed, yet hanako's private entry stays hidden, because the listing was opened as
  // taro's view.
  EXPECT_EQ(dbAddressFind(nullptr, "private", nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(AddressTest, DeleteCountsAndLeavesTheCursorOnTheFirstRow) {
  add("taro", "a", "1");
  add("taro", "b", "2");
  add("hanako", "c", "3");
  std::vector<int32_t> ids;
  {
    // Ordered by reading, the ids belong to a, b and c in turn, so ids[2] is hanako's entry.
    auto rec = std::make_unique<DB_ADDRESS>();
    ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
    while (dbAddressGet(rec.get(), 1)) ids.push_back(rec->id);
  }
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(dbAddressOpen("taro", 0, nullptr, 0, 0), 1);
  // A delete looks for the id inside the open listing; an id outside it answers 0 and is not
  // counted.
  EXPECT_EQ(dbAddressDelete(ids[2]), 0);  // hanako's: not in taro's view
  EXPECT_EQ(dbAddressDelete(9999), 0);
  EXPECT_EQ(deletions(), "0");
  EXPECT_EQ(dbAddressDelete(ids[1]), 1);  // found in the view
  EXPECT_EQ(deletions(), "1");
  auto rec = std::make_unique<DB_ADDRESS>();
  ASSERT_EQ(dbAddressGet(rec.get(), 0), 1);
  EXPECT_STREQ(rec->title, "a");
  EXPECT_TRUE(log_lines().empty());
  // The view is empty after this, so the move to the first row finds none and leaves one log line.
  // The delete has succeeded all the same: it answers 1 and is counted.
  EXPECT_EQ(dbAddressDelete(ids[0]), 1);  // the current row, the last of the view
  EXPECT_EQ(deletions(), "2");
  EXPECT_EQ(dbIsAddressEOF(), 1);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tAddress\tMoveFirst:(3021) "), std::string::npos) << lines[0];
  EXPECT_EQ(dbAddressDelete(ids[0]), 0);
  // hanako's row, which the refused delete named, is the one left in the table.
  EXPECT_EQ(stored.all(kAddresses, u8"タイトル"), (Titles{"c"}));
}

TEST_F(AddressTest, WithoutAnOpenListingNothingHappens) {
  auto rec = entry("taro", "x", "1");
  // Before any open, the calls with a result answer 0, the end test answers 1, and nothing is
  // logged.
  EXPECT_EQ(dbAddressGet(rec.get(), 1), 0);
  EXPECT_EQ(dbAddressAppend(rec.get()), 0);
  EXPECT_EQ(dbAddressUpdate(rec.get()), 0);
  EXPECT_EQ(dbAddressFind("taro", nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dbAddressDelete(1), 0);
  EXPECT_EQ(dbIsAddressEOF(), 1);
  dbAddressNext();
  dbAddressClose();
  ASSERT_EQ(dbAddressOpen(nullptr, 0, nullptr, 0, 0), 1);
  // With a listing open, a NULL record is still refused without a log line.
  EXPECT_EQ(dbAddressGet(nullptr, 1), 0);
  EXPECT_EQ(dbAddressAppend(nullptr), 0);
  EXPECT_EQ(dbAddressUpdate(nullptr), 0);
  ASSERT_EQ(dbAddressAppend(rec.get()), 1);
  dbClose();  // releases the listing
  EXPECT_EQ(dbAddressGet(rec.get(), 1), 0);
  EXPECT_EQ(dbIsAddressEOF(), 1);
  EXPECT_TRUE(log_lines().empty());
  // One row: the append made before the open stored nothing, and dbClose released the listing
  // without touching what was stored.
  EXPECT_EQ(stored.count(kAddresses), 1u);
}

}  // namespace
}  // namespace ziriz
