// The request cases in one process, repeated: each iteration is a whole
// request (open, the calls, close) through the library ("lib/CASE") and
// through raw SQLite ("raw/CASE"). Like the request programs, this program
// runs from inside a site folder beside the library it loads
// (bench/run_requests.sh lays that out).
#include <benchmark/benchmark.h>

#include <string>

#include "request_cases.h"

namespace {

void run_case(benchmark::State& state, const req_case* c) {
  req_out out{nullptr, 0};
  for (auto _ : state)
    if (!c->run(&out)) state.SkipWithError("the request failed");
  state.counters["rows"] = static_cast<double>(out.rows);
}

}  // namespace

int main(int argc, char** argv) {
  for (const req_case* c = req_lib_cases; c->name != nullptr; ++c)
    benchmark::RegisterBenchmark((std::string("lib/") + c->name).c_str(), run_case, c)->Unit(benchmark::kMicrosecond);
  for (const req_case* c = req_raw_cases; c->name != nullptr; ++c)
    benchmark::RegisterBenchmark((std::string("raw/") + c->name).c_str(), run_case, c)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
