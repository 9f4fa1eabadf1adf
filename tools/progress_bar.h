// A progress bar on standard error, drawn only when standard error is a
// terminal, so that logs and pipes get none.
#pragma once

#include <cstdint>

namespace ziriz::admin {

class ProgressBar {
 public:
  // A bar for `total` units of work (bytes); `wanted` false draws nothing.
  ProgressBar(std::uint64_t total, bool wanted);
  ~ProgressBar();  // ends the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The work done so far; redraws when the shown percentage changes.
  void show(std::uint64_t done);
  // Raises the total (the work grew while it was being done).
  void grow_to(std::uint64_t total);

 private:
  bool drawing_;          // standard error is a terminal and a bar is wanted
  std::uint64_t total_;   // units of all the work
  int shown_ = -1;        // percentage drawn last, -1 before the first
};

}  // namespace ziriz::admin
