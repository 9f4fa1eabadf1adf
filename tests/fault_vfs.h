// A fault-injecting layer under SQLite for the tests: registered over the
// default VFS, it passes every call through and makes chosen calls fail as a
// full disk, an I/O error or a busy lock would, so the library's answers to
// such failures can be tested without a real full file system.
//
//   fault::install();                       // once; later connections use it
//   fault::Injection full(fault::Op::kWrite, 1, fault::Error::kFull, "-wal", true);
//   ... every write to a write-ahead log fails with SQLITE_FULL ...
//   // the injection ends when `full` goes away
//
// Connections opened before install() keep the plain VFS: install it before
// the connection under test is opened (tests start with dbClose'd sites).
#pragma once

#include <string>

namespace ziriz::testing::fault {

// The calls that can be made to fail.
enum class Op {
  kOpen,      // opening a database, journal, write-ahead log or temporary file
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kLock,      // taking a file lock (shared, reserved, exclusive)
  kShmMap,    // mapping the write-ahead log's index
  kCount_,
};

// How a chosen call fails.
enum class Error {
  kFull,     // SQLITE_FULL: no space left
  kIoError,  // SQLITE_IOERR_* of that call
  kBusy,     // SQLITE_BUSY: another process holds the lock
};

// Registers the layer as the default VFS (idempotent, never unregistered).
void install();

// One rule: the `nth` call (1-based, counted from now) of `op` on a file whose
// path contains `path_part` (every file when empty) fails with `error`; with
// `repeat`, every later matching call fails too. Rules add up.
void inject(Op op, int nth, Error error, const std::string& path_part = {}, bool repeat = false);

// Forgets every rule and zeroes the counts.
void reset();

// Calls of `op` seen since the last reset (on every file).
int calls(Op op);
// Calls failed by a rule since the last reset.
int failures();

// A rule for the length of a scope; the scope's end resets every rule.
class Injection {
 public:
  Injection(Op op, int nth, Error error, const std::string& path_part = {}, bool repeat = false) {
    install();
    inject(op, nth, error, path_part, repeat);
  }
  ~Injection() { reset(); }
  Injection(const Injection&) = delete;
  Injection& operator=(const Injection&) = delete;
};

}  // namespace ziriz::testing::fault
