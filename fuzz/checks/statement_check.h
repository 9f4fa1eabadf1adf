// The strict statement parser, over the tables whose callers write conditions
// (schedules) and sort lists (tasks). An input is one statement text, tried as
// a condition and as a sort list on each table:
// - a refusal is a syntax error (3075) or, for a condition, a literal of the
//   wrong kind (3464), and nothing else;
// - an accepted text renders to SQL made of the table's column names, the
//   store's own words and one '?' per bound value: no caller text in it;
// - the store prepares and runs it on a database with rows of every sort,
//   the listing and the unordered match agree, a condition and its NOT never
//   hold for the same row, and parentheses around it change nothing;
// - an accepted sort list keeps every row of the table.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/engine.h"
#include "store/sqlite/sql_render.h"
#include "store/sqlite/folded_keys.h"
#include "store/predicate.h"
#include "store/statement_parser.h"
#include "store/store_error.h"
#include "fuzz/checks/check.h"

namespace ziriz::fuzz {

inline const std::vector<const store::TableDef*>& statement_tables() {
  static const std::vector<const store::TableDef*> tables = {&store::table_def(u8"スケジュール"),
                                                             &store::table_def(u8"タスク")};
  return tables;
}

// Six rows in each statement table: texts in both cases, double-byte and
// half-width kana, a trail byte 0x5C; numbers at the 32-bit ends; dates; and
// a row of missing values. Comparisons then reach the collation and NULLs.
inline void add_statement_rows(store::sqlite::SqliteConnection& db) {
  using store::ColumnKind;
  using store::Value;
  const std::vector<Value> texts = {Value{"abc"}, Value{"ABC"}, Value{"表示"}, Value{"ｱｲｳ"}, Value{"a\x95\x5C"},
                                    Value{}};
  const std::vector<Value> numbers = {Value{int64_t{0}}, Value{int64_t{1}}, Value{int64_t{-5}},
                                      Value{int64_t{2147483647}}, Value{int64_t{-2147483648LL}}, Value{}};
  const std::vector<Value> truths = {Value{int64_t{0}}, Value{int64_t{1}}, Value{int64_t{1}},
                                     Value{int64_t{0}}, Value{int64_t{1}}, Value{}};
  const std::vector<Value> dates = {Value{"2001-08-15 00:00:00"}, Value{"2001-08-15 23:59:00"},
                                    Value{"1999-12-31 12:00:00"}, Value{"2001-08-16 00:00:00"},
                                    Value{"9999-12-31 23:59:59"}, Value{}};
  for (const store::TableDef* table : statement_tables()) {
    const std::size_t n = table->columns.size();
    for (std::size_t row = 0; row < texts.size(); ++row) {
      std::vector<Value> values(n);
      std::vector<bool> set(n, false);
      for (std::size_t c = 0; c < n; ++c) {
        switch (table->columns[c].kind) {
          case ColumnKind::kText:
          case ColumnKind::kLongText: values[c] = texts[(row + c) % texts.size()]; break;
          case ColumnKind::kLong: values[c] = numbers[(row + c) % numbers.size()]; break;
          case ColumnKind::kYesNo: values[c] = truths[(row + c) % truths.size()]; break;
          case ColumnKind::kDateTime: values[c] = dates[(row + c) % dates.size()]; break;
          case ColumnKind::kAutoId: continue;
        }
        set[c] = true;
      }
      db.insert_row(*table, values, set);
    }
  }
}

// How large the accepted statements of one input were: a fuzz target feeds
// these to libFuzzer as features, so that it keeps inputs that are deeper or
// longer than any before. Size alone adds no code coverage, and without this
// it would never grow statements to the store's limits.
struct StatementShape {
  int depth = 0;        // levels of the deepest accepted condition's tree
  int comparisons = 0;  // comparisons and NULL tests of the longest one
  int sort_keys = 0;    // keys of the longest accepted sort list
};

namespace statement_detail {

struct TreeSize {
  int depth = 0;
  int comparisons = 0;
};

inline TreeSize tree_size(const store::Expr& e) {
  TreeSize size;
  for (const store::Predicate& side : {e.left, e.right}) {
    if (!side) continue;
    TreeSize s = tree_size(*side);
    size.depth = std::max(size.depth, s.depth);
    size.comparisons += s.comparisons;
  }
  ++size.depth;
  if (!e.left && !e.right) size.comparisons = 1;
  return size;
}

inline bool refused_as_statement(const store::StoreError& e, bool condition) {
  return e.number() == store::kSyntaxError || (condition && e.number() == store::kTypeMismatch);
}

// The SQL of `p` holds the table's quoted column names, the store's words,
// parentheses, comparison operators, constants and '?' marks (one per value,
// commas between those of a list).
inline void check_rendering(const store::TableDef& table, const std::string& sql, const std::vector<store::Value>& binds,
                     std::string_view text) {
  std::size_t marks = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '"') {
      std::size_t end = sql.find('"', i + 1);
      if (end == std::string::npos) fail_check("unclosed name in SQL of " + escaped(text));
      std::string_view name(sql.data() + i + 1, end - i - 1);
      // A column, or the folded key the engine keeps beside an indexed text.
      bool known = std::any_of(table.columns.begin(), table.columns.end(), [&](const store::ColumnDef& column) {
        return name == column.name || name == store::sqlite::folded_key_name(column);
      });
      if (!known) fail_check("SQL names no column of the table: " + escaped(sql) + " for " + escaped(text));
      i = end;
      continue;
    }
    if (c == '?') ++marks;
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!word && std::string_view("()<>=?, 01").find(c) == std::string_view::npos)
      fail_check("unexpected byte in SQL " + escaped(sql) + " for " + escaped(text));
  }
  if (marks != binds.size()) fail_check("marks and values differ in " + escaped(sql) + " for " + escaped(text));
}

