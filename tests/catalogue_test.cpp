// The schema catalogue: the invariants provisioning and binding rely on, the
// table-to-file assignment, and the exact layout of tables checked by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_encoding.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz::store {
namespace {

bool is_ascii(std::string_view s) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sorting makes the result independent of catalogue order. Duplicates are kept, so a table entered
// twice makes the list differ from the expected one.
std::vector<std::string> table_names(DatabaseKind kind) {
  std::vector<std::string> names;
  for (const auto& t : catalogue()) {
    if (t.database == kind) names.emplace_back(t.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Accepts either form of the name, because column_index does. The pointer refers into the table's
// own column vector, and null means there is no such column.
const ColumnDef* find_column(const TableDef& t, std::string_view name) {
  int i = t.column_index(name);
  return i < 0 ? nullptr : &t.columns[static_cast<std::size_t>(i)];
}

// ---- invariants over the whole catalogue ------------------------------------

TEST(CatalogueInvariants, TableNamesAreUniquePerDatabaseKind) {
  for (DatabaseKind kind : {DatabaseKind::kShared, DatabaseKind::kPersonal}) {
    // Uniqueness is checked within one database kind, since Version exists in both. The two
    // encodings need separate sets, because an ASCII name has the same bytes in each and would
    // collide with itself.
    std::set<std::string> utf8, sjis;
    for (const auto& t : catalogue()) {
      if (t.database != kind) continue;
      EXPECT_TRUE(utf8.insert(t.name).second) << "table twice: " << t.name;
      EXPECT_TRUE(sjis.insert(t.sjis_name).second) << "table twice: " << t.name;
    }
  }
}

TEST(CatalogueInvariants, ColumnNamesAreUniqueAndEachFormFindsItsOwnColumn) {
  for (const auto& t : catalogue()) {
    ASSERT_FALSE(t.columns.empty()) << t.name;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnDef& c = t.columns[i];
      // column_index returns the first match, so a duplicate (or a UTF-8 name
      // equal to another column's Shift-JIS bytes) shows as a wrong index.
      EXPECT_EQ(t.column_index(c.name), static_cast<int>(i)) << t.name << "." << c.name;
      EXPECT_EQ(t.column_index(c.sjis_name), static_cast<int>(i)) << t.name << "." << c.name;
    }
  }
}

TEST(CatalogueInvariants, ShiftJisFormsAreTheConvertedNames) {
  // Catches a hand-written entry whose two names disagree, and a build of the
  // catalogue without the Shift-JIS execution character set.
  for (const auto& t : catalogue()) {
    // Wrapping one side in std::string makes this compare bytes, not pointers.
    EXPECT_EQ(std::string(t.sjis_name), platform::utf8_to_sjis(t.name)) << t.name;
    // A name outside ASCII must have different bytes in the two encodings. If both literals were
    // UTF-8 and the converter returned its input unchanged, the equality above would still hold,
    // and only this check would fail.
    if (!is_ascii(t.name)) {
      EXPECT_STRNE(t.name, t.sjis_name) << t.name;
    }
    for (const auto& c : t.columns) {
      EXPECT_EQ(std::string(c.sjis_name), platform::utf8_to_sjis(c.name)) << t.name << "." << c.name;
      if (!is_ascii(c.name)) {
        EXPECT_STRNE(c.name, c.sjis_name) << t.name << "." << c.name;
      }
    }
  }
}

TEST(CatalogueInvariants, AutoIdIsAtMostOneColumnNamedID) {
  for (const auto& t : catalogue()) {
    // Zero is allowed, since some tables have no ID and others carry it as a plain number.
    int autos = 0;
    for (const auto& c : t.columns) {
      if (c.kind != ColumnKind::kAutoId) continue;
      ++autos;
      EXPECT_STREQ(c.name, "ID") << t.name;
    }
    EXPECT_LE(autos, 1) << t.name;
  }
}

TEST(CatalogueInvariants, IndexesNameExistingColumnsAndAreUniquePerDatabaseKind) {
  for (DatabaseKind kind : {DatabaseKind::kShared, DatabaseKind::kPersonal}) {
    // This set spans all tables of one database kind, so two tables in the same database cannot
    // share an index name, while a shared and a personal table may.
    std::set<std::string> names;
    for (const auto& t : catalogue()) {
      if (t.database != kind) continue;
      for (const auto& ix : t.indexes) {
        EXPECT_TRUE(names.insert(ix.name).second) << "index twice: " << ix.name;
        EXPECT_EQ(std::string_view(ix.name).substr(0, 4), "idx_") << ix.name;
        EXPECT_FALSE(ix.unique) << ix.name;
        // The checks must stop here on an empty list, because front() is called on it after the
        // column loop.
        ASSERT_FALSE(ix.columns.empty()) << ix.name;
        std::set<std::string> seen;
        for (const char* col : ix.columns) {
          const ColumnDef* c = find_column(t, col);
          // A fatal check, since the lines below dereference c.
          ASSERT_NE(c, nullptr) << ix.name << ": no column " << col << " in " << t.name;
          // Index keys are UTF-8 names: a Shift-JIS one would not render.
          EXPECT_STREQ(col, c->name) << ix.name;
          // No index may use a long text column as a key, so changing an indexed column to that
          // kind fails here.
          EXPECT_NE(c->kind, ColumnKind::kLongText) << ix.name << ": long text key " << col;
          EXPECT_TRUE(seen.insert(col).second) << ix.name << ": key twice " << col;
        }
        // The auto-numbered ID is the row id: an index led by it is dead weight.
        EXPECT_NE(find_column(t, ix.columns.front())->kind, ColumnKind::kAutoId) << ix.name;
      }
    }
  }
}

// ---- which tables live in which file -----------------------------------------

TEST(CatalogueAssignment, TablesAreInTheirDatabase) {
  // Version is listed on both sides because each kind of database has its own table of that name.
  // Adding, removing or moving a table means changing these lists.
  std::vector<std::string> shared = {
      u8"ユーザー情報", u8"グループ一覧", u8"アドレス帳", u8"スケジュール", u8"タスク",
      u8"外出先",       u8"設備名一覧",   u8"設備予約",   u8"システム",     u8"Version",
  };
  std::vector<std::string> personal = {
      u8"アドレスグループ", u8"メールトレイ一覧", u8"メール", u8"連絡メモ",
      u8"メモ",             u8"ダイアリ",         u8"Version",
  };
  // table_names returns its names sorted, so the expected lists must be sorted the same way before
  // they are compared.
  std::sort(shared.begin(), shared.end());
  std::sort(personal.begin(), personal.end());
  EXPECT_EQ(table_names(DatabaseKind::kShared), shared);
  EXPECT_EQ(table_names(DatabaseKind::kPersonal), personal);
}

TEST(CatalogueAssignment, VersionHasTheSameColumnsInBothKinds) {
  // The kind has to be given here: without it, a name present in both databases finds the shared
  // table.
  const TableDef& s = table_def(u8"Version", DatabaseKind::kShared);
  const TableDef& p = table_def(u8"Version", DatabaseKind::kPersonal);
  // Fatal on a mismatch, because the loop indexes both vectors by the length of the first.
  ASSERT_EQ(s.columns.size(), p.columns.size());
  for (std::size_t i = 0; i < s.columns.size(); ++i) {
    EXPECT_STREQ(s.columns[i].name, p.columns[i].name);
    EXPECT_EQ(s.columns[i].kind, p.columns[i].kind);
  }
}

// Which tables number their rows themselves, and which carry a plain ID or none.
TEST(CatalogueAssignment, IdColumnKinds) {
  struct Case {
    const char* table;
    DatabaseKind db;
    std::optional<ColumnKind> id;  // nullopt: the table has no ID column
  };
  // Covers each table in the two lists above. The user and system tables have an ID of kind kLong,
  // which a check for the mere presence of an ID would not tell from an automatic one.
  const Case cases[] = {
      {u8"ユーザー情報", DatabaseKind::kShared, ColumnKind::kLong},
      {u8"グループ一覧", DatabaseKind::kShared, std::nullopt},
      {u8"アドレス帳", DatabaseKind::kShared, ColumnKind::kAutoId},
      {u8"スケジュール", DatabaseKind::kShared, ColumnKind::kAutoId},
      {u8"タスク", DatabaseKind::kShared, ColumnKind::kAutoId},
      {u8"外出先", DatabaseKind::kShared, std::nullopt},
      {u8"設備名一覧", DatabaseKind::kShared, ColumnKind::kAutoId},
      {u8"設備予約", DatabaseKind::kShared, ColumnKind::kAutoId},
      {u8"システム", DatabaseKind::kShared, ColumnKind::kLong},
      {u8"Version", DatabaseKind::kShared, std::nullopt},
      {u8"アドレスグループ", DatabaseKind::kPersonal, std::nullopt},
      {u8"メールトレイ一覧", DatabaseKind::kPersonal, ColumnKind::kAutoId},
      {u8"メール", DatabaseKind::kPersonal, ColumnKind::kAutoId},
      {u8"連絡メモ", DatabaseKind::kPersonal, ColumnKind::kAutoId},
      {u8"メモ", DatabaseKind::kPersonal, ColumnKind::kAutoId},
      {u8"ダイアリ", DatabaseKind::kPersonal, ColumnKind::kAutoId},
      {u8"Version", DatabaseKind::kPersonal, std::nullopt},
  };
  for (const Case& c : cases) {
    const TableDef& t = table_def(c.table, c.db);
    const ColumnDef* id = find_column(t, "ID");
    // An empty optional demands that the column is absent. Otherwise the column must exist before
    // its kind can be read.
    if (!c.id) {
      EXPECT_EQ(id, nullptr) << c.table;
    } else {
      ASSERT_NE(id, nullptr) << c.table;
      EXPECT_EQ(id->kind, *c.id) << c.table;
    }
  }
}

// ---- tables checked column by column -----------------------------------------

using Layout = std::vector<std::pair<const char*, ColumnKind>>;

// Order counts as well as content: column i must match entry i, and the message gives the position
// counted from 1. A size mismatch returns from this helper only, not from the calling test, so a
// test that adds steps after the call would still run them.
void expect_layout(const TableDef& t, const Layout& want) {
  ASSERT_EQ(t.columns.size(), want.size()) << t.name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_STREQ(t.columns[i].name, want[i].first) << t.name << " #" << i + 1;
    EXPECT_EQ(t.columns[i].kind, want[i].second) << t.name << "." << want[i].first;
  }
}

TEST(CatalogueLayout, UserTable) {
  using enum ColumnKind;
  // The lookup test further down relies on positions in this layout: ID is the ninth column, index
  // 8, and the last of the 26 columns has index 25.
  expect_layout(table_def(u8"ユーザー情報"),
                {
                    {u8"パスワード", kText},      {u8"ユーザー名", kText},
                    {u8"よみ", kText},            {u8"ログイン", kText},
                    {u8"管理者", kYesNo},         {u8"POP3ID", kText},
                    {u8"POP3Password", kText},    {u8"外出メモ", kLongText},
                    {u8"ID", kLong},              {u8"戻り予定時間", kLong},
                    {u8"戻り予定時刻", kDateTime}, {u8"状態", kText},
                    {u8"外出先", kText},          {u8"連絡", kText},
                    {u8"レベル", kLong},          {u8"タイプ", kText},
                    {u8"Fromアドレス", kText},    {u8"送信先アドレス", kText},
                    {u8"署名1", kLongText},       {u8"署名2", kLongText},
                    {u8"グループ", kLongText},    {u8"メモ", kLongText},
                    {u8"スケジュール通知", kYesNo}, {u8"携帯メール", kText},
                    {u8"POP3アドレス", kText},    {u8"SMTPアドレス", kText},
                });
}

TEST(CatalogueLayout, SystemTable) {
  using enum ColumnKind;
  // The ID is a plain kLong here, not automatic as in the reservation table.
  expect_layout(table_def(u8"システム"), {
                                             {u8"ID", kLong},
                                             {u8"POP3アドレス", kText},
                                             {u8"SMTPアドレス", kText},
                                             {u8"POP3ポート", kLong},
                                             {u8"SMTPポート", kLong},
                                             {u8"タイムアウト", kLong},
                                         });
}

TEST(CatalogueLayout, ReservationTable) {
  using enum ColumnKind;
  expect_layout(table_def(u8"設備予約"), {
                                             {u8"ID", kAutoId},
                                             {u8"タイトル", kText},
                                             {u8"開始日時", kDateTime},
                                             {u8"設備名", kText},
                                             {u8"備考", kLongText},
                                             {u8"予約者", kText},
                                             {u8"利用時間", kLong},
                                             {u8"人数", kLong},
                                             {u8"利用者", kText},
                                             {u8"アラーム", kLong},
                                         });
}

TEST(CatalogueLayout, AddressSurnameColumnsKeepTheirDistinctCharacters) {
  // 姓よみ begins with 姓 (90 A9); the surname itself is 性 (90 AB).
  const TableDef& t = table_def(u8"アドレス帳");
  // The fixed positions 26 and 27 below are only valid while the table has at least 28 columns, so
  // a wrong size ends the test first.
  ASSERT_EQ(t.columns.size(), 33u);
  // Two bytes make one Shift-JIS character here, so this compares just the first character of the
  // longer name.
  EXPECT_EQ(std::string(t.columns[26].sjis_name).substr(0, 2), "\x90\xA9");
  EXPECT_EQ(std::string(t.columns[27].sjis_name), "\x90\xAB");
  // Looking up the raw bytes must reach the surname column and not its neighbour, whose name
  // starts with a similar-looking character.
  EXPECT_EQ(t.column_index("\x90\xAB"), 27);
}

// ---- lookups -------------------------------------------------------------------

TEST(CatalogueLookup, TableDefFindsByUtf8NameAndKind) {
  // With no kind given, both databases are searched. Version is in both and resolves to the shared
  // one, while a name found only in the personal database still resolves.
  EXPECT_EQ(table_def(u8"Version").database, DatabaseKind::kShared);
  EXPECT_EQ(table_def(u8"メール").database, DatabaseKind::kPersonal);
  EXPECT_EQ(table_def(u8"メール", DatabaseKind::kPersonal).database, DatabaseKind::kPersonal);
  // Comparing addresses shows that both forms of the call return a reference to the same catalogue
  // entry, not to a copy.
  EXPECT_EQ(&table_def(u8"スケジュール"), &table_def(u8"スケジュール", DatabaseKind::kShared));
}

TEST(CatalogueLookup, UnknownTablesFailWithTableNotFound) {
  struct Case {
    const char* name;
    std::optional<DatabaseKind> kind;
  };
  // Column lookup accepts Shift-JIS names, but table lookup does not, hence the fourth row. The
  // last two rows name real tables under the wrong kind, which must fail instead of falling back
  // to the other database.
  const Case cases[] = {
      {u8"存在しない", std::nullopt},
      {"", std::nullopt},
      {u8"メール ", std::nullopt},                  // exact names only
      {"\x83\x81\x81\x5B\x83\x8B", std::nullopt},  // メール in Shift-JIS
      {u8"メール", DatabaseKind::kShared},          // a personal table
      {u8"スケジュール", DatabaseKind::kPersonal},  // a shared table
  };
  for (const Case& c : cases) {
    try {
      if (c.kind) {
        table_def(c.name, *c.kind);
      } else {
        table_def(c.name);
      }
      // Reached only if the lookup did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "found: " << c.name;
    } catch (const StoreError& e) {
      EXPECT_EQ(e.number(), kTableNotFound) << c.name;
      // The name must appear in quotes byte for byte, including the trailing space and the
      // Shift-JIS bytes. For the empty name this looks for two adjacent quotes.
      EXPECT_NE(std::string(e.description()).find(std::string("'") + c.name + "'"), std::string::npos)
          << e.description();
    }
  }
}

TEST(CatalogueLookup, ColumnIndexMatchesWholeNamesOnly) {
  const TableDef& t = table_def(u8"ユーザー情報");
  struct Case {
    const char* name;
    int index;
  };
  // Indexes count from 0, and -1 means no match. The first two rows reach the same column through
  // its two encodings.
  const Case cases[] = {
      {u8"パスワード", 0},
      {"\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68", 0},  // パスワード in Shift-JIS
      {u8"SMTPアドレス", 25},
      {u8"ID", 8},
      {u8"ユーザー", -1},       // a prefix of ユーザー名
      {u8"ユーザー名 ", -1},
      {u8"id", -1},             // column names are matched exactly
      {u8"名称", -1},           // a column of another table
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(t.column_index(c.name), c.index) << c.name;
}

// ---- error descriptions --------------------------------------------------------

TEST(StoreErrors, DescriptionsCarryTheirDetail) {
  struct Case {
    int32_t number;
    const char* detail;
    const char* text;
  };
  // The first two rows show that a description with no place for a detail drops it. The other rows
  // with a detail put it in unchanged, even when it is not ASCII.
  const Case cases[] = {
      {kNoCurrentRecord, "", "No current record."},
      {kNoCurrentRecord, "ignored", "No current record."},
      {kFileNotFound, "/d/ziriz.d", "Could not find file '/d/ziriz.d'."},
      {kInvalidPath, "a/../b", "'a/../b' isn't a valid path."},
      {kCannotOpen, "/d/ziriz.u", "Cannot open the file '/d/ziriz.u'."},
      {kSyntaxError, "開始 >", "Syntax error in query expression '開始 >'."},
      {kTableNotFound, "X", "Cannot find the input table 'X'."},
      {kUnrecognizedFormat, "/d/x", "Unrecognized database format '/d/x'."},
      {kStoreFailure, "disk I/O error", "Record store failure: disk I/O error."},
      {kLocked, "", "Couldn't update; currently locked."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_description(c.number, c.detail), c.text) << c.number;
}

TEST(StoreErrors, EveryNumberHasItsOwnAsciiDescription) {
  // What a number without a description of its own gets.
  auto generic = [](int32_t n) { return "Record store error " + std::to_string(n) + ": x."; };
  // Ties the lambda to the real fallback text. If that wording changed and the lambda did not, the
  // inequality checks below would pass without proving anything.
  EXPECT_EQ(error_description(1, "x"), generic(1));
  const int32_t numbers[] = {
      kUpdateWithoutEdit, kNoCurrentRecord, kDuplicateKey, kFileNotFound,  kDiskFull,
      kInvalidPath,       kCannotOpen,      kSyntaxError,  kTableNotFound, kFieldTooSmall,
      kRecordDeleted,     kLocked,          kItemNotFound, kUnrecognizedFormat,
      kObjectClosed,      kTypeMismatch,    kCorrupt,      kStoreFailure,
  };
  std::set<std::string> seen;
  for (int32_t n : numbers) {
    // Every number gets the same detail, so two descriptions can differ only in their fixed
    // wording. The detail is ASCII itself, so a byte outside ASCII must come from that wording.
    std::string d = error_description(n, "x");
    EXPECT_TRUE(is_ascii(d)) << n;
    EXPECT_NE(d, generic(n)) << n << " falls to the generic text";
    EXPECT_TRUE(seen.insert(d).second) << n << " shares its text: " << d;
  }
}

TEST(StoreErrors, FailThrowsTheNumberAndDescription) {
  try {
    // No detail is passed, so the expected text below is built without one too.
    fail(kFieldTooSmall);
    FAIL() << "fail returned";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.number(), kFieldTooSmall);
    // Compares the characters, not the pointers. The temporary string lives until the end of the
    // statement, long enough for the check.
    EXPECT_STREQ(e.description(), error_description(kFieldTooSmall).c_str());
  }
}

}  // namespace
}  // namespace ziriz::store
