/*
 * Builds a throw-away site for a test, and reads and changes its rows through the store engine.
 * BareSite::SetUp makes the folders, writes the Store lines when the engine is not the default and
 * points the library at the site; Site::SetUp then provisions it and sees that it has a password
 * key. Stored first selects the IDs of the matching rows and then fetches, updates or deletes them
 * one by one. The name of the server engine's database is state of the whole process: making the
 * connection lines sets it, and TearDown drops that database and clears it.
 */
#include "site_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "frame/site.h"
#include "store/postgresql/module.h"
#include "users/password_scrambler.h"
#include "ziriz.h"

namespace ziriz::testing {

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X in place, so it needs this writable buffer and not a constant.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ziriz-test.XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(made) + "/";
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failure here instead of throwing, which a destructor
  // must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string test_store() {
  const char* chosen = std::getenv("ZIRIZ_TEST_STORE");
  return chosen != nullptr && *chosen != '\0' ? chosen : "sqlite";
}

namespace {

// The server engine's sites each get an empty database of the throw-away
// server that ZIRIZ_TEST_PG_DIR names (scripts/pg_server.sh start DIR).
#ifdef ZIRIZ_SOURCE_DIR
std::string pg_script() { return std::string(ZIRIZ_SOURCE_DIR) + "/scripts/pg_server.sh"; }
#else
std::string pg_script() { return "scripts/pg_server.sh"; }
#endif

// The string is never freed, so it stays valid while other static objects are destroyed. It holds
// one name: a second database made before a drop replaces the first.
std::string& test_database() {
  static auto* name = new std::string;
  return *name;
}

// The site description's lines for the server engine: a new database.
std::string server_store_lines() {
  const char* dir = std::getenv("ZIRIZ_TEST_PG_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  // libpq looks up passwords in the file this variable names. It is set for the whole process,
  // replacing an earlier value, and the commands started below inherit it.
  setenv("PGPASSFILE", (std::string(dir) + "/pgpass").c_str(), 1);
#ifdef ZIRIZ_POSTGRESQL_MODULE
  store::set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
#endif
  std::string command = "'" + pg_script() + "' newdb '" + dir + "'";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return {};
  char line[512] = {};
  // Only the first line of the output counts. A script that prints nothing leaves an empty string,
  // which the search for dbname= below turns into an empty result.
  std::string connection = fgets(line, sizeof line, out) != nullptr ? line : "";
  pclose(out);
  while (!connection.empty() && (connection.back() == '\n' || connection.back() == '\r')) connection.pop_back();
  std::size_t at = connection.find("dbname=");
  if (at == std::string::npos) return {};
  // With "host=h dbname=t1 user=u", at is 7, the name starts at 14 and the space is at 16, so the
  // length is 16 - 7 - 7 = 2 and the name "t1". When dbname= comes last, find gives npos, the
  // length is huge and substr stops at the end of the text.
  test_database() = connection.substr(at + 7, connection.find(' ', at) - at - 7);
  return "StoreConnection=" + connection + "\n";
}

}  // namespace

// An engine that is neither of the two known here gets its Store line alone. For postgresql
// without a database even that line is dropped, so that BareSite::SetUp can tell from the empty
// text that no server is there.
std::string test_store_lines() {
  if (test_store() == "sqlite") return {};
  std::string lines = "Store=" + test_store() + "\n";
  if (test_store() != "postgresql") return lines;
  std::string connection = server_store_lines();
  return connection.empty() ? std::string() : lines + connection;
}

void drop_test_database() {
  const char* dir = std::getenv("ZIRIZ_TEST_PG_DIR");
  if (test_database().empty() || dir == nullptr) return;
  // The exit status is ignored and the name is cleared either way, so a failed drop neither fails
  // the test nor is tried again.
  run_command("'" + pg_script() + "' dropdb '" + dir + "' " + test_database() + " >/dev/null 2>&1");
  test_database().clear();
}

void BareSite::SetUp() {
  for (const char* sub : {"data", "data/USER", "data/Board", "Log"})
    ASSERT_TRUE(platform::make_folder(site() + sub));
  // A site of the default engine has no Store line, as ziriz-admin init
  // makes it.
  if (test_store() != "sqlite") {
    std::string lines = test_store_lines();
    ASSERT_FALSE(lines.empty()) << "ZIRIZ_TEST_STORE=postgresql needs ZIRIZ_TEST_PG_DIR, a folder where "
                                   "scripts/pg_server.sh started a server";
    ASSERT_TRUE(platform::replace_file(site() + "ziriz.conf", lines, 0600));
  }
  // The description is already in place when the library is pointed at the site.
  platform::set_library_folder(site());
  forget_password_key();  // each site has a key of its own
}

void BareSite::TearDown() {
  // The session ends before the database under it is dropped.
  dbClose();
  drop_test_database();
}

std::vector<std::string> BareSite::log_lines() const {
  std::vector<std::string> lines;
  auto text = platform::read_file(site() + "Log/Error.log");
  if (!text) return lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Site::SetUp() {
  BareSite::SetUp();
  ASSERT_EQ(provision_site(site()), "");
  // Provisioning keeps a ziriz.conf that is there: the key joins the Store line.
  std::string conf = platform::read_file(site() + "ziriz.conf").value_or("");
  // A key already in the file is kept. Appending relies on the text ending in a newline, as the
  // lines from test_store_lines() do.
  if (conf.find("PasswordScrambleKey=") == std::string::npos)
    ASSERT_TRUE(platform::replace_file(site() + "ziriz.conf", conf + "PasswordScrambleKey=0123456789abcdefghij\n", 0600));
}

namespace {

// Throws for an unknown column, because callers cast the result to an unsigned index and a
// negative one would land far outside the row.
int column_of(const store::TableDef& t, const char* column) {
  int i = t.column_index(column);
  if (i < 0) throw std::runtime_error(std::string("no column ") + column);
  return i;
}

}  // namespace

Stored Stored::apart(store::DatabaseName db) {
  Stored view(db);
  view.apart_ = store_engine().connect_apart(db);
  return view;
}

// Without a connection of its own, the view asks the engine on each call and keeps no reference
// between calls.
store::Connection& Stored::connection() const { return apart_ ? *apart_ : store_engine().connect(db_); }

// The filter starts empty and each term narrows it, so no terms select every row. A term without a
// value becomes a null test, for which only kEq and kNe have a meaning.
std::vector<int64_t> Stored::ids(const store::TableDef& t, const Where& where) const {
  store::Predicate filter;
  for (const Term& term : where) {
    int c = column_of(t, term.column);
    store::Predicate p;
    if (!store::is_null(term.value))
      p = store::compare(c, term.op, term.value);
    else if (term.op == store::CompareOp::kEq)
      p = store::is_null(c);
    else if (term.op == store::CompareOp::kNe)
      p = store::is_not_null(c);
    else
      throw std::runtime_error(std::string("no order against no value for ") + term.column);
    filter = store::both(filter, p);
  }
  return connection().select_ids(store::Query{&t, filter, {}}, nullptr);
}

std::vector<store::Value> Stored::values(const char* table, const char* column, const Where& where) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  auto c = static_cast<std::size_t>(column_of(t, column));
  store::Connection& db = connection();
  std::vector<store::Value> out;
  for (int64_t id : ids(t, where)) {
    std::vector<store::Value> row;
    // A row that can no longer be fetched after its ID was selected is left out, so the result can
    // be shorter than the list of IDs.
    if (db.fetch_row(t, id, row)) out.push_back(row[c]);
  }
  return out;
}

std::vector<std::string> Stored::all(const char* table, const char* column, const Where& where) const {
  std::vector<std::string> out;
  for (const store::Value& v : values(table, column, where)) {
    // Whatever is neither a number nor a text becomes "", which looks the same as a stored empty
    // text; get() tells no value from an empty text.
    if (const auto* n = std::get_if<int64_t>(&v))
      out.push_back(std::to_string(*n));
    else if (const auto* s = std::get_if<std::string>(&v))
      out.push_back(*s);
    else
      out.emplace_back();
  }
  return out;
}

std::string Stored::first(const char* table, const char* column, const Where& where) const {
  std::vector<std::string> v = all(table, column, where);
  return v.empty() ? "-" : v.front();
}

std::optional<std::string> Stored::get(const char* table, const char* column, const Where& where) const {
  std::vector<store::Value> v = values(table, column, where);
  if (v.empty()) throw std::runtime_error(std::string("no row of ") + table + " meets the condition");
  if (store::is_null(v.front())) return std::nullopt;
  if (const auto* n = std::get_if<int64_t>(&v.front())) return std::to_string(*n);
  // A value of any other type makes std::get throw.
  return std::get<std::string>(v.front());
}

bool Stored::first_is_null(const char* table, const char* column) const {
  std::vector<store::Value> v = values(table, column, {});
  // An empty table gives false, as it has no first row.
  return !v.empty() && store::is_null(v.front());
}

std::size_t Stored::count(const char* table, const Where& where) const {
  return ids(store::table_def(table, db_.kind()), where).size();
}

namespace {

// A whole row of `t` with `values` in their columns, and which columns they are.
std::pair<std::vector<store::Value>, std::vector<bool>> row_of(const store::TableDef& t, const Stored::Values& values) {
  // The row is as wide as the table, and the flags tell a column given with no value from one not
  // given. Setting only the second of three columns gives the flags false, true, false. A column
  // given twice keeps its last value.
  std::vector<store::Value> row(t.columns.size());
  std::vector<bool> set(t.columns.size(), false);
  for (const auto& [column, value] : values) {
    auto i = static_cast<std::size_t>(column_of(t, column));
    row[i] = value;
    set[i] = true;
  }
  return {std::move(row), std::move(set)};
}

}  // namespace

void Stored::add(const char* table, const Values& values) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  auto [row, set] = row_of(t, values);
  connection().insert_row(t, row, set);
}

