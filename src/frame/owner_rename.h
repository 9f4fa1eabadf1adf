// Renaming an owner (a user or a board) together with its data, safe
// against a crash, a full disk or a lock timeout at any point: an operation
// of the site's engine (store::Engine::rename_owner), told here what an
// owner and the User table's row of one are. Failures are logged under
// "User".
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/owner_data.h"
#include "store/connection.h"
#include "store/owner_rename.h"

namespace ziriz {

// Renames an owner with its PersonalDatabase and settings on the library's
// site: `row` finds the User row and names it (see store::RenameOfRow).
// True when renamed.
bool rename_owner(const store::RenameOfRow& row);

// How recover_owner_rename waits for the rename lock.
enum class RenameLockWait {
  kBounded,  // lock_patience_ms() (ziriz-admin check)
  kTryOnce,  // a rename in progress is never a crashed one: leave it (a table's open)
};

// Finishes or rolls back a rename that a process left unfinished (the
// engine's finish_interrupted_rename). Called by the next rename, by the User
// table's open and by ziriz-admin check; cheap when there is nothing to do.
// Without a site there is nothing to finish.
store::RenameRecovery finish_owner_rename(RenameLockWait wait);
// True when no rename is left unfinished afterwards.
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
