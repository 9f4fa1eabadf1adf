// Failing file-system calls outside SQLite, for the tests: the test
// executable defines mkdir, write, fsync, rename and link itself, and their
// forms relative to an open folder (the library's objects are linked into
// it, so their calls come here first), and
// passes each through to the C library unless a rule makes it fail with an
// errno of its choosing: ENOSPC for a full disk, EIO, EACCES, ... This is what
// an LD_PRELOAD shim would do, without a library of its own to preload. Calls
// made inside SQLite are not seen here: the fault layer of fault_vfs.h is for
// those.
//
//   fault_files::Injection full(fault_files::Call::kWrite, 1, ENOSPC, "USER/jiro/", true);
//   ... every write into a file under USER/jiro/ fails as on a full disk ...
#pragma once

#include <string>

namespace ziriz::testing::fault_files {

enum class Call {
  kMkdir,   // the folder being made
  kWrite,   // the file the descriptor is open on
  kFsync,   // the same
  kRename,  // the new name
  kLink,    // the new name
  kCount_,
};

// The `nth` call (1-based, from now) of `call` whose path contains
// `path_part` (every path when empty) fails with `error`; with `repeat`,
// every later matching call fails too. Rules add up.
void inject(Call call, int nth, int error, const std::string& path_part = {}, bool repeat = false);
// Forgets every rule and count.
void reset();
// Calls failed by a rule since the last reset.
int failures();

class Injection {
 public:
  Injection(Call call, int nth, int error, const std::string& path_part = {}, bool repeat = false) {
    inject(call, nth, error, path_part, repeat);
  }
  ~Injection() { reset(); }
  Injection(const Injection&) = delete;
  Injection& operator=(const Injection&) = delete;
};

}  // namespace ziriz::testing::fault_files
