// The crash campaign: writers on one site, one of them killed (SIGKILL) at a
// random moment; every database must be intact and hold every change the
// library had acknowledged, and nothing the design forbids. Seeded: the seed
// is printed, ZIRIZ_CRASH_SEED repeats a campaign, ZIRIZ_CRASH_RUNS sets its
// length (100).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "crash/load_run.h"
#include "crash/write_ops.h"
#include "site_fixture.h"

namespace ziriz::load {
namespace {

constexpr int kWriters = 4;

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// Every op of the table, writes and reads alike.
std::vector<int> every_op() {
  std::vector<int> mix;
  for (std::size_t i = 0; i < write_ops().size(); ++i) mix.push_back(static_cast<int>(i));
  return mix;
}

TEST(CrashCampaign, AKilledWriterLosesNoAcknowledgedChangeAndBreaksNoDatabase) {
  const unsigned seed = static_cast<unsigned>(setting("ZIRIZ_CRASH_SEED", std::random_device{}()));
  const long runs = setting("ZIRIZ_CRASH_RUNS", 100);
  std::printf("crash campaign: seed %u (ZIRIZ_CRASH_SEED=%u repeats it), %ld runs\n", seed, seed, runs);
  int intact = 0, only_known = 0, checked_in_all = 0, awaiting_in_all = 0;
  for (long run = 0; run < runs; ++run) {
    const unsigned run_seed = seed + static_cast<unsigned>(run);
    std::mt19937 random(run_seed);
    testing::TempFolder site;
    ASSERT_TRUE(make_site(site.path()));
    const int victim = static_cast<int>(random() % kWriters);
    const long kill_after = 2000 + static_cast<long>(random() % 150000);  // microseconds
    LoadRun load(kWriters, run_seed, [](int) { return every_op(); }, [](int) { return -1L; }, 0);
    load.sleep_for(kill_after);
    load.kill_writer(victim);
    const Journal journal = load.finish();

    const std::string damaged = integrity_of(site.path());
    int checked = 0;
    const std::vector<Finding> findings = check_site(journal, checked);
    checked_in_all += checked;
    bool failed = !damaged.empty(), known = false;
    EXPECT_EQ(damaged, "") << "run " << run << " (seed " << run_seed << ")";
    for (const Finding& f : findings) {
      if (f.awaiting != nullptr) {
        ++awaiting_in_all;
        known = true;
        std::printf("run %ld (seed %u): %s [known, awaits %s]\n", run, run_seed, f.what.c_str(), f.awaiting);
      } else {
        failed = true;
        ADD_FAILURE() << "run " << run << " (seed " << run_seed << ", writer " << victim << " killed after "
                      << kill_after << " us): " << f.what;
      }
    }
    intact += !failed && !known;
    only_known += !failed && known;
  }
  std::printf("crash campaign: %d/%ld runs intact, %d more with known faults only (%d findings), %d acknowledged "
              "changes checked\n",
              intact, runs, only_known, awaiting_in_all, checked_in_all);
}

}  // namespace
}  // namespace ziriz::load
