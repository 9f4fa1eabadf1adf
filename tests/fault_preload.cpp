// A preload shim that makes one kind of file-system call fail, for the tests
// of programs run as processes of their own (ziriz-admin): loaded with
// LD_PRELOAD, it sees the program's calls and SQLite's alike.
//
//   ZIRIZ_FAULT="CALL NTH ERRNO MODE PART"
//     CALL   open (a creating open: O_CREAT, or fopen for writing), write
//            (write, pwrite, writev), fsync (fsync, fdatasync), rename (rename,
//            renameat, renameat2), link,
//            mkdir, unlink (unlink, unlinkat, rmdir, remove), send (send on
//            a socket, whose path is "socket:[N]"; a failing send cuts the
//            connection, as a peer that is gone does)
//     NTH    the first call that fails, counting from 1 the calls of CALL
//            whose path (a descriptor's: the file it is open on; rename and
//            link: the new name; unlink: the name removed) contains PART
//     ERRNO  ENOSPC, EIO, EACCES, EROFS, EDQUOT, ECONNRESET or a number; KILL
//            ends the process with SIGKILL at that call instead (a crash)
//     MODE   once (only the NTH call fails) or always (it and every later one)
//     PART   the rest of the line; empty for every path
//   ZIRIZ_FAULT_COUNT=FILE
//     FILE receives, after every matching call, how many there were so far,
//     so that a sweep can raise NTH until the fault is no longer met.
//
// Without ZIRIZ_FAULT every call passes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

enum Kind { kOpen, kWrite, kFsync, kRename, kLink, kMkdir, kUnlink, kSend, kNone };

const char* const kKindNames[] = {"open", "write", "fsync", "rename", "link", "mkdir", "unlink", "send"};

// The ERRNO of a crash instead of a failure.
constexpr int kKill = -9;

struct Config {
  Kind kind = kNone;
  long nth = 0;
  int error = 0;
  bool always = false;
  char part[1024] = {};
  int count_fd = -1;
};

Config g_config;
std::atomic<long> g_seen{0};
std::atomic<int> g_ready{0};  // 0 not read yet, 1 reading, 2 read

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int errno_named(const char* name) {
  static const struct {
    const char* name;
    int value;
  } kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}, {"EROFS", EROFS}, {"EDQUOT", EDQUOT},
                 {"ECONNRESET", ECONNRESET}, {"KILL", kKill}};
  for (const auto& n : kNames)
    if (strcmp(n.name, name) == 0) return n.value;
  return atoi(name);
}

