// A site provisioned on a failing disk: provisioning either makes databases
// that are whole, or fails and leaves nothing that a second run does not
// complete. The faults fall on the databases being built, the main files
// included (which only the checkpoint at the end of a build writes).
#include <string>
#include <vector>

#include "fault_vfs.h"
#include "frame/site.h"
#include "platform/files.h"
#include "site_fixture.h"
#include "store/schema.h"
#include "store/sqlite/engine.h"
#include "store/sqlite/integrity.h"

namespace ziriz {
namespace {

namespace fault = testing::fault;

class ProvisionFault : public testing::BareSite {
 protected:
  void SetUp() override {
    fault::install();  // before this test's first connection
    BareSite::SetUp();
  }
  void TearDown() override {
    fault::reset();
    BareSite::TearDown();
  }
  void remove_databases() {
    store::sqlite::close_all_files();
    for (const char* db : {"ziriz.d", "ziriz.u"})
      for (const char* suffix : {"", "-wal", "-shm"}) platform::remove_file(data() + db + suffix);
  }
  void expect_sound(const std::string& when) {
    store::sqlite::close_all_files();
    EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.d", store::DatabaseKind::kShared),
              std::vector<std::string>{}) << when;
    EXPECT_EQ(store::sqlite::check_database_file(data() + "ziriz.u", store::DatabaseKind::kPersonal),
              std::vector<std::string>{}) << when;
  }
};

TEST_F(ProvisionFault, EveryWriteAndSyncOfTheBuildFailingLeavesWholeDatabasesOrARunThatCompletes) {
  struct Case {
    fault::Op op;
    fault::Error error;
  };
  for (const Case& k : {Case{fault::Op::kWrite, fault::Error::kFull}, Case{fault::Op::kWrite, fault::Error::kIoError},
                        Case{fault::Op::kSync, fault::Error::kIoError}}) {
    for (int nth = 1;; ++nth) {
      const std::string when = "op " + std::to_string(static_cast<int>(k.op)) + ", error " +
                               std::to_string(static_cast<int>(k.error)) + ", call " + std::to_string(nth);
      remove_databases();
      std::string failed;
      {
        fault::Injection once(k.op, nth, k.error, ".new");
        failed = provision_site(site());
        if (fault::failures() == 0) break;  // past the last call of the build
      }
      if (failed.empty()) {
        expect_sound(when + ": provisioning answered success");
      } else {
        EXPECT_EQ(provision_site(site()), "") << when << ": a second run after \"" << failed << "\"";
        expect_sound(when + ": after the second run");
      }
      ASSERT_LT(nth, 2000) << "the sweep does not end";
    }
  }
}

}  // namespace
}  // namespace ziriz
