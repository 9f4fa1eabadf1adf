// Folded keys: for every text column that an index of the catalogue holds, the
// SQLite file keeps a hidden column with the column's folded bytes (fold_text),
// and every index that holds such a column has a twin over the folded keys
// (an index of other columns only would have an identical twin: it has none). Byte order of the keys
// is exactly the store's text comparison, so equality, ranges and sorts on
// those columns are ordinary index searches and scans with no collation
// callback. The catalogue does not list the keys: they are the engine's own.
//
// Writers that are not the store (the sqlite3 shell, a test's own connection)
// leave a key empty: a trigger clears the key of a column they change, and the
// store fills empty keys before it searches by them (an index of the rows that
// lack one keeps that test cheap).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/schema.h"

namespace ziriz::store::sqlite {

// The SQLite name of the SQL function that computes a key (registered on the
// store's connections only; the schema never calls it).
inline constexpr const char* kFoldFunction = "ziriz_fold";

// True when column `column` of `table` has a folded key.
bool has_folded_key(const TableDef& table, int column);
// The name of a column's key (UTF-8): the column's name and "~fold".
std::string folded_key_name(const ColumnDef& column);
// What the name of a column's folded key adds to the column's name.
inline constexpr const char* kFoldedKeySuffix = "~fold";
// The columns of `table` with a key, in binding order.
std::vector<int> folded_columns(const TableDef& table);
// True when `index` of `table` has a twin over the keys: it holds a column
// with a key.
bool has_twin(const TableDef& table, const IndexDef& index);

// SQL statements that give `table` its keys, their indexes, the trigger that
// clears a key changed behind the store and the index of rows without a key.
// With `add_columns`, the key columns are added to an existing table first.
std::string folded_key_schema(const TableDef& table, bool add_columns);

// A statement selecting one row of `table` with a text but no key (empty when
// the table has no keys), and one filling every missing key.
std::string missing_key_probe(const TableDef& table);
std::string fill_missing_keys(const TableDef& table);

// SQL that brings a file of an earlier schema version (`from`: its
// user_version) to the current one: for a file of version 1 or without a
// version (no keys), the keys of every table of `kind` that is `present`
// added and filled; for every file, the indexes of earlier versions that the
// catalogue no longer has dropped, twins identical to their index (made
// before version 4) dropped, and every index of the catalogue (with its twin
// over the keys) made where it is missing; the Version row and the
// file's user_version set. Needs the fold function on the connection.
std::string upgrade_schema(DatabaseKind kind, int from, const std::function<bool(const TableDef&)>& present);
// True when `index` of `table` is one that a file of an earlier version
// holds and the upgrade drops (the index or its twin over the keys).
bool is_retired_index(std::string_view table, std::string_view index);
// The same for a file of version 1.
std::string upgrade_to_folded_keys(DatabaseKind kind, const std::function<bool(const TableDef&)>& present);

}  // namespace ziriz::store::sqlite
