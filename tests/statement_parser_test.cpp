// The strict statement parser: what it accepts runs on the store, and
// everything else is refused with the engine's syntax error.
#include <string>

#include "frame/store_engine.h"
#include "store/statement_parser.h"
#include "store/store_error.h"
#include "site_fixture.h"

namespace ziriz::store {
namespace {

// Feeds condition and sort texts to the parser and checks either the error number that comes back
// or the rows the result selects. Accepted conditions are also run as queries on the shared
// database, so a condition that parses but that the store cannot execute fails too. The condition
// tests that look only for an error share one helper, which turns a StoreError into its number.
// Row counts and sort keys are checked on the parsed result directly.
class StatementParserTest : public ziriz::testing::Site {
 protected:
  const TableDef& users() { return table_def(u8"ユーザー情報"); }
  // Parsing and selecting sit in one try block, so a nonzero answer may come from either step. 0
  // means that both succeeded, not that any row matched. An exception of another type is not
  // caught here and fails the test.
  int error_of_condition(const std::string& text) {
    try {
      Predicate p = parse_condition(users(), text);
      store_engine().connect(DatabaseName::shared()).select_ids(Query{&users(), p, {}}, nullptr);
    } catch (const StoreError& e) {
      return e.number();
    }
    return 0;
  }
};

TEST_F(StatementParserTest, AcceptedConditionsRunOnTheStore) {
  // Several entries mark an edge: -2147483648 is the lowest 32-bit value, a literal may stand left
  // of the column, and AND needs no blanks next to a quote or parenthesis.
  const char* accepted[] = {
      "ユーザー名 = \"taro\"",
      "[ユーザー名] = \"ta\"\"ro\"",
      "レベル >= 3 AND レベル <= -2147483648",
      "レベル<>0 or not (レベル < 1)",
      "管理者 = Yes OR 管理者 = no OR 管理者 = TRUE OR 管理者 = -1",
      "戻り予定時刻 >= #8/15/2001# AND 戻り予定時刻 <= #8/15/2001 23:59#",
      "戻り予定時刻 < #12/31/2001 23:59:59#",
      "タイプ is NULL",
      "タイプ IS NOT null",
      "((ユーザー名 = \"表\"))",
      "3 < レベル",
      "レベル = ID",
      "  ユーザー名=\"a\"AND(レベル=1)  ",
  };
  for (const char* text : accepted) EXPECT_EQ(error_of_condition(text), 0) << text;
}

TEST_F(StatementParserTest, EverythingElseIsASyntaxError) {
  // Some entries are near misses of accepted ones: 2147483648 is one past the 32-bit maximum, 1900
  // was no leap year, and 1 = 1 names no column.
  const char* refused[] = {
      "",
      "ユーザー名 = 'taro'",                       // single quotes
      "ユーザー名 = \"taro\"; DROP TABLE x",
      "ユーザー名 = \"open",
      "無い列 = 1",
      "レベル = 1 --",
      "レベル = 2147483648",
      "レベル = 1.5",
      "レベル = 1 UNION SELECT 1",
      "戻り予定時刻 = #13/45/2001#",
      "戻り予定時刻 = #2/29/1900#",
      "戻り予定時刻 = #8/15/2001 24:00#",
      "戻り予定時刻 = #8/15/2001",
      "(レベル = 1",
      "レベル = 1)",
      "1 = 1",
      "レベル LIKE 1",
      "レベル = NULL",
      "AND = 1",
      "レベル IS 1",
      "ユーザー名 = \"a\" AND",
      "[ユーザー名 = 1",
      "[] = 1",
      "レベル = \x01",
  };
  for (const char* text : refused) EXPECT_EQ(error_of_condition(text), kSyntaxError) << text;
}

// Long and deeply nested statements: what the parser accepts runs on the
// store, and past its limits it refuses them, rather than fail in SQLite
// (which parses only about a hundred nested levels) or run out of stack.
TEST_F(StatementParserTest, LongAndNestedStatementsRunOrAreRefused) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Gives n terms with n - 1 operators between them, since the first term is placed before the
  // loop.
  auto chain = [](const std::string& term, const std::string& op, int n) {
    std::string out = term;
    for (int i = 1; i < n; ++i) out += op + term;
    return out;
  };
  // Each level wraps the text in one NOT and one parenthesis, so 16 levels nest 32 deep and 17
  // nest 34 deep.
  auto alternating = [](int levels) {
    std::string out = "レベル = 1";
    for (int i = 0; i < levels; ++i) out = "NOT (ユーザー名 = \"a\" AND " + out + ")";
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
    int error;
  };
  // Limits are tested in pairs, the last accepted size beside a refused one. The 100000-level
  // texts show that refusal comes before the recursion can exhaust the stack.
  const Case cases[] = {
      {"an OR list of 500 numbers", chain("レベル = 1", " OR ", 500), 0},
      {"an AND list of 500 texts", chain("ユーザー名 = \"a\"", " AND ", 500), 0},
      {"501 comparisons", chain("レベル = 1", " OR ", 501), kSyntaxError},
      {"32 NOTs", repeat("NOT ", 32) + "レベル = 1", 0},
      {"33 NOTs", repeat("NOT ", 33) + "レベル = 1", kSyntaxError},
      {"32 parentheses", repeat("(", 32) + "レベル = 1" + repeat(")", 32), 0},
      {"33 parentheses", repeat("(", 33) + "レベル = 1" + repeat(")", 33), kSyntaxError},
      {"NOT and parentheses 32 deep", alternating(16), 0},
      {"NOT and parentheses 34 deep", alternating(17), kSyntaxError},
      {"100000 parentheses", repeat("(", 100000) + "レベル = 1" + repeat(")", 100000), kSyntaxError},
      {"100000 NOTs", repeat("NOT ", 100000) + "レベル = 1", kSyntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of_condition(c.text), c.error) << c.what;

  Connection& db = store_engine().connect(DatabaseName::shared());
  std::string keys = chain("レベル", ",", 64);
  EXPECT_NO_THROW(db.select_ids(Query{&users(), nullptr, parse_sort(users(), keys)}, nullptr));
  // The 65th key is a valid column, so only the number of keys can cause the refusal.
  try {
    parse_sort(users(), keys + ",よみ");
    ADD_FAILURE() << "accepted 65 sort keys";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.number(), kSyntaxError);
  }
}

TEST_F(StatementParserTest, LiteralsOfTheWrongKindAreATypeMismatch) {
  // Quoting decides the kind: a bare Yes is accepted for the same column, a quoted one is text.
  // Two columns compared with each other must match in kind as well.
  for (const char* text : {"レベル = \"1\"", "ユーザー名 = 1", "戻り予定時刻 = 5", "管理者 = \"Yes\"", "ユーザー名 = レベル"})
    EXPECT_EQ(error_of_condition(text), kTypeMismatch) << text;
}

TEST_F(StatementParserTest, ConditionsSelectTheRowsTheySay) {
  Connection& db = store_engine().connect(DatabaseName::shared());
  const TableDef& t = users();
  int name = t.column_index(u8"ユーザー名"), level = t.column_index(u8"レベル");
  for (auto [n, l] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}}) {
    // Both vectors run parallel to the table's columns, with set marking those given a value. Type
    // is left out, which is why the IS NULL case below expects all three rows.
    std::vector<Value> row(t.columns.size());
    std::vector<bool> set(t.columns.size());
    row[name] = text_value(n);
    row[level] = long_value(l);
    set[name] = set[level] = true;
    db.insert_row(t, row, set);
  }
  struct Case { const char* text; size_t rows; };
  // "B" finds the row named b, so text compares without regard to case. AND binds tighter than OR:
  // level 1 gives a, level 3 with name c gives c, hence 2 rows; grouping the OR first would give
  // 1.
  for (const Case& k : {Case{"レベル > 1", 2}, Case{"NOT レベル > 1", 1}, Case{"ユーザー名 = \"B\"", 1},
                        Case{"レベル = 1 OR レベル = 3 AND ユーザー名 = \"c\"", 2}, Case{"タイプ IS NULL", 3}}) {
    EXPECT_EQ(db.select_ids(Query{&t, parse_condition(t, k.text), {}}, nullptr).size(), k.rows) << k.text;
  }
}

TEST_F(StatementParserTest, SortLists) {
  std::vector<SortKey> keys = parse_sort(users(), "レベル DESC, [ユーザー名] asc,よみ");
  // Stops the test here on a wrong count, as the lines below index the keys.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys[0].descending);
  EXPECT_FALSE(keys[1].descending);
  EXPECT_EQ(keys[2].column, users().column_index(u8"よみ"));
  // An empty text is no sort list; queries without an order pass an empty key list instead.
  for (const char* text : {"", "レベル DESC DESC", "レベル,", "レベル; DELETE", "1", "レベル DESC, ", "無い列", "(レベル)"}) {
    try {
      parse_sort(users(), text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const StoreError& e) {
      EXPECT_EQ(e.number(), kSyntaxError) << text;
    }
  }
}

}  // namespace
}  // namespace ziriz::store