inline std::vector<int64_t> sorted(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The rows of `p` as listed and as matched, which must agree; throws
// CheckFailure when the store refuses an accepted condition.
inline std::vector<int64_t> rows_of(store::sqlite::SqliteConnection& db, const store::TableDef& table, const store::Predicate& p,
                             std::string_view text) {
  try {
    std::vector<store::Value> first;
    std::vector<int64_t> listed = db.select_ids(store::Query{&table, p, {}}, &first);
    std::vector<int64_t> matched = db.matching_ids(table, *p);
    if (sorted(listed) != sorted(matched)) fail_check("listing and match differ for " + escaped(text));
    return sorted(listed);
  } catch (const store::StoreError& e) {
    fail_check("accepted condition " + escaped(text) + " failed in the store: " + std::to_string(e.number()) + " " +
               e.description());
  }
}

inline void check_condition(store::sqlite::SqliteConnection& db, const store::TableDef& table, std::string_view text,
                            StatementShape& shape) {
  store::Predicate p;
  try {
    p = store::parse_condition(table, text);
  } catch (const store::StoreError& e) {
    if (!refused_as_statement(e, true))
      fail_check("condition " + escaped(text) + " refused with " + std::to_string(e.number()));
    return;
  }
  if (!p) fail_check("accepted condition without a predicate: " + escaped(text));
  const TreeSize size = tree_size(*p);
  shape.depth = std::max(shape.depth, size.depth);
  shape.comparisons = std::max(shape.comparisons, size.comparisons);
  std::string sql;
  std::vector<store::Value> binds;
  store::sqlite::render_predicate(table, *p, sql, binds);
  check_rendering(table, sql, binds, text);
  const std::vector<int64_t> rows = rows_of(db, table, p, text);

  const std::string wrapped = "(" + std::string(text) + ")";
  const std::string negated = "NOT (" + std::string(text) + ")";
  store::Predicate same, opposite;
  try {
    same = store::parse_condition(table, wrapped);
    opposite = store::parse_condition(table, negated);
  } catch (const store::StoreError& e) {
    // Only the limit on a statement's size may refuse the one level more.
    if (e.number() != store::kSyntaxError)
      fail_check("parenthesised " + escaped(text) + " refused with " + std::to_string(e.number()));
    return;
  }
  std::string same_sql;
  std::vector<store::Value> same_binds;
  store::sqlite::render_predicate(table, *same, same_sql, same_binds);
  if (same_sql != sql || same_binds != binds) fail_check("parentheses change " + escaped(text));
  const std::vector<int64_t> others = rows_of(db, table, opposite, negated);
  for (int64_t id : rows)
    if (std::binary_search(others.begin(), others.end(), id))
      fail_check("row " + std::to_string(id) + " satisfies " + escaped(text) + " and its NOT");
}

inline void check_sort(store::sqlite::SqliteConnection& db, const store::TableDef& table, std::string_view text,
                       StatementShape& shape) {
  std::vector<store::SortKey> keys;
  try {
    keys = store::parse_sort(table, text);
  } catch (const store::StoreError& e) {
    if (!refused_as_statement(e, false))
      fail_check("sort " + escaped(text) + " refused with " + std::to_string(e.number()));
    return;
  }
  if (keys.empty()) fail_check("accepted sort without keys: " + escaped(text));
  shape.sort_keys = std::max(shape.sort_keys, static_cast<int>(keys.size()));
  for (const store::SortKey& key : keys)
    if (key.column < 0 || static_cast<std::size_t>(key.column) >= table.columns.size())
      fail_check("sort key outside the table: " + escaped(text));
  try {
    std::vector<int64_t> all = db.select_ids(store::Query{&table, nullptr, {}}, nullptr);
    std::vector<int64_t> ordered = db.select_ids(store::Query{&table, nullptr, keys}, nullptr);
    if (sorted(ordered) != all) fail_check("sort " + escaped(text) + " changes the rows");
  } catch (const store::StoreError& e) {
    fail_check("accepted sort " + escaped(text) + " failed in the store: " + std::to_string(e.number()) + " " +
               e.description());
  }
}

}  // namespace statement_detail

// Checks one input against the database `db` (a SharedDatabase holding
// add_statement_rows).
inline StatementShape check_statement(store::sqlite::SqliteConnection& db, const uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  StatementShape shape;
  for (const store::TableDef* table : statement_tables()) {
    statement_detail::check_condition(db, *table, text, shape);
    statement_detail::check_sort(db, *table, text, shape);
  }
  return shape;
}

}  // namespace ziriz::fuzz
