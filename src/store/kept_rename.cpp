#include "store/kept_rename.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "store/store_error.h"

namespace ziriz::store {
namespace {

bool g_rename_lock_held_here = false;  // this process holds the rename lock
int g_kill_point = 0;

void checkpoint(int point) {
  if (g_kill_point == point) ::raise(SIGKILL);
}

// The rename lock, known to be held by this process while it lives.
class RenameLock {
 public:
  RenameLock(OwnerStore& owners, int patience_ms) : lock_(owners.lock_renames(patience_ms)) {
    if (held()) g_rename_lock_held_here = true;
  }
  ~RenameLock() {
    if (held()) g_rename_lock_held_here = false;
  }
  RenameLock(const RenameLock&) = delete;
  RenameLock& operator=(const RenameLock&) = delete;
  bool held() const { return lock_ && lock_->held(); }

 private:
  std::unique_ptr<SiteLock> lock_;
};

// Tells why the last step of the owner store failed, when it says more than
// that it did (a symbolic link in the way); true then.
bool tell_failure(const OwnerStore& owners, RenameHost& host, RenameReport about = RenameReport::kRename) {
  std::string why = owners.failure();
  if (why.empty()) return false;
  host.report(about, why);
  return true;
}

void tell_store_error(RenameHost& host, const StoreError& error) {
  host.report(RenameReport::kRename, "(" + std::to_string(static_cast<int>(error.number())) + ") " + error.description());
}

// The lock of every owner's settings, told of when a link stops it.
std::unique_ptr<SiteLock> lock_settings(OwnerStore& owners, RenameHost& host) {
  std::unique_ptr<SiteLock> lock = owners.lock_settings(host.patience_ms());
  if (!lock->held()) tell_failure(owners, host, RenameReport::kSettingsLock);
  return lock;
}

std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : hex.substr(i, 2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + d;
    }
    out += static_cast<char>(value);
  }
  return out;
}

// Everything a rename touches, from its record.
struct Names {
  OwnerRenaming renaming;
  std::string old_owner, new_owner;  // empty for a name that never had data of its own

  Names(OwnerRenaming r, RenameHost& host) : renaming(std::move(r)) {
    old_owner = host.owner_of(renaming.old_name, renaming.board);
    new_owner = host.owner_of(renaming.new_name, renaming.board);
  }
  const std::string& old_name() const { return renaming.old_name; }
  const std::string& new_name() const { return renaming.new_name; }
  bool old_valid() const { return !old_owner.empty(); }
  bool new_valid() const { return !new_owner.empty(); }

  std::string record() const {
    return "old=" + to_hex(renaming.old_name) + "\nnew=" + to_hex(renaming.new_name) +
           "\nboard=" + (renaming.board ? "1" : "0") + "\nrow=" + std::to_string(renaming.row) + "\n";
  }
};

std::optional<OwnerRenaming> parse_record(std::string_view text) {
  OwnerRenaming n;
  bool have_old = false, have_new = false, have_row = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "old") {
      auto v = from_hex(value);
      if (!v) return std::nullopt;
      n.old_name = *v;
      have_old = true;
    } else if (key == "new") {
      auto v = from_hex(value);
      if (!v) return std::nullopt;
      n.new_name = *v;
      have_new = true;
    } else if (key == "board") {
      n.board = value == "1";
    } else if (key == "row") {
      n.row = std::atoll(std::string(value).c_str());
      have_row = n.row > 0;
    }
  }
  if (!have_old || !have_new || !have_row || n.old_name.empty() || n.new_name.empty()) return std::nullopt;
  return n;
}

// One rename's steps on an engine and its owner store.
class Steps {
 public:
  Steps(Engine& engine, RenameHost& host) : engine_(engine), owners_(engine.owners()), host_(host) {}

  // Rolls the data back: every copy at the new owner goes, and its place
  // when this left it empty. Data of the new owner is a copy when the old
  // owner still has the original.
  void remove_copies(const Names& n) {
    if (!n.old_valid() || !n.new_valid()) return;
    engine_.clean_personal(n.new_owner);
    if (engine_.exists(DatabaseName::personal(n.old_owner))) engine_.remove(DatabaseName::personal(n.new_owner));
    if (owners_.has_settings(n.old_owner)) owners_.remove_settings(n.new_owner);
    owners_.tidy_owner(n.new_owner);
  }

  // Finishes the data: the originals go once their copies are at the new
  // owner. True when nothing of the old owner is left.
  bool remove_originals(const Names& n, std::unique_ptr<SiteLock>& settings) {
    if (!n.old_valid() || !n.new_valid()) return true;
    checkpoint(5);
    bool db_left = engine_.exists(DatabaseName::personal(n.old_owner));
    if (db_left && engine_.exists(DatabaseName::personal(n.new_owner))) {
      engine_.remove(DatabaseName::personal(n.old_owner));
      db_left = engine_.exists(DatabaseName::personal(n.old_owner));
    }
    checkpoint(6);
    bool ini_left = owners_.has_settings(n.old_owner);
    if (ini_left && owners_.has_settings(n.new_owner)) ini_left = !owners_.remove_settings(n.old_owner);
    settings.reset();
    checkpoint(7);
    engine_.clean_personal(n.old_owner);
    owners_.tidy_owner(n.old_owner);  // its place goes only when nothing else is left in it
    checkpoint(8);
    return !db_left && !ini_left;
  }

