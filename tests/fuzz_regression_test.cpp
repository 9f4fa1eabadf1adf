// The fuzz corpus as a regression suite: every file of fuzz/corpus/<surface>/
// goes through the check that the surface's fuzz target runs (fuzz/checks/),
// here without the fuzzer. An input that once made a target fail stays in its
// corpus, so the fault it found stays fixed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/sqlite/engine.h"
#include "fuzz/checks/api_check.h"
#include "fuzz/checks/families_check.h"
#include "fuzz/checks/collation_check.h"
#include "fuzz/checks/ini_check.h"
#include "fuzz/checks/owner_path_check.h"
#include "fuzz/checks/statement_check.h"
#include "fuzz/checks/text_copy_check.h"
#include "fuzz/checks/reading_check.h"
#include "site_fixture.h"

namespace ziriz::fuzz {
namespace {

namespace fs = std::filesystem;

class FuzzCorpus : public ziriz::testing::Site {
 protected:
  // Runs `check` on every file of the surface's corpus; a failed check or
  // anything thrown is a failure naming the file.
  template <class Check>
  void replay(const std::string& surface, Check check) {
    const fs::path folder = fs::path(ZIRIZ_SOURCE_DIR) / "fuzz" / "corpus" / surface;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_FALSE(files.empty()) << "no inputs in " << folder;
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      try {
        check(input.data(), input.size());
      } catch (const CheckFailure& e) {
        ADD_FAILURE() << file.filename() << ": " << e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << file.filename() << " threw: " << e.what();
      }
    }
  }
};

TEST_F(FuzzCorpus, StatementParser) {
  store::sqlite::SqliteConnection& db = store::sqlite::connection_at(data() + "ziriz.d");
  add_statement_rows(db);
  replay("statement", [&](const uint8_t* d, std::size_t n) { check_statement(db, d, n); });
}

TEST_F(FuzzCorpus, TextCollation) { replay("collation", check_collation); }

TEST_F(FuzzCorpus, OwnerPaths) { replay("owner_path", check_owner_path); }

TEST_F(FuzzCorpus, IniFiles) {
  replay("ini", [&](const uint8_t* d, std::size_t n) { check_ini(site(), d, n); });
}

TEST_F(FuzzCorpus, TextCopy) { replay("text_copy", check_text_copy); }

TEST_F(FuzzCorpus, Readings) { replay("reading", check_reading); }

TEST_F(FuzzCorpus, ExportedCalls) { replay("api", check_api); }

TEST_F(FuzzCorpus, ExportedFamilyCalls) { replay("families", check_families); }

}  // namespace
}  // namespace ziriz::fuzz
