// SQLite SQL of the store's statements.
#pragma once

#include <string>
#include <vector>

#include "store/predicate.h"

namespace ziriz::store::sqlite {

// The collation's name as registered on every connection.
inline constexpr const char* kTextCollation = "ziriz_text";

// SQL text of `p` for `table`, with one '?' per value appended to `binds`.
// Text columns compare with the store's collation (ASCII letters without
// regard to case, double-byte characters exactly).
void render_predicate(const TableDef& table, const Expr& p, std::string& sql, std::vector<Value>& binds);

}  // namespace ziriz::store::sqlite
