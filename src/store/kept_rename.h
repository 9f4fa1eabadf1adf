// The rename of an owner in durable steps, for an engine whose databases
// and owner data cannot change together in one transaction (one that keeps
// files): every step is an operation of the engine and its owner store, and
// a record of the rename, written before anything changes, lets the next
// rename, the next open of the User table or a check end it after a crash:
//
//   the rename lock; an unfinished rename is finished or rolled back first
//   the record (old name, new name, row), durably
//   the row gets the moving name
//   the owner's database and settings copied to the new owner (the old stay)
//   the row gets the new name
//   the old database and settings removed, then the record
//
// A process that dies anywhere leaves the record; the recovery then finishes
// the rename when the row carries the new name (the copies are complete by
// then) and rolls it back otherwise (the row gets its old name, the copies
// go). Failures are told to the host.
#pragma once

#include "store/engine.h"
#include "store/owner_rename.h"

namespace ziriz::store {

// Engine::rename_owner done in those steps on `engine`.
bool kept_rename_owner(Engine& engine, const RenameOfRow& row, RenameHost& host);

// Engine::finish_interrupted_rename done so on `engine`.
RenameRecovery kept_finish_interrupted_rename(Engine& engine, RenameHost& host, int patience_ms);

// Kept renames: checkpoints where a test makes the renaming process die
// (SIGKILL) at the `point`th step; 0 turns it off.
void set_kept_rename_kill_point_for_testing(int point);

}  // namespace ziriz::store