void Stored::set_all(const char* table, const Values& values) const { set(table, {}, values); }

std::size_t Stored::set(const char* table, const Where& where, const Values& values) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  store::Connection& db = connection();
  auto [row, set] = row_of(t, values);
  // The columns to set are resolved before the unit opens. An exception in the loop leaves before
  // the commit.
  store::Connection::Unit unit(db);
  std::size_t changed = 0;
  // The IDs are all selected before the first update, so a change to a column that the condition
  // tests does not alter which rows are visited: setting a to 2 where a is 1 still reaches every
  // row that held 1.
  for (int64_t id : ids(t, where))
    if (db.update_row(t, id, row, set, nullptr) == store::Connection::UpdateResult::kUpdated) ++changed;
  unit.commit();
  return changed;
}

std::size_t Stored::remove(const char* table, const Where& where) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  store::Connection& db = connection();
  store::Connection::Unit unit(db);
  std::size_t deleted = 0;
  // Only rows that delete_row reports as deleted are counted.
  for (int64_t id : ids(t, where))
    if (db.delete_row(t, id)) ++deleted;
  unit.commit();
  return deleted;
}

bool exists(const store::DatabaseName& name) { return store_engine().exists(name); }

std::vector<std::string> check_database(const std::string& data, const store::DatabaseName& name) {
  // The site folder is the parent of data, which must end in '/'. For "/tmp/s/data/", 12
  // characters long, the search starts at 10, passes over the last slash, finds the one at 6 and
  // keeps "/tmp/s/".
  std::string dir = data.substr(0, data.rfind('/', data.size() - 2) + 1);
  std::unique_ptr<store::Maintenance> maintenance = make_store_maintenance(data, read_site_description(dir));
  // Given as a finding, so that a test expecting an empty list fails instead of passing unchecked.
  if (!maintenance) return {"the site names no engine this library can make"};
  return maintenance->check(name);
}

std::string where(const std::string& data, const store::DatabaseName& name) {
  std::string dir = data.substr(0, data.rfind('/', data.size() - 2) + 1);
  std::unique_ptr<store::Maintenance> maintenance = make_store_maintenance(data, read_site_description(dir));
  return maintenance ? maintenance->where(name) : std::string();
}

int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  // A shell that did not exit normally, for example one ended by a signal, gives -1, which no exit
  // status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ziriz::testing
