// Questions about one user, and renaming a user or board with its folder.
#include "frame/data_location.h"
#include "frame/export.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "frame/record_fields.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"
#include "users/user_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

constexpr const char* kRenamingName = "--icl--";

// The user-table object to search: the open FamilyCursor, or a temporary
// object opened on ordinary users of that name.
class UserLookup {
 public:
  explicit UserLookup(const char* name) {
    rs_ = user_cursor().open_object();
    if (rs_ == nullptr) {
      temporary_ = std::make_unique<CUserRecordSet>();
      if (temporary_->OpenFiltered(nullptr, name, nullptr)) rs_ = temporary_.get();
    }
  }
  ~UserLookup() {
    if (temporary_ && temporary_->IsOpen()) temporary_->Close();
  }
  CUserRecordSet* get() const { return rs_; }

 private:
  std::unique_ptr<CUserRecordSet> temporary_;
  CUserRecordSet* rs_ = nullptr;
};

// A name that can become a folder of its own in data/USER or data/Board.
bool is_folder_name(const char* name) {
  return name != nullptr && *name != '\\' && is_valid_owner_name(name);
}

// Moves the PersonalDatabase and user.ini of `old_name` to the folder of
// `new_name` under the owner area `area`. False when nothing could be moved
// (the new folder cannot be made, or the database cannot be copied): then
// everything stays where it was.
bool move_owner_folder(const std::string& area, const char* old_name, const char* new_name) {
  if (!is_folder_name(old_name)) return true;  // such a name never had a folder
  std::string old_folder = platform::child_path(area, old_name) + "/";
  std::string new_folder = platform::child_path(area, new_name) + "/";
  if (!platform::make_folder(area.substr(0, area.size() - 1)) || !platform::make_folder(new_folder)) return false;
  std::string old_db = old_folder + "ziriz.u";
  if (platform::is_file(old_db)) {
    try {
      store::sqlite::copy_database(old_db, new_folder + "ziriz.u");
    } catch (const store::StoreError&) {
      return false;
    }
    store::sqlite::remove_database(old_db);
  }
  // user.ini moves also when the old folder had no database yet.
  std::string old_ini = old_folder + "user.ini";
  if (platform::is_file(old_ini) && platform::copy_file_replace(old_ini, new_folder + "user.ini"))
    platform::remove_file(old_ini);
  platform::remove_folder(old_folder);  // only when nothing else is left in it
  return true;
}

}  // namespace

extern "C" {

ZIRIZ_API int dbUserIsAdmin(const char* name) {
  return guarded(0, [&] {
    if (name == nullptr) return 0;
    UserLookup lookup(name);
    CUserRecordSet* rs = lookup.get();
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
      if (name == nullptr || rs->IsNamed(name)) return rs->Fill(*rec) ? 1 : 0;
      if (!rs->Next()) return 0;
    }
    return 0;
  });
}

ZIRIZ_API int dbUserNameChange(const char* old_name, const char* new_name, const char* type) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    if (old_name == nullptr || *old_name == '\0' || !is_folder_name(new_name)) return 0;
    std::string data = data_folder();
    // Renames never interleave on the temporary name or on the folders.
    platform::FileLock serial(data + ".rename.lock");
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

    bool board = type != nullptr && std::string_view(type) == kBoardType;
    std::string area = platform::child_path(data, board ? "Board" : "USER") + "/";
    bool moved = move_owner_folder(area, old_name, new_name);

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
