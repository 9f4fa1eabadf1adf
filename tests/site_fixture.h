// Test sites: a fresh library folder per test, the C interface called as a
// request program calls it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ziriz::testing {

// Runs SQL on the database file `path` from a connection of its own, as
// another process would: the first column of the first row ("" for no
// value, "-" when there is no row, "?" when the statement fails).
std::string query(const std::string& path, const std::string& sql);

// A new empty folder under the system's temporary folder, removed with its
// content when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }  // ends in '/'

 private:
  std::string path_;
};

// A library folder with the site folders (data/, data/USER, data/Board, Log)
// and no databases; the library is pointed at it. TearDown calls dbClose.
class BareSite : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& site() const { return folder_.path(); }
  std::string data() const { return site() + "data/"; }
  // The ErrorLog's lines (empty when there is none).
  std::vector<std::string> log_lines() const;
  // query() on a database of the data folder (its path relative to data/).
  std::string sql(const std::string& text, const std::string& db = "ziriz.d") const {
    return query(data() + db, text);
  }

 private:
  TempFolder folder_;
};

// A BareSite provisioned as `ziriz-admin init` does.
class Site : public BareSite {
 protected:
  void SetUp() override;
};

// Runs a shell command line; its exit status.
int run_command(const std::string& command_line);

}  // namespace ziriz::testing
