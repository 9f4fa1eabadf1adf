// Test sites: a fresh library folder per test, the C interface called as a
// request program calls it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ziriz::testing {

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
