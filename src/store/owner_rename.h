// Renaming an owner (a user or a board) with its data: what an engine's
// rename asks of the library above it. The engine keeps the owner's
// PersonalDatabase and settings; the row of the User table that names the
// owner, and what an owner name is, are the library's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ziriz::store {

// One rename: the row of the User table that names the owner, and its
// names before and after, as the row carries them.
struct OwnerRenaming {
  std::string old_name, new_name;
  bool board = false;
  std::int64_t row = 0;
};

// The caller's part of one rename, called by the engine while it holds
// whatever keeps renames apart (no unfinished rename is left then).
struct RenameOfRow {
  // Finds the row and says what is renamed; nothing when the rename cannot
  // be made (the new name taken, the old one missing, a failure the caller
  // has told of).
  std::function<std::optional<OwnerRenaming>()> find;
  // Gives the row found the name `name`; true when stored (the caller has
  // told of a failure).
  std::function<bool(const std::string& name)> name_row;
};

// Where a rename's failures and recoveries are told.
enum class RenameReport {
  kRename,        // the rename's own lines
  kSettingsLock,  // the settings lock not had because of what stood in its way
};

// What every rename and recovery of an engine asks of the library.
class RenameHost {
 public:
  virtual ~RenameHost() = default;
  // The owner whose data a row's name names ("taro", "\Board\news"); empty
  // for a name that never has data of its own.
  virtual std::string owner_of(const std::string& name, bool board) = 0;
  // The name a row carries while its owner's data moves: no owner's name.
  virtual std::string moving_name() = 0;
  // The name the row `row` of the User table carries; nothing when the row
  // is gone. Throws StoreError.
  virtual std::optional<std::string> row_name(std::int64_t row) = 0;
  // Gives the row `row` the name `name`. Throws StoreError.
  virtual void set_row_name(std::int64_t row, const std::string& name) = 0;
  // How long a rename waits for a lock another process holds.
  virtual int patience_ms() = 0;
  // Tells of a failure or of a rename ended by a recovery (one line).
  virtual void report(RenameReport about, const std::string& line) = 0;
};

// What a look for an unfinished rename found.
enum class RenameRecovery {
  kNone,     // none was left unfinished
  kEnded,    // one was finished or rolled back
  kSkipped,  // this process is renaming: nothing was looked at
  kFailed,   // one is left unfinished (its lock busy, or a step failed: told)
};

}  // namespace ziriz::store