  bool remove_record() { return owners_.remove_rename_record(); }

  // Finishes or rolls back the rename the record holds; the caller holds the
  // rename lock. True when the record is gone afterwards.
  bool recover_locked() {
    if (!owners_.has_rename_record()) return true;
    std::optional<std::string> text = owners_.read_rename_record();
    std::optional<OwnerRenaming> renaming = text ? parse_record(*text) : std::nullopt;
    if (!renaming) {
      tell("an unreadable rename record was removed");
      return remove_record();
    }
    const Names n(*renaming, host_);
    std::unique_ptr<SiteLock> settings = lock_settings(owners_, host_);
    if (!settings->held()) {
      tell("settings files locked: the unfinished rename of " + n.old_name() + " waits");
      return false;
    }
    try {
      std::optional<std::string> name = host_.row_name(n.renaming.row);
      if (name && *name == n.new_name()) {
        if (!remove_originals(n, settings)) {
          tell("the old data of " + n.old_name() + " cannot be removed");
          return false;
        }
        tell("the unfinished rename of " + n.old_name() + " to " + n.new_name() + " was finished");
      } else {
        remove_copies(n);
        if (name && *name == host_.moving_name()) host_.set_row_name(n.renaming.row, n.old_name());
        tell("the unfinished rename of " + n.old_name() + " to " + n.new_name() + " was rolled back");
      }
    } catch (const StoreError& error) {
      tell_store_error(host_, error);
      return false;
    }
    return remove_record();
  }

  // Copies the owner's data to the new owner (its place made when missing);
  // the old data stays. False when the place cannot be made or data cannot
  // be copied (told): then no copy and no place of it is left. Holds the
  // settings lock in `settings` when true.
  bool copy_data(const Names& n, std::unique_ptr<SiteLock>& settings) {
    if (!n.old_valid()) return true;  // such a name never had data of its own
    if (!n.new_valid() || !owners_.prepare_owner(n.new_owner)) {
      if (n.new_valid()) tell_failure(owners_, host_);
      tell("cannot create the folder of " + n.new_name());
      return false;
    }
    checkpoint(2);
    try {
      if (engine_.exists(DatabaseName::personal(n.old_owner))) engine_.copy_personal(n.old_owner, n.new_owner);
    } catch (const StoreError& error) {
      tell_store_error(host_, error);
      remove_copies(n);
      return false;
    }
    checkpoint(3);
    settings = lock_settings(owners_, host_);
    bool copied = settings->held() && owners_.copy_settings(n.old_owner, n.new_owner);
    if (!copied) {
      settings.reset();
      tell_failure(owners_, host_);
      tell("cannot copy the settings of " + n.old_name());
      remove_copies(n);
      return false;
    }
    checkpoint(4);
    return true;
  }

  // The whole rename, under the rename lock and after any recovery.
  bool rename(const RenameOfRow& row) {
    std::optional<OwnerRenaming> renaming = row.find();
    if (!renaming) return false;
    const Names n(*renaming, host_);
    if (!owners_.write_rename_record(n.record())) {
      tell_failure(owners_, host_);
      tell("cannot record the rename of " + n.old_name());
      return false;
    }
    checkpoint(1);
    std::unique_ptr<SiteLock> settings;
    if (!row.name_row(host_.moving_name())) {
      remove_copies(n);  // the next recovery looks at the row
      return false;
    }
    if (copy_data(n, settings) && row.name_row(n.new_name())) {
      if (remove_originals(n, settings))
        remove_record();
      else
        tell("the old data of " + n.old_name() + " cannot be removed");  // the next recovery tries again
      return true;
    }
    // Nothing moved, or the new name could not be stored: the old name back.
    bool restored = row.name_row(n.old_name());
    settings.reset();
    remove_copies(n);
    if (restored) remove_record();  // else the next recovery restores the row
    return false;
  }

  void tell(const std::string& line) { host_.report(RenameReport::kRename, line); }

 private:
  Engine& engine_;
  OwnerStore& owners_;
  RenameHost& host_;
};

}  // namespace

void set_kept_rename_kill_point_for_testing(int point) { g_kill_point = point; }

bool kept_rename_owner(Engine& engine, const RenameOfRow& row, RenameHost& host) {
  OwnerStore& owners = engine.owners();
  Steps steps(engine, host);
  // Renames never interleave; one a crashed process left is ended first.
  RenameLock lock(owners, host.patience_ms());
  if (!lock.held()) {
    // A link in place of the lock file holds nothing: that is said instead.
    if (!tell_failure(owners, host)) steps.tell("another rename did not end in time");
    return false;
  }
  if (!steps.recover_locked()) return false;
  return steps.rename(row);
}

RenameRecovery kept_finish_interrupted_rename(Engine& engine, RenameHost& host, int patience_ms) {
  if (g_rename_lock_held_here) return RenameRecovery::kSkipped;
  OwnerStore& owners = engine.owners();
  if (!owners.has_rename_record()) return RenameRecovery::kNone;
  RenameLock lock(owners, patience_ms);
  if (!lock.held()) return RenameRecovery::kFailed;
  return Steps(engine, host).recover_locked() ? RenameRecovery::kEnded : RenameRecovery::kFailed;
}

}  // namespace ziriz::store
