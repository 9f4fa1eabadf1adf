/*
 * Replaces a few file calls of the C library with versions that can be told to fail. Each
 * replacement works out the path it acts on and asks decide, which goes through the rules added by
 * inject; a hit sets errno and returns -1 without touching the file system, and anything else goes
 * on to the real function found by next. The rules and the failure count are shared by the whole
 * process under one mutex, while g_armed lets calls skip that work when no rule is set.
 */
#include "fault_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace ziriz::testing::fault_files {
namespace {

struct Rule {
  // Counts down in decide: the matching calls still to come, the failing one included.
  Call call;
  int nth;
  int error;
  std::string path_part;
  bool repeat;
  bool fired = false;
};

struct State {
  std::mutex mutex;
  std::vector<Rule> rules;
  int failures = 0;
};

State& state() {
  // Allocated once and not destroyed, so a call made while the process exits still finds a live
  // mutex.
  static auto* s = new State;
  return *s;
}

// Without a rule every call passes straight through (gtest writes too).
std::atomic<bool> g_armed{false};

std::string path_of_descriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink writes no terminating zero, hence the length from n. A descriptor whose link cannot
  // be read gives an empty path, which matches only rules without a path_part.
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The whole path of `name` relative to the open folder `dir`, so that the
// rules match the calls relative to a folder as they match the others.
std::string path_at(int dir, const char* name) {
  if (dir == AT_FDCWD || name[0] == '/') return name;
  return path_of_descriptor(dir) + "/" + name;
}

// 0, or the errno this call fails with.
int decide(Call call, const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  for (Rule& r : s.rules) {
    if (r.call != call || (r.fired && !r.repeat)) continue;
    if (!r.path_part.empty() && path.find(r.path_part) == std::string::npos) continue;
    // Only calls that passed the two tests above count. With nth 3 the first two lower it to 2 and
    // 1 and pass, the third reaches 0 and fails. A repeating rule that has fired skips the
    // countdown.
    if (!r.fired && --r.nth > 0) continue;
    r.fired = true;
    ++s.failures;
    return r.error;
  }
  return 0;
}

template <class F>
F next(const char* name) {
  // RTLD_NEXT looks past the executable's own definition; calling the plain name would come back
  // to the replacement and recurse.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void inject(Call call, int nth, int error, const std::string& path_part, bool repeat) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  // An nth below 1 is taken as 1, the next matching call.
  s.rules.push_back(Rule{call, nth < 1 ? 1 : nth, error, path_part, repeat});
  g_armed = true;
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  g_armed = false;
  s.rules.clear();
  s.failures = 0;
}

int failures() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.failures;
}

}  // namespace ziriz::testing::fault_files

using ziriz::testing::fault_files::Call;
using ziriz::testing::fault_files::decide;
using ziriz::testing::fault_files::g_armed;
using ziriz::testing::fault_files::next;
using ziriz::testing::fault_files::path_at;
using ziriz::testing::fault_files::path_of_descriptor;

extern "C" {

int mkdir(const char* path, mode_t mode) {
  static auto real = next<int (*)(const char*, mode_t)>("mkdir");
  if (g_armed) {
    if (int e = decide(Call::kMkdir, path); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  // Standard input, output and error are left out, so test output gets through even under a rule
  // for every path.
  if (g_armed && fd > 2) {
    if (int e = decide(Call::kWrite, path_of_descriptor(fd)); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(fd, data, size);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (g_armed) {
    if (int e = decide(Call::kFsync, path_of_descriptor(fd)); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(fd);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (g_armed) {
    // Only the new name is matched: a rule for a folder does not catch a file renamed out of it.
    if (int e = decide(Call::kRename, to); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(from, to);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  static auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (g_armed) {
    if (int e = decide(Call::kMkdir, path_at(dir, path)); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(dir, path, mode);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (g_armed) {
    if (int e = decide(Call::kRename, path_at(to_dir, to)); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (g_armed) {
    if (int e = decide(Call::kLink, path_at(to_dir, to)); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  if (g_armed) {
    if (int e = decide(Call::kLink, to); e != 0) {
      errno = e;
      return -1;
    }
  }
  return real(from, to);
}

}  // extern "C"
