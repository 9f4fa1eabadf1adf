/*
 * Keeps one line on standard error up to date by returning to its start and writing over it, and
 * only when the whole percentage changes, so frequent calls stay cheap.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace ziriz::admin {
namespace {

constexpr int kWidth = 40;  // cells of the bar

}  // namespace

ProgressBar::ProgressBar(std::uint64_t total, bool wanted)
    : drawing_(wanted && ::isatty(STDERR_FILENO) == 1), total_(total) {}

ProgressBar::~ProgressBar() {
  if (drawing_ && shown_ >= 0) {
    show(total_);
    std::fputc('\n', stderr);
  }
}

void ProgressBar::grow_to(std::uint64_t total) {
  if (total > total_) total_ = total;
}

void ProgressBar::show(std::uint64_t done) {
  if (!drawing_) return;
  // Raising the total keeps the percentage within 100, so the count of dots below cannot go
  // negative.
  if (done > total_) total_ = done;
  int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  if (percent == shown_) return;
  shown_ = percent;
  // Rounds down: 37 percent gives 14 cells.
  int cells = percent * kWidth / 100;
  std::string bar = std::string(static_cast<std::size_t>(cells), '#') + std::string(static_cast<std::size_t>(kWidth - cells), '.');
  std::fprintf(stderr, "\r[%s] %3d%% %8.1f MiB", bar.c_str(), percent, static_cast<double>(done) / (1024.0 * 1024.0));
  std::fflush(stderr);
}

}  // namespace ziriz::admin
