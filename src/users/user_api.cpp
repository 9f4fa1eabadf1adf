// The User family: listing, reading, storing, adding and deleting users and boards.
#include "frame/error_log.h"
#include "users/password_scrambler.h"
#include "users/user_table.h"
#include "ziriz.h"

namespace ziriz {

FamilyCursor<CUserRecordSet>& user_cursor() {
  static FamilyCursor<CUserRecordSet> cursor(Family::kUser);
  return cursor;
}

namespace {

using Rs = CUserRecordSet;

// Opens the User FamilyCursor with the filters; `re_open_line` writes the
// entry point's own "Re Open" line when a cursor existed.
int open_users(const char* group, const char* name, const char* type, bool re_open_line) {
  if (re_open_line && user_cursor().get() != nullptr) write_error_log("User", "Re Open", "");
  user_cursor().dispose();
  return open_family(user_cursor(), [&](Rs& rs) { rs.SetFilters(group, name, type); });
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

// The next row in the group filter, if one is set: the rows the open did not
// mark are stepped over unread.
ZIRIZ_API int dbUserGet(DB_USER* rec, int32_t advance) {
  return on_open_cursor(user_cursor(), [&](Rs& rs) {
    if (rs.group_filter().empty()) return get_row(rs, *rec, user_fields(), advance != 0);
    while (!rs.IsEOF() && !rs.IsGroupMember())
      if (!rs.NextGroupMember()) return 0;
    if (get_row(rs, *rec, user_fields(), false) == 0) return 0;
    if (advance != 0) rs.StepNext();  // a failed move is logged; the row was copied
    return 1;
  }, rec);
}

ZIRIZ_API int dbUserFirst(void) {
  return on_open_cursor(user_cursor(), [](Rs& rs) { return rs.First() ? 1 : 0; });
}

ZIRIZ_API int dbUserNext(void) {
  return on_open_cursor(user_cursor(), [](Rs& rs) { return !rs.IsEOF() && rs.Next() ? 1 : 0; });
}

// Changes the row named `name` (the current one when it is), or the current
// row. A new name is refused as dbUserAppend refuses it.
ZIRIZ_API int dbUserUpdate(const char* name, const DB_USER* rec) {
  return on_open_cursor(user_cursor(), [&](Rs& rs) {
    if (name != nullptr ? !rs.IsNamed(name) && !rs.FindName(name) : rs.IsEOF()) return 0;
    // A new name must be one a folder can carry; a row keeps the name it has.
    std::string_view given = field_text(rec->name);
    bool renames = false;
    if (!rs.Logged("Edit Error:", [&] { renames = given != rs.text_view(Rs::kName); })) return 0;
    if (renames && !is_user_name(given)) return 0;
    return store_record(rs, RowChange::kEdit, {"Edit Error:", "Update Error:"}, user_fields(), *rec) ? 1 : 0;
  }, rec);
}

ZIRIZ_API int dbUserAppend(const char* name, const char* reading, const char* password, int32_t admin,
                           int32_t level) {
  return on_open_cursor(user_cursor(), [&](Rs& rs) {
    if (!is_user_name(name)) return 0;  // a name its folder could not carry
    std::string scrambled;
    if (password != nullptr && *password != '\0') {
      const char* s = scramble_password(password);
      if (s == nullptr) return 0;  // never stored in the clear
      scrambled = s;
    }
    return store_row(rs, RowChange::kAdd, {"AddNew Error:", "Update Error:"}, [&] {
      rs.set_text(Rs::kName, name);
      rs.set_text(Rs::kReading, arg_text(reading));
      rs.set_text(Rs::kPassword, scrambled);
      rs.set_yes_no(Rs::kAdmin, admin != 0);
      rs.set_number(Rs::kLevel, level);
      return true;
    }) ? 1 : 0;
  }, name);
}

// Deletes the first row of that name: in the open listing, or, when there is
// no listing, in a temporary one of ordinary users of that name. A listing
// that failed to open holds no row to delete.
ZIRIZ_API int dbUserDelete(const char* name) {
  return guarded(0, [&] {
    if (name == nullptr) return 0;
    BorrowedCursor<Rs> users(
        user_cursor(),
        [&](Rs& rs) { return ensure_data_location(nullptr) && rs.OpenFiltered(nullptr, name, nullptr); },
        UnopenedCursor::kNothing);
    Rs* rs = users.get();
    return rs != nullptr && rs->FindName(name) ? rs->DeleteLogged() : 0;
  });
}

ZIRIZ_API void dbUserClose(void) { close_family(user_cursor()); }

}  // extern "C"