void read_config() {
  const char* text = getenv("ZIRIZ_FAULT");
  if (text == nullptr || *text == '\0') return;
  char call[16] = {}, error[16] = {}, mode[16] = {};
  int used = 0;
  if (sscanf(text, "%15s %ld %15s %15s %n", call, &g_config.nth, error, mode, &used) < 4) return;
  for (int k = 0; k < kNone; ++k)
    if (strcmp(call, kKindNames[k]) == 0) g_config.kind = static_cast<Kind>(k);
  g_config.error = errno_named(error);
  g_config.always = strcmp(mode, "always") == 0;
  if (used > 0) snprintf(g_config.part, sizeof g_config.part, "%s", text + used);
  if (const char* count = getenv("ZIRIZ_FAULT_COUNT"); count != nullptr && *count != '\0') {
    static auto open_real = real<int (*)(const char*, int, ...)>("open");
    g_config.count_fd = open_real(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
}

const Config* config() {
  int state = g_ready.load();
  if (state == 2) return &g_config;
  int expected = 0;
  if (g_ready.compare_exchange_strong(expected, 1)) {
    read_config();
    g_ready = 2;
    return &g_config;
  }
  return nullptr;  // being read (a call made while reading it): passes through
}

// The path of the file `fd` is open on, into `out`; false when unknown.
bool path_of(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

void report(long seen) {
  if (g_config.count_fd < 0) return;
  static auto pwrite_real = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  char text[32];
  int n = snprintf(text, sizeof text, "%20ld\n", seen);
  pwrite_real(g_config.count_fd, text, static_cast<size_t>(n), 0);
}

// 0, or the errno the call fails with.
int decide(Kind kind, const char* path) {
  const Config* c = config();
  if (c == nullptr || c->kind != kind) return 0;
  if (path == nullptr || strstr(path, c->part) == nullptr) return 0;
  long seen = ++g_seen;
  report(seen);
  if (seen == c->nth || (c->always && seen > c->nth)) {
    if (c->error == kKill) raise(SIGKILL);
    return c->error;
  }
  return 0;
}

int decide_fd(Kind kind, int fd) {
  const Config* c = config();
  if (c == nullptr || c->kind != kind || fd < 0 || fd == c->count_fd) return 0;
  char path[4096];
  return path_of(fd, path, sizeof path) ? decide(kind, path) : 0;
}

// decide() for a call that names `path` relative to the open folder `dir`:
// its rules match the whole path, as for the calls that take one.
int decide_at(Kind kind, int dir, const char* path) {
  const Config* c = config();
  if (c == nullptr || c->kind != kind || path == nullptr) return 0;
  if (dir == AT_FDCWD || path[0] == '/') return decide(kind, path);
  char whole[8192];
  if (!path_of(dir, whole, sizeof whole - 1)) return decide(kind, path);
  size_t n = strlen(whole);
  snprintf(whole + n, sizeof whole - n, "/%s", path);
  return decide(kind, whole);
}

bool creates(int flags) { return (flags & O_CREAT) != 0; }

// The mode argument of an open, which only a creating open has.
mode_t mode_argument(int flags, va_list args) {
  return creates(flags) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

bool fopen_creates(const char* mode) { return mode != nullptr && (strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr); }

#define ZIRIZ_FAIL_WITH(e, value) \
  do {                            \
    if (int failing = (e); failing != 0) { \
      errno = failing;            \
      return value;               \
    }                             \
  } while (0)

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  if (creates(flags)) ZIRIZ_FAIL_WITH(decide(kOpen, path), -1);
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  if (creates(flags)) ZIRIZ_FAIL_WITH(decide(kOpen, path), -1);
  return next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  if (creates(flags)) ZIRIZ_FAIL_WITH(decide_at(kOpen, dir, path), -1);
  return next(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static auto next = real<int (*)(int, const char*, int, ...)>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  if (creates(flags)) ZIRIZ_FAIL_WITH(decide_at(kOpen, dir, path), -1);
  return next(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  static auto next = real<int (*)(const char*, mode_t)>("creat");
  ZIRIZ_FAIL_WITH(decide(kOpen, path), -1);
  return next(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  if (fopen_creates(mode)) ZIRIZ_FAIL_WITH(decide(kOpen, path), nullptr);
  return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  if (fopen_creates(mode)) ZIRIZ_FAIL_WITH(decide(kOpen, path), nullptr);
  return next(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) ZIRIZ_FAIL_WITH(decide_fd(kWrite, fd), -1);
  return next(fd, data, size);
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, int)>("send");
  // A connection that fails is cut for both ends, as when the peer is gone:
  // its reads then end too.
  if (int failing = decide_fd(kSend, fd); failing != 0) {
    ::shutdown(fd, SHUT_RDWR);
    errno = failing;
    return -1;
  }
  return next(fd, data, size, flags);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  ZIRIZ_FAIL_WITH(decide_fd(kWrite, fd), -1);
  return next(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  ZIRIZ_FAIL_WITH(decide_fd(kWrite, fd), -1);
  return next(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (fd > 2) ZIRIZ_FAIL_WITH(decide_fd(kWrite, fd), -1);
  return next(fd, parts, count);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  ZIRIZ_FAIL_WITH(decide_fd(kFsync, fd), -1);
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  ZIRIZ_FAIL_WITH(decide_fd(kFsync, fd), -1);
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  ZIRIZ_FAIL_WITH(decide(kRename, to), -1);
  return next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  ZIRIZ_FAIL_WITH(decide_at(kRename, to_dir, to), -1);
  return next(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  ZIRIZ_FAIL_WITH(decide_at(kRename, to_dir, to), -1);
  return next(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("link");
  ZIRIZ_FAIL_WITH(decide(kLink, to), -1);
  return next(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  ZIRIZ_FAIL_WITH(decide_at(kLink, to_dir, to), -1);
  return next(from_dir, from, to_dir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  static auto next = real<int (*)(const char*, mode_t)>("mkdir");
  ZIRIZ_FAIL_WITH(decide(kMkdir, path), -1);
  return next(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  static auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
  ZIRIZ_FAIL_WITH(decide_at(kMkdir, dir, path), -1);
  return next(dir, path, mode);
}

int unlink(const char* path) {
  static auto next = real<int (*)(const char*)>("unlink");
  ZIRIZ_FAIL_WITH(decide(kUnlink, path), -1);
  return next(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto next = real<int (*)(int, const char*, int)>("unlinkat");
  ZIRIZ_FAIL_WITH(decide_at(kUnlink, dir, path), -1);
  return next(dir, path, flags);
}

int rmdir(const char* path) {
  static auto next = real<int (*)(const char*)>("rmdir");
  ZIRIZ_FAIL_WITH(decide(kUnlink, path), -1);
  return next(path);
}

int remove(const char* path) {
  static auto next = real<int (*)(const char*)>("remove");
  ZIRIZ_FAIL_WITH(decide(kUnlink, path), -1);
  return next(path);
}

}  // extern "C"
