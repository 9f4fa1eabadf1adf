// The User family: listing, reading, storing, adding and deleting users and boards.
#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/export.h"
#include "frame/record_fields.h"
#include "users/password_scrambler.h"
#include "users/user_table.h"
#include "ziriz.h"

namespace ziriz {

FamilyCursor<CUserRecordSet>& user_cursor() {
  static FamilyCursor<CUserRecordSet> cursor(Family::kUser);
  return cursor;
}

namespace {

// Opens the User FamilyCursor with the filters; `re_open_line` writes the
// entry point's own "Re Open" line when a cursor existed.
int open_users(const char* group, const char* name, const char* type, bool re_open_line) {
  if (re_open_line && user_cursor().get() != nullptr) write_error_log("User", "Re Open", "");
  user_cursor().dispose();
  if (!ensure_data_location(nullptr)) return 0;
  return user_cursor().renew().OpenFiltered(group, name, type) ? 1 : 0;
}

}  // namespace
}  // namespace ziriz

using namespace ziriz;

extern "C" {

ZIRIZ_API int dbUserOpen(const char* group, const char* name, const char* type) {
  return guarded(0, [&] { return open_users(group, name, type, true); });
}

ZIRIZ_API int dbUserOpenBoard(void) {
  return guarded(0, [] { return open_users(nullptr, nullptr, kBoardType, false); });
}

ZIRIZ_API int dbUserGet(DB_USER* rec, int32_t advance) {
  return guarded(0, [&] {
    CUserRecordSet* rs = user_cursor().open_object();
    if (rs == nullptr || rec == nullptr) return 0;
    while (!rs->IsEOF()) {
      if (!rs->group_filter().empty() && !rs->InGroupFilter()) {
        if (!rs->Next()) return 0;
        continue;
      }
      if (!rs->Fill(*rec)) return 0;
      if (advance != 0) rs->Next();
      return 1;
    }
    return 0;
  });
}

ZIRIZ_API int dbUserFirst(void) {
  return guarded(0, [] {
    CUserRecordSet* rs = user_cursor().open_object();
    return rs != nullptr && rs->First() ? 1 : 0;
  });
}

ZIRIZ_API int dbUserNext(void) {
  return guarded(0, [] {
    CUserRecordSet* rs = user_cursor().open_object();
    return rs != nullptr && !rs->IsEOF() && rs->Next() ? 1 : 0;
  });
}

ZIRIZ_API int dbUserUpdate(const char* name, const DB_USER* rec) {
  return guarded(0, [&] {
    CUserRecordSet* rs = user_cursor().open_object();
    if (rs == nullptr || rec == nullptr) return 0;
    if (name != nullptr) {
      if (!rs->IsNamed(name) && !rs->FindName(name)) return 0;
    } else if (rs->IsEOF()) {
      return 0;
    }
    if (!rs->EditLogged()) return 0;
    bool ready = false;
    if (!rs->Logged("Update Error:", [&] { ready = rs->Store(*rec); }) || !ready) {
      // A password that cannot be scrambled is never stored in the clear.
      rs->CancelUpdate();
      return 0;
    }
    return rs->UpdateLogged();
  });
}

ZIRIZ_API int dbUserAppend(const char* name, const char* reading, const char* password, int32_t admin,
                           int32_t level) {
  return guarded(0, [&] {
    CUserRecordSet* rs = user_cursor().open_object();
    if (rs == nullptr || name == nullptr || *name == '\0') return 0;
    std::string scrambled;
    if (password != nullptr && *password != '\0') {
      const char* s = scramble_password(password);
      if (s == nullptr) return 0;
      scrambled = s;
    }
    if (!rs->Logged("AddNew Error:", [&] {
          rs->AddNew();
          rs->set_text(CUserRecordSet::kName, name);
          rs->set_text(CUserRecordSet::kReading, arg_text(reading));
          rs->set_text(CUserRecordSet::kPassword, scrambled);
          rs->set_yes_no(CUserRecordSet::kAdmin, admin != 0);
          rs->set_number(CUserRecordSet::kLevel, level);
        })) {
      rs->CancelUpdate();
      return 0;
    }
    return rs->UpdateLogged();
  });
}

ZIRIZ_API int dbUserDelete(const char* name) {
  return guarded(0, [&] {
    if (name == nullptr) return 0;
    bool opened_here = user_cursor().get() == nullptr;
    if (opened_here && !open_users(nullptr, name, nullptr, false)) {
      user_cursor().dispose();
      return 0;
    }
    int deleted = 0;
    if (CUserRecordSet* rs = user_cursor().open_object(); rs != nullptr && rs->FindName(name))
      deleted = rs->DeleteLogged();
    if (opened_here) user_cursor().dispose();
    return deleted;
  });
}

ZIRIZ_API void dbUserClose(void) {
  guarded_void([] { user_cursor().dispose(); });
}

}  // extern "C"
