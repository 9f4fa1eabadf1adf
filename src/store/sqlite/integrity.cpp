// The file's storage first (PRAGMA integrity_check), then its schema as
// SQLite reports it (sqlite_schema, table_info, index_list, index_info)
// against the catalogue. Findings are UTF-8: the schema's names are, and so
// are SQLite's messages.
#include "store/sqlite/integrity.h"

#include "store/sqlite/folded_keys.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/files.h"

namespace ziriz::store::sqlite {
namespace {

// Rows of one statement with bound texts: each row as its columns' texts.
using Rows = std::vector<std::vector<std::string>>;

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    // Read-write without create: a WAL file's readers need its shared-memory
    // index, which a read-only open could not make.
    rc_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc_ == SQLITE_OK) sqlite3_busy_timeout(db_, 10000);
  }
  ~ReadOnlyFile() { sqlite3_close_v2(db_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool opened() const { return rc_ == SQLITE_OK; }
  std::string error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }

  // The rows of `sql` with `args` bound in order; false (error() says why)
  // when it cannot run.
  bool query(const char* sql, const std::vector<std::string>& args, Rows& rows) {
    rows.clear();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    for (std::size_t i = 0; i < args.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), static_cast<int>(args[i].size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3* db_ = nullptr;
  int rc_;
};

// The declared type and key of a column of the kind, as the schema builder
// makes it.
struct Declared {
  const char* type;
  bool primary_key;
};

Declared declared(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
    case ColumnKind::kLongText:
    case ColumnKind::kDateTime:
      return {"TEXT", false};
    case ColumnKind::kAutoId:
      return {"INTEGER", true};
    case ColumnKind::kLong:
    case ColumnKind::kYesNo:
      return {"INTEGER", false};
  }
  return {"TEXT", false};
}

const char* kind_name(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText: return "Text";
    case ColumnKind::kLongText: return "long text";
    case ColumnKind::kDateTime: return "Date/Time";
    case ColumnKind::kAutoId: return "auto-numbered ID";
    case ColumnKind::kLong: return "Long";
    case ColumnKind::kYesNo: return "Yes/No";
  }
  return "?";
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The columns of one table against its definition.
void check_columns(ReadOnlyFile& file, const TableDef& table, const std::string& create_sql,
                   std::vector<std::string>& findings) {
  Rows columns;
  if (!file.query("SELECT name, type, pk FROM pragma_table_info(?1)", {table.name}, columns)) {
    findings.push_back(std::string("table ") + table.name + ": cannot read its columns: " + file.error());
    return;
  }
  const std::string prefix = std::string("table ") + table.name + ": ";
  // After the catalogue's columns come the engine's own folded keys, in
  // binding order of the columns they fold.
  std::vector<std::string> keys;
  for (int c : folded_columns(table)) keys.push_back(folded_key_name(table.columns[static_cast<std::size_t>(c)]));
  std::size_t n = std::max(columns.size(), table.columns.size() + keys.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= columns.size()) {
      findings.push_back(prefix + "column " +
                         (i < table.columns.size() ? std::string(table.columns[i].name) : keys[i - table.columns.size()]) +
                         " is missing");
      continue;
    }
    const std::vector<std::string>& found = columns[i];
    if (i >= table.columns.size()) {
      std::size_t k = i - table.columns.size();
      if (k >= keys.size() || found[0] != keys[k]) findings.push_back(prefix + "column " + found[0] + " is not in the catalogue");
      continue;
    }
    const ColumnDef& column = table.columns[i];
    if (found[0] != column.name) {
      findings.push_back(prefix + "column " + std::to_string(i + 1) + " is " + found[0] + " where the catalogue has " +
                         column.name);
      continue;
    }
    Declared want = declared(column.kind);
    bool key = found[2] != "0";
    if (upper(found[1]) != want.type || key != want.primary_key) {
      findings.push_back(prefix + "column " + column.name + " is " + (found[1].empty() ? "untyped" : found[1]) +
                         (key ? " PRIMARY KEY" : "") + ", not a " + kind_name(column.kind) + " column (" + want.type +
                         (want.primary_key ? " PRIMARY KEY" : "") + ")");
    }
    if (column.kind == ColumnKind::kAutoId && upper(create_sql).find("AUTOINCREMENT") == std::string::npos)
      findings.push_back(prefix + "column " + column.name + " is not AUTOINCREMENT: deleted IDs would be reused");
  }
}

