/*
 * Each constructor opens the lock file into fd_ and then takes an exclusive flock on that
 * descriptor, so a constructed object has a non-negative fd_ just when it holds the lock. A
 * failure at either step leaves -1, which held() reports as false. The is_locked_by_other
 * functions open a descriptor of their own and try a shared lock without waiting.
 */
#include "platform/file_lock.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>

namespace ziriz::platform {

FileLock::FileLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660)) {
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal interrupts the blocking call with EINTR, which only means trying again.
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::FileLock(const std::string& path, int patience_ms)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660)) {
  wait(patience_ms);
}

FileLock::FileLock(const SiteFolder& site, const std::string& path, int patience_ms)
    : fd_(site.open_descriptor(path, true)) {
  wait(patience_ms);
}

void FileLock::wait(int patience_ms) {
  if (fd_ < 0) return;
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const timespec pause = {0, 5'000'000};  // 5 ms between tries
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long waited_ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    // With a patience of 0 the first busy try ends here, as 0 >= 0.
    if (waited_ms >= patience_ms) break;
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd_);
  fd_ = -1;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool is_locked(int fd) {
  if (fd < 0) return false;
  // A shared try meets EWOULDBLOCK only against an exclusive holder. If it succeeds, the close
  // below drops the lock again.
  bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace

bool is_locked_by_other(const std::string& path) { return is_locked(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

bool is_locked_by_other(const SiteFolder& site, const std::string& path) {
  return is_locked(site.open_descriptor(path, false));
}

}  // namespace ziriz::platform
