// The cost of a debug line: dbDebugString per stored line (after the first
// attach), a text that stays pending, and dbGetDebugLog per collected line.
// Runs on an area of its own, removed at the end, never the deployment's.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "debug/debug_area.h"
#include "ziriz.h"

namespace {

// Points the process at a fresh area for one benchmark and removes it after.
class OwnArea {
 public:
  OwnArea() {
    ziriz::set_shared_area_name_for_testing("/ziriz-bench-" + std::to_string(std::random_device{}()));
    ziriz::attach_shared_area();
  }
  ~OwnArea() {
    ziriz::detach_shared_area();
    ziriz::remove_shared_area();
  }
};

void BM_DebugStringLine(benchmark::State& state) {
  OwnArea area;
  const char* line = "dbMailOpen: owner taro, folder 3, 42 rows\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(dbDebugString(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugStringLine);

// A line of 255 bytes or more: the longest copy into a slot.
void BM_DebugStringLongLine(benchmark::State& state) {
  OwnArea area;
  const std::string line = std::string(300, 'x') + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(dbDebugString(line.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugStringLongLine);

// A line given in two pieces: the first stays pending, the second ends it.
void BM_DebugStringInPieces(benchmark::State& state) {
  OwnArea area;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dbDebugString("rows read: "));
    benchmark::DoNotOptimize(dbDebugString("42\n"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugStringInPieces);

// Writing and collecting one line.
void BM_DebugLineRoundTrip(benchmark::State& state) {
  OwnArea area;
  char buf[256];
  for (auto _ : state) {
    dbDebugString("dbMailOpen: owner taro, folder 3, 42 rows\n");
    benchmark::DoNotOptimize(dbGetDebugLog(buf, sizeof buf));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugLineRoundTrip);

}  // namespace

BENCHMARK_MAIN();
