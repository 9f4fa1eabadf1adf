// Filters and finds as small expression trees over a table's columns, with
// the caller's values bound, never pasted into a statement.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/date_time.h"
#include "store/value.h"

namespace ziriz::store {

struct TableDef;

enum class CompareOp { kEq, kNe, kLt, kLe, kGt, kGe };

// The operator in SQL, with a space either side (every engine's SQL spells
// the comparisons alike).
inline const char* sql_operator(CompareOp op) {
  switch (op) {
    case CompareOp::kEq: return " = ";
    case CompareOp::kNe: return " <> ";
    case CompareOp::kLt: return " < ";
    case CompareOp::kLe: return " <= ";
    case CompareOp::kGt: return " > ";
    case CompareOp::kGe: return " >= ";
  }
  return " = ";
}

struct Expr;
using Predicate = std::shared_ptr<const Expr>;

struct Expr {
  enum class Kind { kCompare, kCompareColumns, kIsNull, kIsNotNull, kAnd, kOr, kNot, kConstant, kHoldsLine };
  Kind kind = Kind::kConstant;
  int column = -1;        // kCompare, kIsNull, kIsNotNull, kHoldsLine; the left column of kCompareColumns
  int other_column = -1;  // the right column of kCompareColumns
  CompareOp op = CompareOp::kEq;
  Value value;            // kCompare: the bound value (kConstant: 0 or 1; kHoldsLine: the line)
  Predicate left, right;  // kAnd, kOr (both), kNot (left)
};

// Builders. Column numbers are binding positions in the table's definition.
Predicate compare(int column, CompareOp op, Value value);
inline Predicate equals(int column, Value value) { return compare(column, CompareOp::kEq, std::move(value)); }
Predicate compare_columns(int column, CompareOp op, int other_column);
Predicate is_null(int column);
Predicate is_not_null(int column);
Predicate both(Predicate a, Predicate b);    // a AND b; a null operand is dropped
Predicate either(Predicate a, Predicate b);  // a OR b
Predicate negate(Predicate a);               // NOT a
Predicate constant(bool truth);
// True when the text of `column`, read as lines ended by CR LF (the last one
// may lack its end), holds `line` followed by a line end, starting on a
// character boundary: "営業" is in "総務\r\n第一営業\r\n", not in "営業部\r\n".
// A column without value holds nothing.
Predicate holds_line(int column, std::string_view line);
// The rule of holds_line on a text.
bool text_holds_line(std::string_view text, std::string_view line);

// Value builders of the column kinds.
inline Value text_value(std::string_view s) {
  return s.empty() ? Value{} : Value{std::string(s)};
}
inline Value long_value(int64_t n) { return Value{n}; }
inline Value yes_no_value(bool b) { return Value{int64_t{b ? 1 : 0}}; }
inline Value date_value(const DateTime& d) { return Value{d.to_text()}; }

struct SortKey {
  int column;
  bool descending = false;
};

// A statement: the rows of one table that satisfy `filter` (all rows when it is
// null), in `order` (the stored order when empty; ties keep the stored order).
struct Query {
  const TableDef* table = nullptr;
  Predicate filter;
  std::vector<SortKey> order;
};

}  // namespace ziriz::store
