// The office database's tables and indexes, from the schema catalogue.
#include "store/postgresql/schema.h"

#include <algorithm>

namespace ziriz::store::postgresql {
namespace {

bool has_auto_id(const TableDef& table) {
  return std::any_of(table.columns.begin(), table.columns.end(),
                     [](const ColumnDef& c) { return c.kind == ColumnKind::kAutoId; });
}

const char* sql_type(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
    case ColumnKind::kLongText: return "bytea";
    case ColumnKind::kLong: return "integer";
    case ColumnKind::kAutoId: return "bigint NOT NULL";
    case ColumnKind::kYesNo: return "smallint";
    case ColumnKind::kDateTime: return "timestamp(0)";
  }
  return "bytea";
}

// What an index holds of column `name`: its folded key for a text. A column
// that may lack a value keeps those rows first, in the listings' order
// (ascending with no value first; read backwards, descending with no value
// last), so that the index serves a listing's ORDER BY and LIMIT without a
// sort of every matching row.
std::string index_column(const TableDef& table, const char* name) {
  int c = table.column_index(name);
  if (c < 0) return quoted(name);
  const ColumnDef& column = table.columns[static_cast<std::size_t>(c)];
  if (column.kind == ColumnKind::kAutoId) return quoted(name);
  return quoted(is_text(column.kind) ? fold_column(column) : std::string(name)) + " NULLS FIRST";
}

// Whether the texts of `line` end a line of `t` starting on a character
// boundary (the store's holds_line): lines end with CR LF, the last one
// may lack its end.
constexpr const char* kHoldsLineFunction = R"(
CREATE FUNCTION ziriz.holds_line(t bytea, line bytea) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  s bytea := t;
  k bytea := line || '\x0d0a'::bytea;
  n integer := length(t);
  m integer := length(line) + 2;
  i integer := 0;
  c integer;
BEGIN
  IF n < 2 OR substring(s FROM n - 1 FOR 2) <> '\x0d0a'::bytea THEN
    s := s || '\x0d0a'::bytea;
    n := n + 2;
  END IF;
  WHILE i + m <= n LOOP
    IF substring(s FROM i + 1 FOR m) = k THEN RETURN true; END IF;
    c := get_byte(s, i);
    IF ((c BETWEEN 129 AND 159) OR (c BETWEEN 224 AND 252)) AND i + 1 < n THEN
      i := i + 2;
    ELSE
      i := i + 1;
    END IF;
  END LOOP;
  RETURN false;
END
$f$;
)";

}  // namespace

std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string table_name(const TableDef& table) {
  return std::string(table.database == DatabaseKind::kShared ? "shared." : "personal.") + quoted(table.name);
}

std::string counter_name(const TableDef& table) {
  return std::string(table.database == DatabaseKind::kShared ? "shared." : "personal.") + table.name;
}

std::string row_column(const TableDef& table) {
  for (const ColumnDef& c : table.columns)
    if (c.kind == ColumnKind::kAutoId) return quoted(c.name);
  return quoted(kRowColumn);
}

bool is_text(ColumnKind kind) { return kind == ColumnKind::kText || kind == ColumnKind::kLongText; }

std::string fold_column(const ColumnDef& column) { return std::string(column.name) + kFoldSuffix; }

std::string column_list(const TableDef& table) {
  std::string list;
  for (const ColumnDef& c : table.columns) {
    if (!list.empty()) list += ", ";
    list += quoted(c.name);
  }
  return list;
}

std::vector<std::string> stored_columns(const TableDef& table) {
  std::vector<std::string> columns;
  if (table.database == DatabaseKind::kPersonal) columns.push_back(quoted(kDatabaseKey));
  for (const ColumnDef& c : table.columns) columns.push_back(quoted(c.name));
  if (!has_auto_id(table)) columns.push_back(quoted(kRowColumn));
  for (const ColumnDef& c : table.columns)
    if (is_text(c.kind)) columns.push_back(quoted(fold_column(c)));
  return columns;
}

std::string column_type(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
    case ColumnKind::kLongText: return "bytea";
    case ColumnKind::kLong: return "int4";
    case ColumnKind::kAutoId: return "int8";
    case ColumnKind::kYesNo: return "int2";
    case ColumnKind::kDateTime: return "timestamp";
  }
  return "bytea";
}

