// Whereabouts: the destination list (the StatusList family) and a user's
// state, destination, contact, memo and planned return, which are columns of
// the user's row in the User table, changed through temporary objects.
#include <cstring>

#include "frame/family_api.h"
#include "notes/status_list_table.h"
#include "store/schema.h"
#include "users/user_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CStatusListRecordset> g_status_list(Family::kStatusList);
using Users = CUserRecordSet;

// The whereabouts columns, and only those: a store sets nothing else, so it
// never undoes another request's change of the user's other columns.
const FieldMap<DB_STATUSINFO> kInfoFields{
    text_field(&DB_STATUSINFO::state, Users::kState),
    text_field(&DB_STATUSINFO::destination, Users::kDestination),
    text_field(&DB_STATUSINFO::contact, Users::kContact),
    text_field(&DB_STATUSINFO::outMemo, Users::kOutMemo),
    number_field(&DB_STATUSINFO::returnTime, Users::kReturnTime),
    date_field(&DB_STATUSINFO::returnAt, Users::kReturnAt),
};

constexpr StoreContexts kEditContexts{"Edit Error:", "Update Error:"};

// The blank of the destination and the contact when none is given.
constexpr const char* kBlank = " ";

// Positions `users` on the ordinary user (never a board) named exactly
// `user`, byte for byte: of the rows the store's comparison takes as that
// name (Taro and taro), the first of exactly that name in reading order. The
// object holds only those rows, so a lookup reads one user, not all of them.
bool find_user_exact(Users& users, const char* user) {
  if (user == nullptr || *user == '\0' || !users.OpenFiltered(nullptr, user, nullptr)) return false;
  while (!users.IsEOF()) {
    if (users.text_view(Users::kName) == user) return true;
    if (!users.Next()) return false;
  }
  return false;
}

const char* text_or_blank(const char* text) { return text != nullptr && *text != '\0' ? text : kBlank; }

}  // namespace

extern "C" {

ZIRIZ_API int dbStatusListOpen(void) { return open_entry(g_status_list); }

ZIRIZ_API void dbStatusListClose(void) { close_family(g_status_list); }

// name must hold the column's width and the terminator (256 bytes); a longer
// stored value is cut to that.
ZIRIZ_API int dbStatusListGet(char* name) {
  return on_open_cursor(g_status_list, [&](CStatusListRecordset& rs) {
    if (rs.IsEOF()) return 0;
    copy_to_buffer(name, kNameBufferBytes, rs.text_view(CStatusListRecordset::kName));
    rs.Next();
    return 1;
  }, name);
}

ZIRIZ_API int dbStatusSet(const char* user, const char* state, const char* destination, const char* contact) {
  return guarded(0, [&] {
    Users users;
    if (!find_user_exact(users, user)) return 0;
    return store_row(users, RowChange::kEdit, kEditContexts, [&] {
      users.set_text(Users::kState, arg_text(state));
      users.set_text(Users::kDestination, text_or_blank(destination));
      users.set_text(Users::kContact, text_or_blank(contact));
      return true;
    }) ? 1 : 0;
  });
}

ZIRIZ_API int dbStatusInfoSet(const char* user, const DB_STATUSINFO* info) {
  return guarded(0, [&] {
    Users users;
    if (info == nullptr || !find_user_exact(users, user)) return 0;
    return store_record(users, RowChange::kEdit, kEditContexts, kInfoFields, *info) ? 1 : 0;
  });
}

ZIRIZ_API int dbStatusInfoGet(const char* user, DB_STATUSINFO* info) {
  return guarded(0, [&] {
    Users users;
    if (info == nullptr || !find_user_exact(users, user)) return 0;
    bool filled = false;
    return users.Logged(users.contexts().get, [&] { filled = kInfoFields.fill(users, *info); }) && filled ? 1 : 0;
  });
}

}  // extern "C"
