// The office database's layout on PostgreSQL, from the schema catalogue:
// the schema "shared" holds the SharedDatabase's tables, "personal" every
// PersonalDatabase's tables once, each row led by its database key (the
// owner's id in the registry; 0 is the template), and "ziriz" the engine's
// own tables: the office row, the owner registry and the ID counters.
#pragma once

#include <string>
#include <vector>

#include "store/schema.h"

namespace ziriz::store::postgresql {

// The column of a personal table that holds the database key.
inline constexpr const char* kDatabaseKey = "~db";
// The row id of a table without an auto-numbered column.
inline constexpr const char* kRowColumn = "~row";
// What a folded key's name adds to its column's name.
inline constexpr const char* kFoldSuffix = "~fold";
// The database key of the template.
inline constexpr int kTemplateKey = 0;

std::string quoted(const std::string& name);
// "shared"."T" or "personal"."T".
std::string table_name(const TableDef& table);
// The counter name of a table: its schema and name.
std::string counter_name(const TableDef& table);
// The quoted row id column of the table.
std::string row_column(const TableDef& table);
// True for the column kinds that hold Shift-JIS texts (each with a key).
bool is_text(ColumnKind kind);
std::string fold_column(const ColumnDef& column);
// The quoted columns in binding order, comma separated.
std::string column_list(const TableDef& table);
// The quoted stored columns (database key, catalogue columns, row column,
// keys), comma separated, as a copy of rows between databases lists them;
// the database key first.
std::vector<std::string> stored_columns(const TableDef& table);

// The PostgreSQL type (udt name) of a column of `kind`.
std::string column_type(ColumnKind kind);
// The stored columns of the table with their PostgreSQL types (udt names),
// in the order the office schema makes them.
std::vector<std::pair<std::string, std::string>> stored_column_types(const TableDef& table);
// The names of the table's indexes as the office schema makes them.
std::vector<std::string> index_names(const TableDef& table);

// Statements making the tables of the owners' data unless they exist (a
// site keeps settings before its databases are made).
std::string owner_data_schema();

// Statements making every table, index and function of an empty office.
std::string office_schema();

}  // namespace ziriz::store::postgresql
