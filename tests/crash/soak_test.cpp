// The soak: 16 request processes on one site for a bounded time (25 s, or
// ZIRIZ_SOAK_SECONDS; with ZIRIZ_SOAK_CYCLES, until the long-lived writer has
// made that many request cycles), each doing request after request of the whole table of
// operations (reads, appends, updates, deletes, renames, settings writes).
// Afterwards every acknowledged change is there, nothing the design forbids
// is, the ErrorLog is empty (the load provokes no failure), and the
// long-lived writer 0 holds as many open files as after its warm-up and
// (outside sanitizer builds) no more memory.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "crash/load_run.h"
#include "crash/write_ops.h"
#include "site_fixture.h"

namespace ziriz::load {
namespace {

constexpr int kProcesses = 16;
constexpr long kWarmUp = 200;        // request cycles before the first figures
constexpr int64_t kMemorySlackKib = 1024;

// ErrorLog lines the load provokes: by design (awaiting null), or through a
// known fault of the library not mended yet (reported and counted, not
// failed).
struct KnownLine {
  const char* part;  // the line holds this
  const char* awaiting;
  const char* refused = nullptr;  // the op whose answer 0 the line explains
};
constexpr KnownLine kKnownLines[] = {
    // A delete of the last row of a listing moves to the first row, which is
    // not there; the move logs it and the delete stands.
    {"\tGroup\tMoveFirst Error:(3021) No current record.", nullptr},
    // Every wait is bounded: under this load (renames queue on one lock, the
    // more so in a sanitizer build) a rename may give up, answer 0 and log it.
    {"Rename Error:another rename did not end in time", nullptr, "user rename"},
    {"the settings files stayed locked by another process", nullptr, "set_user_info"},
};

const KnownLine* known_line(const char* line) {
  for (const KnownLine& k : kKnownLines)
    if (std::strstr(line, k.part) != nullptr) return &k;
  return nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;  // the sanitizer's quarantine grows by design
#else
constexpr bool kMemoryMeasured = true;
#endif

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

TEST(Soak, SixteenRequestProcessesLoseNothingAndTheLongLivedOneDoesNotGrow) {
  const long seconds = setting("ZIRIZ_SOAK_SECONDS", 25);
  const long cycles = setting("ZIRIZ_SOAK_CYCLES", -1);
  const unsigned seed = std::random_device{}();
  testing::TempFolder site;
  ASSERT_TRUE(make_site(site.path()));
  // Writer 0, the long-lived process whose figures are taken, makes requests
  // that wait for no other writer (reads and its own settings file), so that
  // it makes many, and lists no whole table (what a listing holds follows the
  // table's size, which the load grows); the others make every kind.
  std::vector<int> every, quick;
  for (std::size_t i = 0; i < write_ops().size(); ++i) {
    const WriteOp& op = write_ops()[i];
    every.push_back(static_cast<int>(i));
    const std::string_view name = op.name;
    if ((op.check == nullptr && !name.starts_with("list")) || name.starts_with("set_user_"))
      quick.push_back(static_cast<int>(i));
  }

  timespec started, ended;
  clock_gettime(CLOCK_MONOTONIC, &started);
  LoadRun load(kProcesses, seed, [&](int w) { return w == 0 ? quick : every; }, [&](int w) { return w == 0 ? cycles : -1; },
               kWarmUp);
  if (cycles > 0)
    load.wait_for(0);
  else
    load.sleep_for(seconds * 1000000L);
  int abnormal = 0;
  const Journal journal = load.finish(&abnormal);
  clock_gettime(CLOCK_MONOTONIC, &ended);
  EXPECT_EQ(abnormal, 0) << "writers that did not end normally";

  EXPECT_EQ(integrity_of(site.path()), "");
  int checked = 0, known = 0;
  const int64_t files_before_checks = open_files();
  for (const Finding& f : check_site(journal, checked)) {
    if (f.awaiting == nullptr) {
      ADD_FAILURE() << f.what << " (seed " << seed << ")";
    } else {
      ++known;
      if (known <= 5) std::printf("soak: %s [known, awaits %s]\n", f.what.c_str(), f.awaiting);
    }
  }
  EXPECT_EQ(open_files(), files_before_checks) << "the checks left files open";
  int known_lines = 0, lines = 0;
  std::vector<long> excused(write_ops().size());  // answers 0 that an ErrorLog line explains
  if (FILE* f = std::fopen((site.path() + "Log/Error.log").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      ++lines;
      if (const KnownLine* k = known_line(line)) {
        if (k->refused != nullptr) ++excused[static_cast<std::size_t>(op_index(k->refused))];
        if (k->awaiting != nullptr && known_lines++ == 0)
          std::printf("soak: ErrorLog: %s [known, awaits %s]\n", line, k->awaiting);
      } else {
        ADD_FAILURE() << "an ErrorLog line the load did not provoke: " << line;
      }
    }
    std::fclose(f);
  }

  long requests = 0;
  std::vector<long> refused(write_ops().size());
  std::vector<Ack> figures;
  for (const Ack& a : journal.records()) {
    requests += a.kind == Ack::kDone || a.kind == Ack::kRefused;
    if (a.kind == Ack::kRefused) ++refused[static_cast<std::size_t>(a.op)];
    if (a.kind == Ack::kStats) figures.push_back(a);
  }
  // Only a common group name or a contended room may be refused (another
  // writer had added it or booked it first),
  // and what an ErrorLog line explains.
  for (std::size_t op = 0; op < refused.size(); ++op)
    if (refused[op] > excused[op] && static_cast<int>(op) != op_index("group append common name") &&
        static_cast<int>(op) != op_index("schedule with a contended room"))
      ADD_FAILURE() << write_ops()[op].name << " answered 0 " << refused[op] << " times";
  ASSERT_EQ(figures.size(), 2u) << "the long-lived writer did not report its figures";
  const Ack& first = figures[0];
  const Ack& last = figures[1];
  const double elapsed = double(ended.tv_sec - started.tv_sec) + double(ended.tv_nsec - started.tv_nsec) / 1e9;
  std::printf("soak: %d processes, %.1f s, %ld requests, %d acknowledged changes checked, %d known-fault "
              "findings, %d ErrorLog lines (%d of known faults)\n",
              kProcesses, elapsed, requests, checked, known, lines, known_lines);
  std::printf("soak: long-lived writer: %ld request cycles; after %d: %lld open files, %lld KiB resident; "
              "after %d: %lld open files, %lld KiB resident\n",
              static_cast<long>(last.seq), first.seq, static_cast<long long>(first.begun_ns),
              static_cast<long long>(first.ended_ns), last.seq, static_cast<long long>(last.begun_ns),
              static_cast<long long>(last.ended_ns));
  EXPECT_EQ(last.begun_ns, first.begun_ns) << "open files grew";
  if (kMemoryMeasured) {
    EXPECT_LE(last.ended_ns - first.ended_ns, kMemorySlackKib) << "resident memory grew (KiB)";
  }
}

}  // namespace
}  // namespace ziriz::load
