// SQLite SQL of the store's statements.
#pragma once

#include <string>
#include <vector>

#include "store/predicate.h"

namespace ziriz::store::sqlite {

// The collation's name as registered on every connection.
inline constexpr const char* kTextCollation = "ziriz_text";
// The function of holds_line, registered on every connection.
inline constexpr const char* kHoldsLineFunction = "ziriz_holds_line";

// SQL text of `p` for `table`, with one '?' per value appended to `binds`.
// Text columns compare with the store's comparison (ASCII letters without
// regard to case, double-byte characters exactly): through their folded key
// where they have one, else with the collation.
// `keyed`, when given, tells per column whether it has a folded key (as
// has_folded_key does, without searching the indexes).
void render_predicate(const TableDef& table, const Expr& p, std::string& sql, std::vector<Value>& binds,
                      const std::vector<bool>* keyed = nullptr);

// When `p` is a list of equalities on one column that an index can search
// value by value (what render_predicate writes as an IN list): that column
// and the values as bound (texts folded), each once; false otherwise.
bool equality_values(const TableDef& table, const Expr& p, const std::vector<bool>* keyed, int& column,
                     std::vector<Value>& values);

// The expression that orders `column` as the store's comparison does: its
// folded key, the column under the collation, or the column itself.
std::string sort_expression(const TableDef& table, int column);

}  // namespace ziriz::store::sqlite
