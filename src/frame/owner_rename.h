// Renaming an owner (a user or a board) together with its folder, safe
// against a crash, a full disk or a lock timeout at any point.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/owner_data.h"
#include "store/connection.h"

namespace ziriz {

// Serialises renames of owners across processes while it lives. Waits at
// most lock_patience_ms() (0: one try).
class OwnerRenameLock {
 public:
  explicit OwnerRenameLock(int patience_ms = lock_patience_ms());
  ~OwnerRenameLock();
  OwnerRenameLock(const OwnerRenameLock&) = delete;
  OwnerRenameLock& operator=(const OwnerRenameLock&) = delete;
  bool held() const { return lock_ && lock_->held(); }

 private:
  std::unique_ptr<store::SiteLock> lock_;  // null without a site
};

// The rename of one owner (a user or a board) with its PersonalDatabase and
// user.ini, safe against a crash, a full disk or a timeout at any point. The
// caller changes the owner's row; this keeps the files and the intent:
//
//   OwnerRename r;              // the rename lock; an unfinished rename is
//   if (!r.held()) fail;        //   finished or rolled back first
//   r.begin(old, new, board, row);   // the intent, durably, before any change
//   ... the row gets its temporary name ...
//   if (!r.copy_data()) { row back to old; r.abandon(restored); fail; }
//   ... the row gets the new name ...
//   r.finish();                 // the old data and the intent go
//
// A process that dies anywhere leaves the intent (old name, new name, row);
// recover_owner_rename() then finishes the rename when the row carries the new
// name (the copies are complete by then) and rolls it back otherwise (the row
// gets its old name, the copies go). Failures are logged under "User".
class OwnerRename {
 public:
  OwnerRename();
  ~OwnerRename();
  OwnerRename(const OwnerRename&) = delete;
  OwnerRename& operator=(const OwnerRename&) = delete;

  // False when the rename lock was not had in time (logged).
  bool held() const { return held_; }

  // Records the intent durably: row `row` of the User table is renamed from
  // `old_name` to `new_name` (board names when `board`). False when it cannot
  // be written (logged); nothing is changed then.
  bool begin(std::string_view old_name, std::string_view new_name, bool board, int64_t row);
  // Copies the owner's data to the new folder (made when missing); the old
  // data stays. False when the folder cannot be made or a file cannot be
  // copied (logged): then no copy and no folder of it is left.
  bool copy_data();
  // After the row has the new name: removes the old data and the intent.
  void finish();
  // The rename is given up: removes the copies, and the intent when the row
  // has its old name back (`restored`; else the next recovery restores it).
  void abandon(bool restored);

  struct Names;  // what the intent records

 private:
  OwnerRenameLock lock_;
  bool held_ = false;
  bool begun_ = false;
  std::unique_ptr<Names> names_;
  std::unique_ptr<SettingsLock> settings_;  // from the copy of user.ini to the removal of the old one
};

// How recover_owner_rename waits for the rename lock.
enum class RenameLockWait {
  kBounded,  // lock_patience_ms() (ziriz-admin check)
  kTryOnce,  // a rename in progress is never a crashed one: leave it (a table's open)
};

// Finishes or rolls back a rename that a process left unfinished (see
// OwnerRename), under the rename lock. True when no rename is left unfinished
// afterwards. Called by the next rename, by the User table's open and by
// ziriz-admin check; cheap when there is nothing to do.
bool recover_owner_rename(RenameLockWait wait);

// recover_owner_rename(kTryOnce) for an open of the User table on `shared`,
// the SharedDatabase's connection, skipped while nothing was committed to the
// SharedDatabase since it last found no unfinished rename on this connection:
// an unfinished rename that anybody could see has renamed its row (a commit),
// and one that crashed before that leaves the data as it was (the next
// rename or ziriz-admin check removes its record).
bool recover_owner_rename_at_open(store::Connection& shared);

// Renames: checkpoints where a test makes the renaming process die (SIGKILL)
// at the `point`th step; 0 turns it off.
void set_rename_kill_point_for_testing(int point);

}  // namespace ziriz
