#include "site_fixture.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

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

std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "?";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        out = text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))) : "";
      } else if (rc == SQLITE_DONE) {
        out = "-";
      }
    }
    sqlite3_finalize(st);
  }
  if (out == "?") ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db) << ": " << sql;
  sqlite3_close(db);
  return out;
}

int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ziriz::testing
