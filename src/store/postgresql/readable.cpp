/*
 * Composes one SQL script as text and leaves running it to the caller; the views are derived from
 * the catalogue, so they must be remade when its tables or columns change.
 */
#include "store/postgresql/readable.h"

#include "store/postgresql/schema.h"

namespace ziriz::store::postgresql {
namespace {

// Converts the whole text in one step; only a text that fails is converted
// character by character, each failure escaped.
constexpr const char* kSjisFunction = R"(
CREATE FUNCTION readable.sjis(b bytea) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  out text := '';
  i integer := 0;
  n integer := length(b);
  c integer;
  piece bytea;
BEGIN
  RETURN convert_from(b, 'SJIS');
EXCEPTION WHEN OTHERS THEN
  WHILE i < n LOOP
    c := get_byte(b, i);
    IF ((c BETWEEN 129 AND 159) OR (c BETWEEN 224 AND 252)) AND i + 1 < n THEN
      piece := substring(b FROM i + 1 FOR 2);
      i := i + 2;
    ELSE
      piece := substring(b FROM i + 1 FOR 1);
      i := i + 1;
    END IF;
    BEGIN
      out := out || convert_from(piece, 'SJIS');
    EXCEPTION WHEN OTHERS THEN
      out := out || '\x' || upper(encode(piece, 'hex'));
    END;
  END LOOP;
  RETURN out;
END
$f$;
)";

}  // namespace

std::string readable_views() {
  // CASCADE also takes objects that others built on these schemas. The function comes before the
  // views because each view with a text needs it to exist.
  std::string sql = std::string("DROP SCHEMA IF EXISTS ") + kReadableOwnersSchema + " CASCADE;\nDROP SCHEMA IF EXISTS " +
                    kReadableSchema + " CASCADE;\nCREATE SCHEMA " + kReadableSchema + ";\nCREATE SCHEMA " +
                    kReadableOwnersSchema + ";\n" + kSjisFunction;
  for (const TableDef& t : catalogue()) {
    const bool personal = t.database == DatabaseKind::kPersonal;
    std::string columns;
    if (personal) columns = "readable.sjis(o.name) AS \"~owner\"";
    // Only catalogue columns are listed, so the fold keys, "~db" and "~row" stay out of the views.
    for (const ColumnDef& c : t.columns) {
      if (!columns.empty()) columns += ", ";
      // Without the alias, PostgreSQL would name each converted column "sjis", and a second one
      // would clash. A null text stays null, the function being STRICT.
      columns += is_text(c.kind) ? "readable.sjis(t." + quoted(c.name) + ") AS " + quoted(c.name) : "t." + quoted(c.name);
    }
    sql += std::string("CREATE VIEW ") + (personal ? kReadableOwnersSchema : kReadableSchema) + "." + quoted(t.name) +
           " AS SELECT " + columns + " FROM " + table_name(t) + " t";
    // An inner join: rows whose key has no ziriz.owner entry are also left out.
    if (personal) sql += " JOIN ziriz.owner o ON o.id = t." + quoted(kDatabaseKey) + " AND o.kind <> 0";
    sql += ";\n";
  }
  return sql;
}

}  // namespace ziriz::store::postgresql
