// The strict statement parser on the schedule and task tables of a site's
// SharedDatabase (fuzz/checks/statement_check.h).
#include <algorithm>
#include <cstdint>

#include "store/sqlite/engine.h"
#include "fuzz/checks/statement_check.h"
#include "fuzz/fuzz_target.h"

using namespace ziriz;

namespace {

// Features of the statements' sizes (fuzz::StatementShape), one counter per
// depth, number of comparisons and number of sort keys: libFuzzer reads the
// counters of this section after every run along with its code coverage.
constexpr int kShapeBuckets = 256;
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t shape_counters[3 * kShapeBuckets];

void count_shape(const fuzz::StatementShape& shape) {
  const int values[3] = {shape.depth, shape.comparisons, shape.sort_keys};
  for (int i = 0; i < 3; ++i)
    if (values[i] > 0) shape_counters[i * kShapeBuckets + std::min(values[i], kShapeBuckets - 1)] = 1;
}

const std::string& shared_database() {
  static const std::string path = fuzz::fuzz_site() + "data/ziriz.d";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::add_statement_rows(store::sqlite::connection_at(shared_database()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A connection keeps each statement it prepared until dbClose, as at the
  // end of every request: close them as often, or the runs' thousands of
  // different statements would pile up.
  static int runs = 0;
  if (++runs % 1000 == 0) store::sqlite::close_all_files();
  return fuzz::run_check([&] { count_shape(fuzz::check_statement(store::sqlite::connection_at(shared_database()), data, size)); });
}
