#include "site_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "frame/store_engine.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "frame/site.h"
#include "users/password_scrambler.h"
#include "ziriz.h"

namespace ziriz::testing {

TempFolder::TempFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ziriz-test.XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(made) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void BareSite::SetUp() {
  for (const char* sub : {"data", "data/USER", "data/Board", "Log"})
    ASSERT_TRUE(platform::make_folder(site() + sub));
  platform::set_library_folder(site());
  forget_password_key();  // each site has a key of its own
}

void BareSite::TearDown() { dbClose(); }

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
}

namespace {

int column_of(const store::TableDef& t, const char* column) {
  int i = t.column_index(column);
  if (i < 0) throw std::runtime_error(std::string("no column ") + column);
  return i;
}

}  // namespace

std::vector<store::Value> Stored::values(const char* table, const char* column) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  int c = column_of(t, column);
  store::Connection& db = store_engine().connect(db_);
  std::vector<store::Value> out;
  for (int64_t id : db.select_ids(store::Query{&t, nullptr, {}}, nullptr)) {
    std::vector<store::Value> row;
    if (db.fetch_row(t, id, row)) out.push_back(row[static_cast<std::size_t>(c)]);
  }
  return out;
}

std::vector<std::string> Stored::all(const char* table, const char* column) const {
  std::vector<std::string> out;
  for (const store::Value& v : values(table, column)) {
    if (const auto* n = std::get_if<int64_t>(&v))
      out.push_back(std::to_string(*n));
    else if (const auto* s = std::get_if<std::string>(&v))
      out.push_back(*s);
    else
      out.emplace_back();
  }
  return out;
}

std::string Stored::first(const char* table, const char* column) const {
  std::vector<std::string> v = all(table, column);
  return v.empty() ? "-" : v.front();
}

bool Stored::first_is_null(const char* table, const char* column) const {
  std::vector<store::Value> v = values(table, column);
  return !v.empty() && store::is_null(v.front());
}

std::size_t Stored::count(const char* table) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  return store_engine().connect(db_).select_ids(store::Query{&t, nullptr, {}}, nullptr).size();
}

void Stored::add(const char* table, const std::vector<std::pair<const char*, store::Value>>& values) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  std::vector<store::Value> row(t.columns.size());
  std::vector<bool> set(t.columns.size(), false);
  for (const auto& [column, value] : values) {
    auto i = static_cast<std::size_t>(column_of(t, column));
    row[i] = value;
    set[i] = true;
  }
  store_engine().connect(db_).insert_row(t, row, set);
}

void Stored::set_all(const char* table, const std::vector<std::pair<const char*, store::Value>>& values) const {
  const store::TableDef& t = store::table_def(table, db_.kind());
  store::Connection& db = store_engine().connect(db_);
  std::vector<store::Value> row(t.columns.size());
  std::vector<bool> set(t.columns.size(), false);
  for (const auto& [column, value] : values) {
    auto i = static_cast<std::size_t>(column_of(t, column));
    row[i] = value;
    set[i] = true;
  }
  for (int64_t id : db.select_ids(store::Query{&t, nullptr, {}}, nullptr)) db.update_row(t, id, row, set, nullptr);
}

int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ziriz::testing
