// The owners of personal data (users and boards) as the frame sees them:
// whether one exists, the User table's columns that say who one is, and the
// lock of their settings files.
#pragma once

#include <memory>
#include <string_view>

#include "frame/owner_identity.h"
#include "store/owner_store.h"

namespace ziriz {

// True when the owner of a personal family exists: a user ("taro") or a
// board ("\Board\news", prefix in any ASCII case) of the User table. Owner
// names that would leave the data folder never exist. A store failure is
// logged under "User" and answers 0.
int owner_exists(std::string_view owner);

namespace store { struct TableDef; }

// The User table's columns that say who an owner is, resolved once.
struct OwnerColumns {
  const store::TableDef* table;
  int name;
  int type;
};
const OwnerColumns& owner_columns();

// How long a request waits for a file lock another process holds (renames,
// settings files) before it gives up.
int lock_patience_ms();
void set_lock_patience_for_testing(int ms);

// When the site's owner store told why its last operation failed (a symbolic
// link where a file or folder of the site belongs), writes that as an
// ErrorLog line and answers true.
bool log_owner_failure(const store::OwnerStore& owners, const char* log_name, const char* context);

// Serialises the writers of every settings file (user.ini) of the site across
// processes while it lives, and a rename's move of one. Waits at most
// lock_patience_ms().
class SettingsLock {
 public:
  SettingsLock();
  bool held() const { return lock_ && lock_->held(); }

 private:
  std::unique_ptr<store::SiteLock> lock_;  // null without a site
};

}  // namespace ziriz
