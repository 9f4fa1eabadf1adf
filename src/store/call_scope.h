// The calls of the library's interface as the store sees them: a check that
// holds for the length of one call (that a database file is still the one
// its connection opened) is made once in it, not at every open of the call.
#pragma once

#include <cstdint>

namespace ziriz::store {

// Marks the length of a call of the interface (nested scopes belong to the
// outermost one).
class CallScope {
 public:
  CallScope() noexcept {
    if (depth_++ == 0) ++number_;
  }
  ~CallScope() { --depth_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // The number of the call now running; 0 outside every call, where each
  // check is made every time.
  static uint64_t current() { return depth_ > 0 ? number_ : 0; }

 private:
  static inline int depth_ = 0;          // scopes open
  static inline uint64_t number_ = 0;    // outermost scopes begun so far
};

}  // namespace ziriz::store
