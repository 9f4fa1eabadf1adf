// Writer processes on the library's current site (write_ops.h), forked at
// construction, each reporting its calls through a pipe of its own that the
// parent drains while it waits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "crash/write_ops.h"

namespace ziriz::load {

class LoadRun {
 public:
  // Starts `writers` processes; writer w runs the ops of mix(w) with seed
  // `seed` + w, at most max_calls(w) calls (-1: until finish()); writer 0
  // reports its figures after `warm_up` calls and at the end.
  LoadRun(int writers, unsigned seed, const std::function<std::vector<int>(int)>& mix,
          const std::function<long(int)>& max_calls, long warm_up);
  ~LoadRun();
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  // Collects reports for this many microseconds.
  void sleep_for(long microseconds);
  void kill_writer(int writer);
  // Collects reports until the writer has ended.
  void wait_for(int writer);
  // Tells every writer to stop after its current call, waits for all of them
  // and returns every report. `exits` receives how many ended other than with
  // status 0 (a killed one included).
  Journal finish(int* exits = nullptr);

 private:
  // Reads what the pipes hold, waiting up to `timeout_ms`; false when every
  // pipe has reached its end.
  bool drain(int timeout_ms);

  std::vector<pid_t> pids_;
  std::vector<int> reports_;         // read ends, -1 once at their end
  std::vector<std::string> pending_; // bytes of incomplete records
  int stop_ = -1;                    // write end of the stop pipe
  Journal journal_;
};

}  // namespace ziriz::load
