// The rule of every exported function: nothing thrown inside crosses the C
// interface. An exported function's body runs through `guarded`.
#pragma once

#include <utility>

namespace ziriz {

// Runs `body` and returns its result, or `on_failure` when it throws anything.
template <class R, class F>
R guarded(R on_failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return on_failure;
  }
}

// As above for functions without a result.
template <class F>
void guarded_void(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace ziriz