std::vector<std::pair<std::string, std::string>> stored_column_types(const TableDef& table) {
  std::vector<std::pair<std::string, std::string>> columns;
  if (table.database == DatabaseKind::kPersonal) columns.emplace_back(kDatabaseKey, "int4");
  for (const ColumnDef& c : table.columns) columns.emplace_back(c.name, column_type(c.kind));
  if (!has_auto_id(table)) columns.emplace_back(kRowColumn, "int8");
  for (const ColumnDef& c : table.columns)
    if (is_text(c.kind)) columns.emplace_back(fold_column(c), "bytea");
  return columns;
}

std::vector<std::string> index_names(const TableDef& table) {
  std::vector<std::string> names;
  for (const IndexDef& x : table.indexes) names.push_back(x.name);
  return names;
}

std::string owner_data_schema() {
  return "CREATE SCHEMA IF NOT EXISTS ziriz;\n"
         // Each owner's settings text (user.ini), by the folded owner name.
         "CREATE TABLE IF NOT EXISTS ziriz.settings (folded bytea PRIMARY KEY, owner bytea NOT NULL, "
         "text bytea NOT NULL);\n"
         // The record of a rename in progress.
         "CREATE TABLE IF NOT EXISTS ziriz.rename_record (one smallint PRIMARY KEY CHECK (one = 1), "
         "text bytea NOT NULL);\n"
         // The site's locks: a holder and when its hold lapses unless renewed
         // (a process that ends without letting go holds no lock for ever).
         "CREATE TABLE IF NOT EXISTS ziriz.site_lock (name text PRIMARY KEY, holder text NOT NULL, "
         "until timestamptz NOT NULL);\n";
}

std::string office_schema() {
  std::string sql =
      "CREATE SCHEMA IF NOT EXISTS ziriz; CREATE SCHEMA shared; CREATE SCHEMA personal;\n"
      "CREATE TABLE ziriz.office (one smallint PRIMARY KEY CHECK (one = 1), schema_version integer NOT NULL, "
      "made timestamptz NOT NULL DEFAULT now());\n"
      // kind: 0 the template, 1 a user, 2 a board; name as the library
      // spells it, folded as the store compares names.
      "CREATE TABLE ziriz.owner (id integer PRIMARY KEY, kind smallint NOT NULL, name bytea NOT NULL, "
      "folded bytea NOT NULL UNIQUE);\n"
      "CREATE SEQUENCE ziriz.owner_ids MINVALUE 1;\n"
      "CREATE TABLE ziriz.counter (db integer NOT NULL, tbl text NOT NULL, last bigint NOT NULL, "
      "PRIMARY KEY (db, tbl));\n";
  sql += owner_data_schema();
  sql += kHoldsLineFunction;
  for (const TableDef& t : catalogue()) {
    const bool personal = t.database == DatabaseKind::kPersonal;
    const std::string name = table_name(t);
    sql += "CREATE TABLE " + name + " (";
    if (personal) sql += quoted(kDatabaseKey) + " integer NOT NULL, ";
    for (const ColumnDef& c : t.columns) sql += quoted(c.name) + " " + sql_type(c.kind) + ", ";
    if (!has_auto_id(t)) sql += quoted(kRowColumn) + " bigint NOT NULL, ";
    for (const ColumnDef& c : t.columns)
      if (is_text(c.kind)) sql += quoted(fold_column(c)) + " bytea, ";
    sql += "PRIMARY KEY (" + (personal ? quoted(kDatabaseKey) + ", " : std::string()) + row_column(t) + "));\n";
    for (const IndexDef& x : t.indexes) {
      // The database key leads every index, texts are their keys, and the id
      // ends it, as the listings order ties.
      std::vector<std::string> keys;
      if (personal) keys.push_back(quoted(kDatabaseKey));
      for (const char* c : x.columns) keys.push_back(index_column(t, c));
      const std::string id = row_column(t);
      if (!x.unique && std::find(keys.begin(), keys.end(), id) == keys.end()) keys.push_back(id);
      sql += std::string(x.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + quoted(x.name) + " ON " + name + " (";
      for (std::size_t i = 0; i < keys.size(); ++i) sql += (i > 0 ? ", " : "") + keys[i];
      sql += ");\n";
    }
  }
  sql += "INSERT INTO ziriz.office (one, schema_version) VALUES (1, " + std::to_string(kSchemaVersion) + ");\n";
  return sql;
}

}  // namespace ziriz::store::postgresql
