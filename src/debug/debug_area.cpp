// The shared debug area: dbDebugString, dbGetDebugLog, dbSetDialupWnd, and the
// attach and detach behind them.
//
// Every process maps one area (layout in debug_area_layout.h) and serialises
// its units on a robust process-shared mutex kept in a companion object, so
// the area's bytes stay exactly those of the layout.
//
// Creation: the area and its lock object are opened with O_CREAT by whoever
// comes first; nobody relies on having been the creator. An attaching process
// opens the lock object first (its own first-opener handshake, see
// SharedMutex), then, holding the lock, grows the area to its size, maps it and
// looks at the signature: no signature means nobody has finished initialising
// it, so this process does, writing the signature last. Every attach takes
// that decision under the lock, so two processes never both initialise, a
// creator that died half way is simply followed by the next one, and no
// process uses an area before its header is complete.
#include "debug/debug_area.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "frame/export.h"
#include "platform/shared_memory.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using namespace debug_area;

constexpr const char* kDeploymentName = "/ZuvArozeDoze:SharedData";
constexpr const char* kLockSuffix = ".lock";

// A unit holds the lock for a copy of at most 256 bytes. Waiting longer than
// this means the holder is stopped (a debugger, SIGSTOP); a debug line is not
// worth hanging a request for, so the call gives up instead.
constexpr int kLockPatienceMs = 2000;

constexpr std::size_t kPendingCapacity = 65536;
// A pending text longer than this becomes a line at once.
constexpr std::size_t kLineAtOnce = 1000;

// What one process keeps about the area. The library is used from one thread
// of each process, so none of this needs a lock of its own.
struct ProcessState {
  std::string name = kDeploymentName;  // shm name of the area
  platform::SharedMutex lock;          // the area's lock, once opened
  platform::SharedMemory memory;       // the area's handle and view
  // Text collected until a line break. Only the first line of it can ever be
  // stored, and more than kLineAtOnce bytes make a line at once, so it holds
  // at most kLineAtOnce bytes between calls and a call adds at most one more
  // byte than that: the buffer can never overflow, whatever the caller sends.
  char pending[kPendingCapacity];
  std::size_t pending_length = 0;  // bytes of pending in use
  std::string refusal;             // why the last attach failed
};

ProcessState& process() {
  static ProcessState state;
  return state;
}

// Holds the area's lock for one unit.
class AreaLock {
 public:
  explicit AreaLock(platform::SharedMutex& mutex) : mutex_(mutex), held_(mutex.lock(kLockPatienceMs)) {}
  ~AreaLock() {
    if (held_) mutex_.unlock();
  }
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;
  bool held() const { return held_; }

 private:
  platform::SharedMutex& mutex_;
  bool held_;  // true when this process took the lock
};

// Brings a freshly mapped area into shape; the caller holds the lock.
void prepare_header(Layout& area) {
  if (std::memcmp(area.signature, kSignature, sizeof kSignature) != 0) {
    std::memset(&area, 0, sizeof area);
    area.size = kAreaSize;
    // The signature is what tells later attachers the area is ready: it must
    // be the last store, also as the compiler orders them, so that a process
    // dying here leaves an area the next attacher initialises again.
    std::atomic_signal_fence(std::memory_order_release);
    std::memcpy(area.signature, kSignature, sizeof kSignature);
  } else if (area.size < kAreaSize) {
    // An area of an older, smaller layout: what lies beyond its size is
    // undefined for it, so clear it. The header stays as it is.
    std::size_t from = std::max<int32_t>(area.size, offsetof(Layout, slots));
    std::memset(reinterpret_cast<char*>(&area) + from, 0, kAreaSize - from);
  }
}

constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

// Appends `text` to the pending text. Returns the length of the line that is
// now complete (the pending text up to its first line break, or all of it
// once it is longer than kLineAtOnce), or kNoLine when the text stays pending.
// Copying stops at the first line break, since what follows is discarded, and
// just past kLineAtOnce, since only the first 255 bytes of a line are kept.
std::size_t collect(ProcessState& state, const char* text) {
  std::size_t n = state.pending_length;  // <= kLineAtOnce, and free of line breaks
  std::size_t room = kLineAtOnce + 1 - n;
  std::size_t length = strnlen(text, room);
  std::size_t line = length;
  if (const void* cr = std::memchr(text, '\r', line)) line = static_cast<const char*>(cr) - text;
  if (const void* lf = std::memchr(text, '\n', line)) line = static_cast<const char*>(lf) - text;
  std::memcpy(state.pending + n, text, line);
  n += line;
  if (line < length || n > kLineAtOnce) return n;  // a break, or too long to wait
  state.pending_length = n;
  return kNoLine;
}

