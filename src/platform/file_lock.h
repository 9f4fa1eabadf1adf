// Advisory whole-file locks (flock) shared between processes.
#pragma once

#include <string>

namespace ziriz::platform {

class SiteFolder;

// Holds an exclusive lock on a file for its lifetime. The lock is released
// when the holder is destroyed or its process ends, however it ends.
class FileLock {
 public:
  // Waits for the lock on `path`, creating the file when missing. The
  // library's own locks use the bounded form below: no request may hang on
  // another process.
  explicit FileLock(const std::string& path);
  // Waits at most `patience_ms` milliseconds for the lock (0: one try), so
  // that a holder that never lets go cannot hang the caller.
  FileLock(const std::string& path, int patience_ms);
  // The same for the file at `path` in `site`, never through a link: a link
  // there (or on the way) leaves the lock not held.
  FileLock(const SiteFolder& site, const std::string& path, int patience_ms);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  void wait(int patience_ms);

  int fd_;  // open descriptor of the lock file, -1 when not held
};

// True when some process holds a lock on the existing file `path`.
bool is_locked_by_other(const std::string& path);
// The same for the file at `path` in `site`; a link there is no lock.
bool is_locked_by_other(const SiteFolder& site, const std::string& path);

}  // namespace ziriz::platform
