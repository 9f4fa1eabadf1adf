// Reading ranges in the store: the byte-wise bounds that let an ordinary
// index narrow a range of the collated comparison, and the address book's
// kana-row listing served by the index on its readings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "frame/site.h"
#include "site_fixture.h"
#include "store/collation.h"
#include "store/predicate.h"
#include "store/schema.h"
#include "store/sqlite/sql_render.h"

namespace ziriz {
namespace {

// Every text of up to three pieces from pieces that meet the collation's
// corners: letters of both cases at the ends of the alphabet, the signs
// between Z and a, a sign after z, kana, a double-byte character whose
// second byte is a letter, a lone lead byte and a zero byte.
std::vector<std::string> short_texts() {
  const std::vector<std::string> pieces = {"A", "Z", "a", "z", "[", "`", "{", "\xB6", "\x82\x60", "\x82\x81", "\x82", std::string(1, '\0')};
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0, length = 0; length < 3; ++length) {
    std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i)
      for (const std::string& p : pieces) texts.push_back(texts[i] + p);
    begin = end;
  }
  return texts;
}

TEST(TextRangeBounds, EveryTextOfARangeLiesWithinItsByteBounds) {
  std::vector<std::string> texts = short_texts();
  std::size_t checked = 0;
  for (const std::string& bound : texts) {
    std::string low = store::lowest_equal_text(bound), high = store::byte_bound_above(bound);
    for (const std::string& x : texts) {
      int order = store::compare_text(x, bound);
      if (order <= 0) {
        EXPECT_LT(x, high) << "text " << x << " bound " << bound;
      }
      if (order >= 0) {
        EXPECT_GE(x, low) << "text " << x << " bound " << bound;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000000u);
}

class ReadingRangePlan : public testing::Site {};

int collate(void*, int alen, const void* a, int blen, const void* b) {
  return store::compare_text(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(alen)),
                             std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(blen)));
}

// The plan SQLite chooses for the store's SQL of `filter` on the address book.
std::string plan(const std::string& path, const store::Predicate& filter) {
  const store::TableDef& t = store::table_def(u8"アドレス帳");
  std::string sql = std::string("EXPLAIN QUERY PLAN SELECT rowid FROM \"") + t.name + "\" WHERE ";
  std::vector<store::Value> binds;
  store::sqlite::render_predicate(t, *filter, sql, binds);
  sql += " ORDER BY " + store::sqlite::sort_expression(t, t.column_index(u8"よみ")) + ", rowid";
  sqlite3* db = nullptr;
  std::string details;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_create_collation(db, store::sqlite::kTextCollation, SQLITE_UTF8, nullptr, collate) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) details += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return details;
}

TEST_F(ReadingRangePlan, AKanaRowOfAUsersViewIsSearchedThroughTheReadingIndex) {
  const store::TableDef& t = store::table_def(u8"アドレス帳");
  int reading = t.column_index(u8"よみ"), owner = t.column_index(u8"所有者"), open = t.column_index(u8"公開");
  using namespace store;
  Predicate view = either(either(equals(owner, text_value("taro")), is_null(owner)),
                          either(equals(owner, text_value("_Common_")), equals(open, yes_no_value(true))));
  Predicate row = both(compare(reading, CompareOp::kGe, text_value("\xB6")), compare(reading, CompareOp::kLt, text_value("\xBB")));
  std::string details = plan(data() + "ziriz.d", both(view, row));
  EXPECT_NE(details.find(std::string("SEARCH ") + u8"アドレス帳 USING "), std::string::npos) << details;
  EXPECT_NE(details.find(u8"INDEX idx_アドレス帳_よみ_ID_所有者_公開"), std::string::npos) << details;
  // Entries of one reading come in ID order from the index: no sort.
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  // Up to the last kana: a lower bound alone.
  details = plan(data() + "ziriz.d", both(view, compare(reading, CompareOp::kGe, text_value("\xDC"))));
  EXPECT_NE(details.find(u8"INDEX idx_アドレス帳_よみ_ID_所有者_公開"), std::string::npos) << details;
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

}  // namespace
}  // namespace ziriz
