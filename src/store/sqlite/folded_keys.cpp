#include "store/sqlite/folded_keys.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace ziriz::store::sqlite {
namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool is_text_kind(ColumnKind kind) { return kind == ColumnKind::kText || kind == ColumnKind::kLongText; }

// "(key IS NULL AND column IS NOT NULL) OR ...": rows a writer outside the
// store left without a key.
std::string missing_condition(const TableDef& table, const std::vector<int>& keyed) {
  std::string where;
  for (int c : keyed) {
    const ColumnDef& column = table.columns[static_cast<std::size_t>(c)];
    if (!where.empty()) where += " OR ";
    where.append("(\"").append(column.name).append(kFoldedKeySuffix).append("\" IS NULL AND \"");
    where.append(column.name).append("\" IS NOT NULL)");
  }
  return where;
}
std::string missing_condition(const TableDef& table) { return missing_condition(table, folded_columns(table)); }

// The index of the rows that lack a key (quoted).
std::string unfolded_index(const TableDef& table) { return quoted(std::string(table.name) + "~unfolded"); }

}  // namespace

bool has_folded_key(const TableDef& table, int column) {
  const ColumnDef& c = table.columns.at(static_cast<std::size_t>(column));
  if (!is_text_kind(c.kind)) return false;
  return std::any_of(table.indexes.begin(), table.indexes.end(), [&](const IndexDef& x) {
    return std::any_of(x.columns.begin(), x.columns.end(), [&](const char* n) { return std::string_view(n) == c.name; });
  });
}

bool has_twin(const TableDef& table, const IndexDef& index) {
  return std::any_of(index.columns.begin(), index.columns.end(), [&](const char* name) {
    int c = table.column_index(name);
    return c >= 0 && has_folded_key(table, c);
  });
}

std::string folded_key_name(const ColumnDef& column) { return std::string(column.name) + kFoldedKeySuffix; }

std::vector<int> folded_columns(const TableDef& table) {
  std::vector<int> out;
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (has_folded_key(table, static_cast<int>(i))) out.push_back(static_cast<int>(i));
  return out;
}

std::string folded_key_schema(const TableDef& table, bool add_columns) {
  std::vector<int> keyed = folded_columns(table);
  if (keyed.empty()) return {};
  const std::string t = quoted(table.name);
  std::string sql;
  for (int c : keyed) {
    const ColumnDef& column = table.columns[static_cast<std::size_t>(c)];
    const std::string key = quoted(folded_key_name(column));
    if (add_columns) sql += "ALTER TABLE " + t + " ADD COLUMN " + key + " TEXT;\n";
    // A change of the text that leaves the key as it was came from a writer
    // that does not know the keys (the store writes both in one statement and
    // mends the key of a change in letter case only): the key is cleared.
    sql += "CREATE TRIGGER " + quoted(std::string(table.name) + "~" + column.name + "~fold") + " AFTER UPDATE OF " +
           quoted(column.name) + " ON " + t + " WHEN NEW." + key + " IS OLD." + key + " AND NEW." +
           quoted(column.name) + " IS NOT OLD." + quoted(column.name) + " BEGIN UPDATE " + t + " SET " + key +
           " = NULL WHERE rowid = NEW.rowid; END;\n";
  }
  for (const IndexDef& x : table.indexes) {
    if (!has_twin(table, x)) continue;
    sql += "CREATE INDEX " + quoted(std::string(x.name) + "~fold") + " ON " + t + " (";
    for (std::size_t i = 0; i < x.columns.size(); ++i) {
      if (i > 0) sql += ", ";
      int c = table.column_index(x.columns[i]);
      sql += c >= 0 && has_folded_key(table, c) ? quoted(folded_key_name(table.columns[static_cast<std::size_t>(c)]))
                                                : quoted(x.columns[i]);
    }
    sql += ");\n";
  }
  sql += "CREATE INDEX " + unfolded_index(table) + " ON " + t + " (" +
         quoted(table.columns[static_cast<std::size_t>(keyed.front())].name) + ") WHERE " + missing_condition(table) +
         ";\n";
  return sql;
}

