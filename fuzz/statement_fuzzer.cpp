// The strict statement parser on the schedule and task tables of a site's
// SharedDatabase (fuzz/checks/statement_check.h).
#include "frame/store/database.h"
#include "fuzz/checks/statement_check.h"
#include "fuzz/fuzz_target.h"

using namespace ziriz;

namespace {

const std::string& shared_database() {
  static const std::string path = fuzz::fuzz_site() + "data/ziriz.d";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::add_statement_rows(store::Database::at(shared_database()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A connection keeps each statement it prepared until dbClose, as at the
  // end of every request: close them as often, or the runs' thousands of
  // different statements would pile up.
  static int runs = 0;
  if (++runs % 1000 == 0) store::close_all_databases();
  return fuzz::run_check([&] { fuzz::check_statement(store::Database::at(shared_database()), data, size); });
}
