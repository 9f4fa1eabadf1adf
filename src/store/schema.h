// The schema catalogue: every table of both kinds of database, its columns in
// binding order with their kinds, and its indexes. Provisioning creates the
// files from it; cursors bind and check values with it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ziriz::store {

enum class ColumnKind {
  kText,      // Text of at most 255 bytes
  kLongText,  // long text (memo), unbounded
  kLong,      // 32-bit signed integer
  kAutoId,    // the auto-numbered ID: an INTEGER PRIMARY KEY AUTOINCREMENT
  kYesNo,     // 0 or 1
  kDateTime,  // date and time, or no value
};

inline constexpr std::size_t kTextWidth = 255;

struct ColumnDef {
  const char* name;       // UTF-8, as the schema and rendered SQL name it
  const char* sjis_name;  // the same name in Shift-JIS, as caller statements name it
  ColumnKind kind;
};

struct IndexDef {
  const char* name;                    // UTF-8 index name, unique in its database
  std::vector<const char*> columns;    // UTF-8 column names, in key order
  bool unique = false;
};

enum class DatabaseKind { kShared, kPersonal };

struct TableDef {
  const char* name;       // UTF-8
  const char* sjis_name;  // Shift-JIS
  DatabaseKind database;
  std::vector<ColumnDef> columns;  // binding order
  std::vector<IndexDef> indexes;

  // Index of the column named `name` (UTF-8 or Shift-JIS form), or -1.
  int column_index(std::string_view name) const;
};

// Every table of both kinds of database: the shared tables first, then those
// of the personal template, each in its binding order.
const std::vector<TableDef>& catalogue();

// The table named `name` (UTF-8); throws StoreError 3078 when there is none.
// `Version` is in both kinds of database: this form gives the first one in the
// catalogue (the SharedDatabase's); name the kind to choose.
const TableDef& table_def(std::string_view name);
// The table named `name` (UTF-8) of a database of `kind`; throws StoreError 3078
// when that kind of database has none.
const TableDef& table_def(std::string_view name, DatabaseKind kind);

// The schema version written into the Version row of a new database (and, on
// SQLite, its user_version). 2: folded keys of indexed text columns. 3: the
// reading index of the address book holds the ID after the reading, and the
// schedules have an index by owner and start. 4: an index of columns without
// folded keys has no twin (it was the index again). 5: the user name index
// holds the reading after the name, and one owner's tasks have an index by
// due date.
inline constexpr int kSchemaVersion = 5;

}  // namespace ziriz::store

// A column entry from one literal: the UTF-8 name and its Shift-JIS bytes.
#define ZIRIZ_COLUMN(name, kind) ::ziriz::store::ColumnDef{u8##name, name, ::ziriz::store::ColumnKind::kind}
// A table's two names from one literal.
#define ZIRIZ_TABLE_NAMES(name) u8##name, name
