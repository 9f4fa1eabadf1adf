// Questions about one user, and renaming a user or board with its folder.
#include "users/user_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

constexpr const char* kRenamingName = "--icl--";

// The user-table object to search: the open FamilyCursor, or a temporary
// object opened on ordinary users of that name.
BorrowedCursor<CUserRecordSet> lookup(const char* name) {
  return BorrowedCursor<CUserRecordSet>(user_cursor(), [&](CUserRecordSet& rs) {
    return ensure_data_location(nullptr) && rs.OpenFiltered(nullptr, name, nullptr);
  });
}

// The owner name of a user or, with the board type, a board.
std::string owner_of(const char* name, const char* type) {
  bool board = type != nullptr && std::string_view(type) == kBoardType;
  return board ? std::string("\\Board\\") + name : std::string(name);
}

// A name that can become a folder of its own in data/USER or data/Board.
bool is_folder_name(const char* name) {
  return name != nullptr && *name != '\\' && is_valid_owner_name(name);
}

}  // namespace

extern "C" {

ZIRIZ_API int dbUserIsAdmin(const char* name) {
  return guarded(0, [&] {
    if (name == nullptr) return 0;
    auto users = lookup(name);
    CUserRecordSet* rs = users.get();
    if (rs == nullptr || !rs->FindName(name)) return 0;
    return rs->yes_no(CUserRecordSet::kAdmin) ? 1 : 0;
  });
}

ZIRIZ_API int dbUserGetLevel(const char* name) {
  return guarded(0, [&] {
    if (name == nullptr) return 0;
    bool opened_here = user_cursor().get() == nullptr;
    if (opened_here && ensure_data_location(nullptr)) user_cursor().renew().OpenFiltered(nullptr, name, nullptr);
    int level = 0;
    if (CUserRecordSet* rs = user_cursor().open_object(); rs != nullptr && rs->First() && rs->IsNamed(name))
      level = rs->number(CUserRecordSet::kLevel);
    if (opened_here) user_cursor().dispose();
    return level;
  });
}

ZIRIZ_API int dbUserGetName(const char* name, DB_USER* rec) {
  return guarded(0, [&] {
    CUserRecordSet* rs = user_cursor().open_object();
    if (rs == nullptr || rec == nullptr || !rs->First()) return 0;
    while (!rs->IsEOF()) {
      if (name == nullptr || rs->IsNamed(name)) return user_fields().fill(*rs, *rec) ? 1 : 0;
      if (!rs->Next()) return 0;
    }
    return 0;
  });
}

ZIRIZ_API int dbUserNameChange(const char* old_name, const char* new_name, const char* type) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    if (old_name == nullptr || *old_name == '\0' || !is_folder_name(new_name)) return 0;
    // Renames never interleave on the temporary name or on the folders.
    OwnerRenameLock serial;
    if (!serial.held()) return 0;

    CUserRecordSet t;
    if (!t.OpenFiltered(nullptr, new_name, type)) return 0;
    if (!t.IsEOF()) return 0;  // the new name is taken
    t.Close();
    if (!t.OpenFiltered(nullptr, old_name, type) || t.IsEOF()) return 0;
    if (!t.EditLogged()) return 0;
    t.set_text(CUserRecordSet::kName, kRenamingName);
    if (!t.UpdateLogged()) return 0;
    int64_t renamed_row = t.GetLastModifiedBookmark();

    bool moved = !is_folder_name(old_name) || move_owner_data(owner_of(old_name, type), owner_of(new_name, type));

    int stored = 0;
    t.Logged("Edit Error:", [&] { t.SetBookmark(renamed_row); });
    if (t.EditLogged()) {
      t.set_text(CUserRecordSet::kName, moved ? new_name : old_name);
      stored = t.UpdateLogged();
    }
    t.Close();
    return stored;
  });
}

}  // extern "C"