// The indexes of one table against its definition.
// `older`: the file is of an earlier schema version that has the keys; its
// first open makes every missing index of the catalogue and drops the
// retired ones, so neither is damage.
void check_indexes(ReadOnlyFile& file, const TableDef& table, bool older, std::vector<std::string>& findings) {
  Rows indexes;
  if (!file.query("SELECT name, \"unique\", origin FROM pragma_index_list(?1)", {table.name}, indexes)) {
    findings.push_back(std::string("table ") + table.name + ": cannot read its indexes: " + file.error());
    return;
  }
  std::map<std::string, bool> present;  // index made by CREATE INDEX -> unique
  for (const auto& row : indexes)
    if (row[2] == "c") present[row[0]] = row[1] != "0";
  const std::string prefix = std::string("table ") + table.name + ": ";
  for (const IndexDef& index : table.indexes) {
    auto it = present.find(index.name);
    if (it == present.end()) {
      if (!older) findings.push_back(prefix + "index " + index.name + " is missing");
      continue;
    }
    std::vector<std::string> want(index.columns.begin(), index.columns.end());
    std::vector<std::string> have;
    Rows keys;
    file.query("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", {index.name}, keys);
    for (const auto& key : keys) have.push_back(key[0]);
    if (have != want)
      findings.push_back(prefix + "index " + index.name + " is on (" + joined(have) + "), not on (" + joined(want) + ")");
    if (it->second != index.unique)
      findings.push_back(prefix + "index " + index.name + (index.unique ? " is not unique" : " is unique"));
    present.erase(it);
  }
  // The engine's own indexes: a twin over the folded keys of every index that
  // holds a keyed column, and
  // the index of rows whose keys are still to be filled.
  if (!folded_columns(table).empty()) {
    std::vector<std::string> own{std::string(table.name) + "~unfolded"};
    for (const IndexDef& index : table.indexes)
      if (has_twin(table, index)) own.push_back(std::string(index.name) + "~fold");
    for (const std::string& name : own)
      if (present.erase(name) == 0 && !older)
        findings.push_back(prefix + "index " + name + " of the folded keys is missing");
  }
  for (const auto& extra : present)
    if (!older || !is_retired_index(table.name, extra.first))
      findings.push_back(prefix + "index " + extra.first + " is not in the catalogue");
}

}  // namespace

std::vector<std::string> check_database_file(const std::string& path, DatabaseKind kind) {
  auto slash = path.rfind('/');
  return check_database_file(platform::SiteFolder(slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1)),
                             path, kind);
}

std::vector<std::string> check_database_file(const platform::SiteFolder& site, const std::string& path,
                                             DatabaseKind kind) {
  std::vector<std::string> findings;
  platform::EntryKind there = site.kind(path);
  if (there == platform::EntryKind::kLink) {
    findings.push_back("a symbolic link stands at " + site.link_found() + ": the library follows no link inside a site");
    return findings;
  }
  if (there != platform::EntryKind::kFile) {
    findings.push_back("the database file is missing");
    return findings;
  }
  ReadOnlyFile file(site.resolved(path));
  if (!file.opened()) {
    findings.push_back("cannot open the database: " + file.error());
    return findings;
  }
  Rows rows;
  if (!file.query("PRAGMA integrity_check", {}, rows)) {
    findings.push_back("the database cannot be read: " + file.error());
    return findings;
  }
  for (const auto& row : rows)
    if (row.at(0) != "ok") findings.push_back("integrity: " + row.at(0));
  if (!findings.empty()) return findings;  // the schema of a damaged file says little

  // A file of version 2 or later that is older than this library's schema:
  // upgraded in place on its first open.
  bool older = false;
  if (file.query("PRAGMA user_version", {}, rows) && !rows.empty()) {
    long long version = std::atoll(rows[0][0].c_str());
    older = version >= 2 && version < kSchemaVersion;
  }
  if (!file.query("SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                  {}, rows)) {
    findings.push_back("the schema cannot be read: " + file.error());
    return findings;
  }
  std::map<std::string, std::string> tables;  // name -> CREATE statement
  for (const auto& row : rows) tables[row[0]] = row[1];
  for (const TableDef& table : catalogue()) {
    if (table.database != kind) continue;
    auto it = tables.find(table.name);
    if (it == tables.end()) {
      findings.push_back(std::string("table ") + table.name + " is missing");
      continue;
    }
    check_columns(file, table, it->second, findings);
    check_indexes(file, table, older, findings);
    tables.erase(it);
  }
  for (const auto& extra : tables) findings.push_back("table " + extra.first + " is not in the catalogue");

  if (file.query("SELECT count(*), max(\"Version\") FROM \"Version\"", {}, rows) && !rows.empty()) {
    if (rows[0][0] == "0") {
      findings.push_back("table Version has no row");
    } else if (std::atoll(rows[0][1].c_str()) > kSchemaVersion) {
      findings.push_back("schema version " + rows[0][1] + " is newer than this library's (" +
                         std::to_string(kSchemaVersion) + ")");
    }
  }
  if (file.query("PRAGMA journal_mode", {}, rows) && !rows.empty() && rows[0][0] != "wal")
    findings.push_back("journal mode is " + rows[0][0] + ", not wal: readers would wait for writers");
  return findings;
}

}  // namespace ziriz::store::sqlite
