// Views of the office database for its administrators: every table with its
// Shift-JIS texts readable by the server's own tools (psql).
#pragma once

#include <string>

namespace ziriz::store::postgresql {

// The schemas of the views: of the SharedDatabase's tables, and of the
// owners' tables (all owners' rows, each led by its owner's name).
inline constexpr const char* kReadableSchema = "readable";
inline constexpr const char* kReadableOwnersSchema = "readable_owners";

// Statements making those schemas anew: the function readable.sjis
// (a text's Shift-JIS bytes as text; a character without a Unicode form, or
// a byte that is no character, as \xHH escapes instead of an error), and one
// view per table of the catalogue, named as the table, with its texts
// through that function and, for an owner's tables, the owner's name first
// ("~owner"; the template's rows are not shown).
std::string readable_views();

}  // namespace ziriz::store::postgresql
