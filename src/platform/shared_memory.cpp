#include "platform/shared_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ziriz::platform {
namespace {

constexpr mode_t kObjectMode = 0600;

// Grows the object behind `fd` to `size` bytes unless it is that large
// already. Growing to the size another process has just set keeps its
// content, so concurrent growers to one size cannot destroy each other's work.
bool grow_to(int fd, std::size_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<std::size_t>(st.st_size) >= size) return true;
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Opens the object `name` read-write, creating it with kObjectMode when
// missing. An existing object is used only when it belongs to this process's
// user and has exactly kObjectMode: one that another account made (perhaps
// readable by everyone) is never adopted. -1, with the reason, otherwise.
int open_own_object(const std::string& name, std::string& refusal) {
  refusal.clear();
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kObjectMode);
    if (fd >= 0) {
      // The process's umask may have taken bits away; none are ever added.
      if (::fchmod(fd, kObjectMode) != 0) {
        refusal = std::string("cannot set the mode of ") + name + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) break;
    fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: make it anew
    if (fd < 0) break;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      break;
    }
    if (st.st_uid != ::geteuid()) {
      refusal = name + " belongs to another account (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & 07777) != kObjectMode) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      refusal = name + " has mode " + mode + ", not 0600";
    } else {
      return fd;
    }
    ::close(fd);
    return -1;
  }
  if (refusal.empty()) refusal = std::string("the system refuses ") + name + ": " + std::strerror(errno);
  return -1;
}

void* map_shared(int fd, std::size_t size) {
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

}  // namespace

// ---------------------------------------------------------------------------
// SharedMemory

bool SharedMemory::open(const std::string& name) {
  close();
  // shm_open gives its descriptors FD_CLOEXEC: programs we exec never inherit them.
  handle_ = open_own_object(name, refusal_);
  return handle_ >= 0;
}

void* SharedMemory::map(std::size_t size) {
  if (handle_ < 0) return nullptr;
  if (view_ != nullptr) return view_size_ == size ? view_ : nullptr;
  if (!grow_to(handle_, size)) return nullptr;
  view_ = map_shared(handle_, size);
  view_size_ = view_ != nullptr ? size : 0;
  return view_;
}

bool SharedMemory::close() {
  if (view_ != nullptr) ::munmap(view_, view_size_);
  view_ = nullptr;
  view_size_ = 0;
  if (handle_ < 0) return false;
  int fd = handle_;
  handle_ = -1;
  return ::close(fd) == 0;
}

bool remove_shared_memory(const std::string& name) {
  return ::shm_unlink(name.c_str()) == 0 || errno == ENOENT;
}

// ---------------------------------------------------------------------------
// SharedMutex

namespace {
enum InitState : uint32_t { kUninitialised = 0, kInitialising = 1, kReady = 2 };
}  // namespace

// A new object is all zero bytes, so `state` starts at kUninitialised. The
// process whose compare-and-swap moves it to kInitialising initialises the
// mutex and then publishes kReady; every other process waits for kReady.
struct SharedMutex::Block {
  std::atomic<uint32_t> state;
  pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the init state word is shared between processes");

namespace {

bool init_robust_mutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (::pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            ::pthread_mutex_init(mutex, &attr) == 0;
  ::pthread_mutexattr_destroy(&attr);
  return ok;
}

// Waits for another process to finish initialising; its work is a few
// instructions, so a second without it means it died half way.
bool wait_until_ready(const std::atomic<uint32_t>& state) {
  constexpr int kPolls = 1000;
  const timespec pause = {0, 1'000'000};  // 1 ms
  for (int i = 0; i < kPolls; ++i) {
    if (state.load(std::memory_order_acquire) == kReady) return true;
    ::nanosleep(&pause, nullptr);
  }
  return state.load(std::memory_order_acquire) == kReady;
}

timespec monotonic_deadline(int after_ms) {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(after_ms / 1000);
  t.tv_nsec += static_cast<long>(after_ms % 1000) * 1'000'000;
  if (t.tv_nsec >= 1'000'000'000) {
    t.tv_sec += 1;
    t.tv_nsec -= 1'000'000'000;
  }
  return t;
}

}  // namespace

bool SharedMutex::open(const std::string& name) {
  close();
  int fd = open_own_object(name, refusal_);
  if (fd < 0) return false;
  void* view = grow_to(fd, sizeof(Block)) ? map_shared(fd, sizeof(Block)) : nullptr;
  ::close(fd);  // the mapping keeps the object; the descriptor is not needed
  if (view == nullptr) return false;
  Block* block = static_cast<Block*>(view);

  uint32_t expected = kUninitialised;
  bool ready;
  if (block->state.compare_exchange_strong(expected, kInitialising, std::memory_order_acq_rel)) {
    ready = init_robust_mutex(&block->mutex);
    // A failed init leaves the state at kInitialising: later openers give up
    // after their wait, as after a dead initialiser, until the object is removed.
    if (ready) block->state.store(kReady, std::memory_order_release);
  } else {
    ready = wait_until_ready(block->state);
  }
  if (!ready) {
    ::munmap(view, sizeof(Block));
    refusal_ = name + " was never made ready by the process that created it";
    return false;
  }
  block_ = block;
  return true;
}

void SharedMutex::close() {
  if (block_ != nullptr) ::munmap(block_, sizeof(Block));
  block_ = nullptr;
}

bool SharedMutex::lock(int patience_ms) {
  if (block_ == nullptr) return false;
  pthread_mutex_t* mutex = &block_->mutex;
  // The uncontended path is a compare-and-swap in user space; only a busy
  // mutex reads the clock and waits in the kernel.
  int rc = ::pthread_mutex_trylock(mutex);
  if (rc == EBUSY) {
    const timespec deadline = monotonic_deadline(patience_ms);
    do {
      rc = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    } while (rc == EINTR);
  }
  if (rc == EOWNERDEAD) {
    // The holder died inside its unit. Marking the mutex consistent keeps it
    // usable for everyone; the caller gets it and must cope with the unit.
    if (::pthread_mutex_consistent(mutex) == 0) return true;
    ::pthread_mutex_unlock(mutex);
    return false;
  }
  return rc == 0;
}

void SharedMutex::unlock() {
  if (block_ != nullptr) ::pthread_mutex_unlock(&block_->mutex);
}

}  // namespace ziriz::platform
