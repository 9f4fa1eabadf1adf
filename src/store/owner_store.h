// What a site keeps of its owners beside their PersonalDatabases: each
// owner's settings text (user.ini), the record of a rename in progress, and
// the site's locks of those. Every engine provides one (Engine::owners), so
// that every web host of a site sees the same.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ziriz::store {

// A lock of the site, held from its making (when held() says so) until it is
// destroyed or its process ends, however it ends.
class SiteLock {
 public:
  virtual ~SiteLock() = default;
  virtual bool held() const = 0;
};

class OwnerStore {
 public:
  virtual ~OwnerStore() = default;

  // The owner's settings text; nothing when the owner has none, or the owner
  // name is refused. `unreadable`, when given, is set when the owner has
  // settings that cannot be read (rewriting them would lose them).
  virtual std::optional<std::string> read_settings(std::string_view owner, bool* unreadable = nullptr) = 0;
  // Makes what writing the owner's settings needs before the settings lock
  // is taken (a user's folders above its own, for a site that keeps files).
  virtual void prepare_settings(std::string_view owner) = 0;
  // Replaces the owner's settings text as one step (a reader or a crash
  // never sees half of it); a user's place for them is made as needed, a
  // board's only where the site keeps boards. False when not done.
  virtual bool write_settings(std::string_view owner, const std::string& text) = 0;
  // True when the owner has settings.
  virtual bool has_settings(std::string_view owner) = 0;
  // The settings of `from` given to `to` too (replacing theirs), durably;
  // true when `from` has none.
  virtual bool copy_settings(std::string_view from, std::string_view to) = 0;
  // Removes the owner's settings; true when it has none afterwards.
  virtual bool remove_settings(std::string_view owner) = 0;

  // Makes the place of an owner's data (the folder of a site that keeps
  // files); true when it is there afterwards, false for a refused name.
  virtual bool prepare_owner(std::string_view owner) = 0;
  // Removes what interrupted writes left of the owner's data, and its place
  // when nothing of it is left there.
  virtual void tidy_owner(std::string_view owner) = 0;

  // The record of a rename in progress, durably written, read and removed
  // (see store/kept_rename.h); the text is the caller's.
  virtual bool has_rename_record() = 0;
  virtual std::optional<std::string> read_rename_record() = 0;
  virtual bool write_rename_record(const std::string& text) = 0;
  virtual bool remove_rename_record() = 0;

  // The lock of every owner's settings (their writers and a rename's move of
  // them), and the lock of renames, waiting at most `patience_ms` (0: one
  // try). Never held without a place to keep it.
  virtual std::unique_ptr<SiteLock> lock_settings(int patience_ms) = 0;
  virtual std::unique_ptr<SiteLock> lock_renames(int patience_ms) = 0;

  // The maintenance lock of a site whose hosts share one store (a server
  // engine's), held by a maintenance (restore, upgrade, migrate) from its
  // making until it is destroyed or its process ends, however it ends: while
  // it is held, every other process's writes wait (and then fail with 3260),
  // its opens are refused and IsdbZirizExit answers 1 on every host. Waits
  // at most `patience_ms` for another maintenance and the writes in
  // progress. Null on a site whose maintenance lock is the lock file beside
  // the library (ruRuvi.lock), which the maintenance takes itself.
  virtual std::unique_ptr<SiteLock> lock_maintenance(int patience_ms) {
    (void)patience_ms;
    return nullptr;
  }
  // True when another process, of any host, holds the lock above.
  virtual bool maintenance_elsewhere() { return false; }

  // Why the last operation above failed when there is more to say than
  // that it did: the description of kLinkInSite when a symbolic link stood
  // where the site's own file or folder belongs (on a site that keeps
  // files); empty otherwise. For the caller's ErrorLog line.
  virtual std::string failure() const = 0;
};

}  // namespace ziriz::store
