// The rule of every exported function: nothing thrown inside crosses the C
// interface. An exported function's body runs through `guarded`.
#pragma once

#include <exception>
#include <utility>

#include "store/call_scope.h"

namespace ziriz {

// Writes the ErrorLog line of a failure that reached an entry point without
// any wrapper having logged it.
void log_unexpected_failure(const char* what) noexcept;

// Runs `body` and returns its result, or `on_failure` when it throws anything.
template <class R, class F>
R guarded(R on_failure, F&& body) noexcept {
  store::CallScope call;
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& error) {
    log_unexpected_failure(error.what());
  } catch (...) {
    log_unexpected_failure("unknown failure");
  }
  return on_failure;
}

// As above for functions without a result.
template <class F>
void guarded_void(F&& body) noexcept {
  store::CallScope call;
  try {
    std::forward<F>(body)();
  } catch (const std::exception& error) {
    log_unexpected_failure(error.what());
  } catch (...) {
    log_unexpected_failure("unknown failure");
  }
}

}  // namespace ziriz
