// The strict parser of the statement language that callers may write: filter
// conditions and sort lists over one table's columns. What it accepts becomes
// a predicate tree with bound values; anything else fails with 3075.
#pragma once

#include <string_view>
#include <vector>

#include "store/predicate.h"
#include "store/schema.h"

namespace ziriz::store {

// A condition: comparisons (= < <= > >= <>) of a column with a literal or
// another column, `column IS [NOT] NULL`, AND, OR, NOT and parentheses.
// Columns are the table's (Shift-JIS names, plain or in [brackets]); literals
// are "texts" (a doubled quote stands for one), #m/d/y[ h:m[:s]]# dates, 32-bit
// integers and Yes/No/True/False. Keywords ignore ASCII case. At most 32
// parentheses and NOTs nest, and at most 500 comparisons make a condition, so
// that the store can run whatever is accepted. Throws StoreError 3075 for
// text it does not accept, 3464 for a literal of the wrong kind for its column.
Predicate parse_condition(const TableDef& table, std::string_view text);

// A sort list: one to 64 column names, each optionally followed by ASC or
// DESC, separated by commas. Throws StoreError 3075 otherwise.
std::vector<SortKey> parse_sort(const TableDef& table, std::string_view text);

}  // namespace ziriz::store
