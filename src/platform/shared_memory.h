// Named shared memory (POSIX shm objects) and a mutex that lives in one,
// shared by every process that opens the same name.
#pragma once

#include <cstddef>
#include <string>

namespace ziriz::platform {

// One named shared memory object opened read-write by this process, and at
// most one view of it. The handle is the open descriptor; it stays open while
// the view exists and after a failed map, until close().
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the object `name` ("/" + a name without further slashes), creating
  // it empty with mode 0600 when missing. False when the system refuses, or
  // when the object exists but is not this process's own with mode 0600
  // (another account could read or write it): refusal() says why.
  bool open(const std::string& name);
  bool is_open() const { return handle_ >= 0; }
  // Why the last open failed; empty after a successful one.
  const std::string& refusal() const { return refusal_; }

  // Grows the open object to at least `size` bytes (new bytes are zero; it
  // never shrinks) and maps its first `size` bytes read-write and shared. The
  // view, or nullptr on failure (the handle stays open). Callers that may race
  // with another grower of the same object must serialise this call.
  void* map(std::size_t size);
  void* view() const { return view_; }

  // Unmaps the view and closes the handle, forgetting both. True exactly when
  // an open handle was closed successfully.
  bool close();

 private:
  std::string refusal_;
  int handle_ = -1;         // open descriptor of the object, -1 when none
  void* view_ = nullptr;    // mapped view, nullptr when none
  std::size_t view_size_ = 0;  // bytes mapped at view_
};

// Removes the name `name`: processes that have the object mapped keep it, the
// next open creates a new one. True when the name no longer exists afterwards
// (also when it never did).
bool remove_shared_memory(const std::string& name);

// A process-shared, robust mutex kept in its own named shared memory object.
// The first process to open the name initialises it; others wait until that
// is done, so nobody ever locks a half-initialised mutex. When a holder dies,
// the next locker gets the mutex: what it guards must tolerate a unit of work
// left half done. Locking and unlocking without contention make no system call.
class SharedMutex {
 public:
  SharedMutex() = default;
  ~SharedMutex() { close(); }
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  // Opens (creating and initialising when missing) the mutex of object `name`.
  // False when the system refuses, when the object is not this process's own
  // with mode 0600 (as SharedMemory), or when the process that took on the
  // initialisation has not finished it within a second (it died there).
  bool open(const std::string& name);
  bool is_open() const { return block_ != nullptr; }
  // Why the last open failed; empty after a successful one.
  const std::string& refusal() const { return refusal_; }
  // Unmaps the mutex. It must not be held by this process.
  void close();

  // Takes the mutex, waiting at most `patience_ms` milliseconds for another
  // holder (a holder that is stopped, not dead, must not hang this process for
  // ever). True when this process holds it afterwards, also after its holder
  // died.
  bool lock(int patience_ms);
  // Releases the mutex this process holds.
  void unlock();

 private:
  struct Block;  // the object's content: an init state word and the mutex
  std::string refusal_;
  Block* block_ = nullptr;  // mapped object, nullptr when not open
};

}  // namespace ziriz::platform
