// The owners of personal data (users and boards) as the frame sees them:
// whether one exists, and moving an owner's data on a rename.
#pragma once

#include <string_view>

#include "platform/file_lock.h"

namespace ziriz {

// The type of a bulletin board's row of the User table; an ordinary user's
// type is empty.
inline constexpr const char* kBoardType = "掲示板";

// True when the owner of a personal family exists: a user ("taro") or a
// board ("\Board\news", prefix in any ASCII case) of the User table. Owner
// names that would leave the data folder never exist. A store failure is
// logged under "User" and answers 0.
int owner_exists(std::string_view owner);

// Moves everything of `old_owner` to `new_owner`: the PersonalDatabase (with
// what its write-ahead log holds) and user.ini, then removes the old folder
// when nothing else is left in it. user.ini moves also when there is no
// database. False when nothing could be moved (the new folder cannot be made,
// or the database cannot be copied): then everything stays where it was.
bool move_owner_data(std::string_view old_owner, std::string_view new_owner);

// Serialises renames of owners across processes while it lives.
class OwnerRenameLock {
 public:
  OwnerRenameLock();
  bool held() const { return lock_.held(); }

 private:
  platform::FileLock lock_;
};

}  // namespace ziriz