// Stores the first `length` bytes of the pending text (cut to 255) as the
// newest line, dropping the oldest unread line when the ring is full.
bool store_line(ProcessState& state, Layout& area, std::size_t length) {
  AreaLock lock(state.lock);
  if (!lock.held()) return false;
  int32_t w = checked_index(area.write_index);
  int32_t o = checked_index(area.oldest_index);
  int32_t r = checked_index(area.read_index);
  std::size_t n = std::min<std::size_t>(length, kMaxLineLength);
  std::memcpy(area.slots[w], state.pending, n);
  area.slots[w][n] = '\0';
  w = next_index(w);
  if (w == o) {
    o = next_index(o);
    if (w == r) r = next_index(r);
  }
  // W is stored last: a writer that dies inside this unit leaves at worst its
  // own slot half written and O and R moved on; the next line written
  // restores O == W + 1 and overwrites that slot.
  area.oldest_index = o;
  area.read_index = r;
  std::atomic_signal_fence(std::memory_order_release);
  area.write_index = w;
  return true;
}

// Takes the line at R into `line` (terminated) and advances R. False when
// nothing was ever written or nothing is unread.
bool take_line(ProcessState& state, Layout& area, char (&line)[kSlotSize]) {
  AreaLock lock(state.lock);
  if (!lock.held()) return false;
  int32_t w = checked_index(area.write_index);
  int32_t o = checked_index(area.oldest_index);
  int32_t r = checked_index(area.read_index);
  if (w == o || r == w) return false;
  // Our writers always terminate a slot; bound the copy anyway, since any
  // process may have written the area.
  std::size_t n = strnlen(area.slots[r], kMaxLineLength);
  std::memcpy(line, area.slots[r], n);
  line[n] = '\0';
  area.read_index = next_index(r);
  return true;
}

}  // namespace

debug_area::Layout* attach_shared_area() {
  ProcessState& state = process();
  if (void* view = state.memory.view()) return static_cast<Layout*>(view);
  // An area or lock that another account made, or that others may read, is
  // refused: it would show them every debug line (or let them forge some).
  if (!state.lock.is_open() && !state.lock.open(state.name + kLockSuffix)) {
    state.refusal = state.lock.refusal();
    return nullptr;
  }
  // A handle kept from an earlier attempt whose map failed is used again.
  if (!state.memory.is_open() && !state.memory.open(state.name)) {
    state.refusal = state.memory.refusal();
    return nullptr;
  }
  AreaLock lock(state.lock);
  if (!lock.held()) {
    state.refusal = "the area's lock is held by a process that does not let go";
    return nullptr;
  }
  // Growing the object happens under the lock too, so no process ever maps
  // (and touches) bytes another process has not yet made exist.
  auto* area = static_cast<Layout*>(state.memory.map(kAreaSize));
  if (area == nullptr) {
    state.refusal = "the area cannot be mapped";
    return nullptr;
  }
  prepare_header(*area);
  state.refusal.clear();
  return area;
}

std::string shared_area_refusal() { return process().refusal; }

bool detach_shared_area() {
  ProcessState& state = process();
  bool closed = state.memory.close();
  state.lock.close();
  return closed;
}

bool remove_shared_area() {
  const ProcessState& state = process();
  bool area_gone = platform::remove_shared_memory(state.name);
  bool lock_gone = platform::remove_shared_memory(state.name + kLockSuffix);
  return area_gone && lock_gone;
}

std::string shared_area_lock_name() { return process().name + kLockSuffix; }

void set_shared_area_name_for_testing(const std::string& name) {
  ProcessState& state = process();
  detach_shared_area();
  state.name = name;
  state.pending_length = 0;
}

}  // namespace ziriz

using namespace ziriz;

extern "C" {

ZIRIZ_API int dbDebugString(const char* text) {
  return guarded(0, [&] {
    if (text == nullptr) return 0;
    Layout* area = attach_shared_area();
    if (area == nullptr) return 0;  // the text is not kept
    ProcessState& state = process();
    std::size_t length = collect(state, text);
    if (length == kNoLine) return 0;
    bool stored = store_line(state, *area, length);
    // Text after the first line break is discarded; so is a line that could
    // not be stored because the lock's holder never let go.
    state.pending_length = 0;
    return stored ? 1 : 0;
  });
}

ZIRIZ_API int dbGetDebugLog(char* buf, int32_t size) {
  return guarded(0, [&] {
    if (buf == nullptr || size < 1) return 0;
    Layout* area = attach_shared_area();
    if (area == nullptr) return 0;
    // The line goes through a local copy so that the lock is never held
    // while writing into the caller's memory.
    char line[kSlotSize];
    if (!take_line(process(), *area, line)) return 0;
    std::size_t n = std::min(std::strlen(line), static_cast<std::size_t>(size) - 1);
    std::memcpy(buf, line, n);
    buf[n] = '\0';
    return 1;
  });
}

ZIRIZ_API int dbSetDialupWnd(int32_t handle) {
  return guarded(0, [&] {
    Layout* area = attach_shared_area();
    if (area == nullptr) return 0;
    AreaLock lock(process().lock);
    if (!lock.held()) return 0;
    area->dialup_window = handle;
    return 1;
  });
}

}  // extern "C"
