// Questions about one user, and renaming a user or board with its folder.
#include "users/user_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

// The user-table object to search: the open FamilyCursor, or a temporary
// object opened on ordinary users of that name. It makes no data location:
// without one the object still opens the site's SharedDatabase.
BorrowedCursor<CUserRecordSet> lookup(const char* name) {
  return BorrowedCursor<CUserRecordSet>(user_cursor(), [&](CUserRecordSet& rs) {
    return rs.OpenFiltered(nullptr, name, nullptr);
  });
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

// Renames the row and moves the owner's data with it; a crash, a full disk
// or a timeout at any point leaves the user under one name with all its data.
ZIRIZ_API int dbUserNameChange(const char* old_name, const char* new_name, const char* type) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    if (old_name == nullptr || *old_name == '\0' || new_name == nullptr || !is_user_name(new_name)) return 0;
    CUserRecordSet t;
    int64_t row = 0;
    store::RenameOfRow of_row;
    // Under the rename lock, after an unfinished rename has ended.
    of_row.find = [&]() -> std::optional<store::OwnerRenaming> {
      if (!t.OpenFiltered(nullptr, new_name, type)) return std::nullopt;
      if (!t.IsEOF()) return std::nullopt;  // the new name is taken
      t.Close();
      if (!t.OpenFiltered(nullptr, old_name, type) || t.IsEOF()) return std::nullopt;
      if (!t.Logged("Edit Error:", [&] { row = t.GetBookmark(); })) return std::nullopt;
      bool board = type != nullptr && std::string_view(type) == kBoardType;
      return store::OwnerRenaming{old_name, new_name, board, row};
    };
    // Sets the row's name; true when stored.
    of_row.name_row = [&](const std::string& name) {
      if (!t.Logged("Edit Error:", [&] { t.SetBookmark(row); }) || !t.EditLogged()) return false;
      t.set_text(CUserRecordSet::kName, name.c_str());
      return t.UpdateLogged() == 1;
    };
    return rename_owner(of_row) ? 1 : 0;
  });
}

}  // extern "C"
