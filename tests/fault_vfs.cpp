/*
 * Sits between SQLite and its default VFS and decides, call by call, whether to forward or to
 * fail. install() registers the layer once; from then on x_open wraps the real file, and the file
 * methods that have an Op ask decide() with the stored path before the real file sees the call.
 * decide() walks the rules that inject() put into one process-wide State and returns SQLITE_OK or
 * a code from code_of(). A mutex guards that State, since connections on several threads may share
 * it. Calls without an Op, such as unlocking or deleting, go straight through.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace ziriz::testing::fault {
namespace {

struct Rule {
  Op op;
  int nth;  // calls still to pass before the failing one (counted down)
  Error error;
  std::string path_part;
  bool repeat;
  // Once set, nth no longer matters: a repeating rule fails every later match, a one-shot rule is
  // skipped but stays in the list until reset().
  bool fired = false;
};

struct State {
  std::mutex mutex;
  std::vector<Rule> rules;
  // One slot per Op, sized by the closing kCount_, so a new Op has to go before it in the enum.
  int calls[static_cast<int>(Op::kCount_)] = {};
  int failures = 0;
};

State& state() {
  static auto* s = new State;  // never destroyed: connections may outlive statics
  return *s;
}

sqlite3_vfs* g_real = nullptr;  // the VFS this layer sits on
// SQLite keeps the pointer it is given at registration, so this needs static storage.
sqlite3_vfs g_layer;

// The layer's file: our header, then the real VFS's file object.
struct File {
  // Must stay the first member: SQLite hands the methods a sqlite3_file*, and the casts back to
  // File rely on both having the same address.
  sqlite3_file base;
  sqlite3_file* real;
  // Owned through a plain pointer, because SQLite supplies File as raw bytes and runs no
  // constructor or destructor: x_open allocates it, x_close frees it.
  std::string* path;
};

// A full disk or a busy lock gives the same code for every op; only an I/O error depends on the
// call, so kIoError with kSync gives SQLITE_IOERR_FSYNC. A failed open is SQLITE_CANTOPEN, not an
// SQLITE_IOERR code.
int code_of(Op op, Error error) {
  switch (error) {
    case Error::kFull:
      return SQLITE_FULL;
    case Error::kBusy:
      return SQLITE_BUSY;
    case Error::kIoError:
      break;
  }
  switch (op) {
    case Op::kOpen: return SQLITE_CANTOPEN;
    case Op::kRead: return SQLITE_IOERR_READ;
    case Op::kWrite: return SQLITE_IOERR_WRITE;
    case Op::kSync: return SQLITE_IOERR_FSYNC;
    case Op::kTruncate: return SQLITE_IOERR_TRUNCATE;
    case Op::kLock: return SQLITE_IOERR_LOCK;
    case Op::kShmMap: return SQLITE_IOERR_SHMMAP;
    case Op::kCount_: break;
  }
  return SQLITE_IOERR;
}

// SQLITE_OK, or the code a rule makes this call fail with.
int decide(Op op, const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Counted before the rules are looked at, so calls() includes calls on files that no rule names.
  ++s.calls[static_cast<int>(op)];
  // The first rule that fires answers the call; rules behind it do not count that call down.
  for (Rule& r : s.rules) {
    if (r.op != op) continue;
    // The path test is a plain substring search. A file opened without a name matches only a rule
    // whose path_part is empty.
    if (!r.path_part.empty() && (path == nullptr || std::strstr(path, r.path_part.c_str()) == nullptr)) continue;
    if (r.fired && !r.repeat) continue;
    // With nth = 2 the first match lowers it to 1 and passes, the second lowers it to 0 and fires.
    // Only matching calls get this far, so other files do not use up the count.
    if (!r.fired && --r.nth > 0) continue;
    r.fired = true;
    ++s.failures;
    return code_of(op, r.error);
  }
  return SQLITE_OK;
}

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const char* path(sqlite3_file* f) { return reinterpret_cast<File*>(f)->path->c_str(); }

// SQLite owns the memory of File itself, so only the path is freed here, after the real file has
// been closed.
int x_close(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  int rc = file->real->pMethods != nullptr ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  delete file->path;
  file->path = nullptr;
  return rc;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  if (int rc = decide(Op::kRead, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xRead(real(f), buf, n, at);
}
// An injected failure returns before the real file is touched, so none of the buffer reaches the
// disk.
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (int rc = decide(Op::kWrite, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xWrite(real(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = decide(Op::kTruncate, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (int rc = decide(Op::kSync, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) {
  if (int rc = decide(Op::kLock, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  if (int rc = decide(Op::kShmMap, path(f)); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
// In WAL mode the reader and writer locks are taken here and not in x_lock, so a kLock rule does
// not reach them.
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); }

// Version 3: write-ahead logs need the shared-memory methods.
const sqlite3_io_methods kMethods = {
    3,           x_close,     x_read,        x_write,       x_truncate,  x_sync,     x_file_size, x_lock,
    x_unlock,    x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map, x_shm_lock,
    x_shm_barrier, x_shm_unmap, x_fetch,     x_unfetch,
};

// SQLite calls xClose after a failed xOpen if pMethods is set. It is therefore cleared first and
// set only once the real file has methods, so an injected failure leaves nothing to close or free.
int x_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  // The real file object lies directly behind our header, in the extra room that install() asks
  // for through szOsFile.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->real->pMethods = nullptr;
  file->path = nullptr;
  if (int rc = decide(Op::kOpen, name); rc != SQLITE_OK) return rc;
  int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
  if (file->real->pMethods == nullptr) return rc;
  // The real file needs closing even when its open failed half way.
  file->path = new std::string(name != nullptr ? name : "");
  file->base.pMethods = &kMethods;
  return rc;
}

int x_delete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_real->xDlSym(g_real, handle, symbol); }
void x_dl_close(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int x_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int x_last_error(sqlite3_vfs*, int n, char* out) {
  return g_real->xGetLastError != nullptr ? g_real->xGetLastError(g_real, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

}  // namespace

void install() {
  static std::once_flag once;
  // A second run would find this layer as the default VFS and make it forward to itself without
  // end.
  std::call_once(once, [] {
    // The built-in VFS is registered during initialization, so this has to come before the lookup.
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    g_layer = sqlite3_vfs{};
    // Version 2 is what makes SQLite look at xCurrentTimeInt64.
    g_layer.iVersion = 2;
    g_layer.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_layer.mxPathname = g_real->mxPathname;
    g_layer.zName = "ziriz-fault";
    g_layer.xOpen = x_open;
    g_layer.xDelete = x_delete;
    g_layer.xAccess = x_access;
    g_layer.xFullPathname = x_full_pathname;
    g_layer.xDlOpen = x_dl_open;
    g_layer.xDlError = x_dl_error;
    g_layer.xDlSym = x_dl_sym;
    g_layer.xDlClose = x_dl_close;
    g_layer.xRandomness = x_randomness;
    g_layer.xSleep = x_sleep;
    g_layer.xCurrentTime = x_current_time;
    g_layer.xGetLastError = x_last_error;
    g_layer.xCurrentTimeInt64 = x_current_time_int64;
    // The 1 makes the layer the default, so connections that name no VFS go through it.
    sqlite3_vfs_register(&g_layer, 1);
  });
}

void inject(Op op, int nth, Error error, const std::string& path_part, bool repeat) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  // An nth of 0 or less is raised to 1, which means the next matching call.
  s.rules.push_back(Rule{op, nth < 1 ? 1 : nth, error, path_part, repeat});
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.rules.clear();
  for (int& n : s.calls) n = 0;
  s.failures = 0;
}

int calls(Op op) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.calls[static_cast<int>(op)];
}

int failures() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.failures;
}

}  // namespace ziriz::testing::fault