std::string missing_key_probe(const TableDef& table) {
  const std::vector<int> keyed = folded_columns(table);
  if (keyed.empty()) return {};
  // Named: SQLite's planner would rather search each key's own index for its
  // empty keys, which a column mostly without values fills with every row.
  return "SELECT 1 FROM " + quoted(table.name) + " INDEXED BY " + unfolded_index(table) + " WHERE " +
         missing_condition(table, keyed) + " LIMIT 1";
}

std::string fill_missing_keys(const TableDef& table) {
  std::string assignments;
  for (int c : folded_columns(table)) {
    const ColumnDef& column = table.columns[static_cast<std::size_t>(c)];
    if (!assignments.empty()) assignments += ", ";
    assignments += quoted(folded_key_name(column)) + " = " + kFoldFunction + "(" + quoted(column.name) + ")";
  }
  return "UPDATE " + quoted(table.name) + " INDEXED BY " + unfolded_index(table) + " SET " + assignments + " WHERE " +
         missing_condition(table);
}

namespace {

// Indexes that files of earlier schema versions hold and the catalogue no
// longer has, by table; each also has its twin over the keys ("~fold").
struct RetiredIndex {
  const char* table;
  const char* name;
};
constexpr RetiredIndex kRetiredIndexes[] = {
    // Version 2: the reading index without the ID, so entries of one reading
    // were sorted for every listing.
    {u8"アドレス帳", u8"idx_アドレス帳_よみ_所有者_公開"},
    // Version 4: the user name index without the reading, so a user found
    // by name was sorted by reading, or every user read in reading order.
    {u8"ユーザー情報", u8"idx_ユーザー情報_ユーザー名"},
};

// "CREATE INDEX IF NOT EXISTS" of index `x` of `table`, over the keys when
// `folded` (the twin).
std::string create_if_missing(const TableDef& table, const IndexDef& x, bool folded) {
  std::string sql = "CREATE INDEX IF NOT EXISTS " + quoted(std::string(x.name) + (folded ? "~fold" : "")) + " ON " +
                    quoted(table.name) + " (";
  for (std::size_t i = 0; i < x.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    int c = table.column_index(x.columns[i]);
    sql += folded && c >= 0 && has_folded_key(table, c)
               ? quoted(folded_key_name(table.columns[static_cast<std::size_t>(c)]))
               : quoted(x.columns[i]);
  }
  return sql + ");\n";
}

}  // namespace

std::string upgrade_schema(DatabaseKind kind, int from, const std::function<bool(const TableDef&)>& present) {
  std::string sql;
  for (const TableDef& t : catalogue()) {
    if (t.database != kind || !present(t)) continue;
    if (from < 2 && !folded_columns(t).empty()) {
      sql += folded_key_schema(t, true);
      sql += fill_missing_keys(t) + ";\n";
    }
    for (const RetiredIndex& r : kRetiredIndexes) {
      if (std::string_view(r.table) != t.name) continue;
      sql += "DROP INDEX IF EXISTS " + quoted(r.name) + ";\n";
      sql += "DROP INDEX IF EXISTS " + quoted(std::string(r.name) + "~fold") + ";\n";
    }
    for (const IndexDef& x : t.indexes) {
      sql += create_if_missing(t, x, false);
      if (has_twin(t, x))
        sql += create_if_missing(t, x, true);
      else
        sql += "DROP INDEX IF EXISTS " + quoted(std::string(x.name) + "~fold") + ";\n";
    }
  }
  const TableDef& version = table_def("Version", kind);
  if (present(version))
    sql += "UPDATE \"Version\" SET " + quoted(version.columns.at(0).name) + " = " + std::to_string(kSchemaVersion) +
         " WHERE rowid = (SELECT min(rowid) FROM \"Version\");\n";
  sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";\n";
  return sql;
}

bool is_retired_index(std::string_view table, std::string_view index) {
  for (const TableDef& t : catalogue())
    if (t.name == table)
      for (const IndexDef& x : t.indexes)
        if (!has_twin(t, x) && index == std::string(x.name) + "~fold") return true;
  return std::any_of(std::begin(kRetiredIndexes), std::end(kRetiredIndexes), [&](const RetiredIndex& r) {
    return table == r.table && (index == r.name || index == std::string(r.name) + "~fold");
  });
}

std::string upgrade_to_folded_keys(DatabaseKind kind, const std::function<bool(const TableDef&)>& present) {
  return upgrade_schema(kind, 1, present);
}

}  // namespace ziriz::store::sqlite
