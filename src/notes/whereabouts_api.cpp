// Whereabouts: the destination list (the StatusList family) and a user's
// state, destination, contact, memo and planned return, which are columns of
// the user's row in the User table, changed through temporary objects.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/broken_time.h"
#include "frame/error_log.h"
#include "frame/owner_rename.h"
#include "frame/store_engine.h"
#include "store/collation.h"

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
const FieldMap<DB_STATUSINFO>& info_fields() {
  static const FieldMap<DB_STATUSINFO> map{
      text_field(&DB_STATUSINFO::state, Users::kState),
      text_field(&DB_STATUSINFO::destination, Users::kDestination),
      text_field(&DB_STATUSINFO::contact, Users::kContact),
      text_field(&DB_STATUSINFO::outMemo, Users::kOutMemo),
      number_field(&DB_STATUSINFO::returnTime, Users::kReturnTime),
      date_field(&DB_STATUSINFO::returnAt, Users::kReturnAt),
  };
  return map;
}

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

// A stored value as the table classes read it.
std::string_view text_of(const store::Value& v, std::string& number_text) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return number_text = std::to_string(*n);
  return std::string_view("", 0);
}
int32_t number_of(const store::Value& v) {
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*n);
  return 0;
}

// True when reading `a` comes before `b` in the User table's reading order
// (no value first, then numbers, then texts by the store's comparison).
bool reads_before(const store::Value& a, const store::Value& b) {
  auto rank = [](const store::Value& v) { return std::holds_alternative<std::string>(v) ? 2 : std::holds_alternative<int64_t>(v) ? 1 : 0; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  if (const auto* x = std::get_if<std::string>(&a)) return store::compare_text(*x, std::get<std::string>(b)) < 0;
  if (const auto* x = std::get_if<int64_t>(&a)) return *x < std::get<int64_t>(b);
  return false;
}

// What dbStatusInfoGet reads of a user's row, in this order.
const std::vector<int> kInfoColumns{Users::kName,     Users::kReading,    Users::kState,   Users::kDestination,
                                    Users::kContact,  Users::kOutMemo,    Users::kReturnTime, Users::kReturnAt};
enum InfoColumn { kName, kReading, kState, kDestination, kContact, kOutMemo, kReturnTime, kReturnAt };

// The row that find_user_exact positions on (the columns of kInfoColumns),
// read without a cursor: the rows of that name (by the store's comparison)
// by their ids on the SharedDatabase's connection, of them the first of
// exactly that name in reading order (rows of one reading in the order they
// were added). Like every open of the User table it first settles a rename
// that a crashed process left. Nothing when there is no such user; a store
// failure is logged as the open's.
std::optional<std::vector<store::Value>> exact_user_row(const char* user) {
  if (user == nullptr || *user == '\0') return std::nullopt;
  try {
    const store::TableDef& table = store::table_def(Users::kSpec.table, Users::kSpec.database);
    store::Connection& db = store_engine().connect(store::DatabaseName::shared());
    recover_owner_rename_at_open(db);
    store::Predicate who =
        store::both(store::equals(Users::kName, store::text_value(user)), store::is_null(Users::kType));
    std::vector<int64_t> ids = db.matching_ids(table, *who);
    std::sort(ids.begin(), ids.end());
    std::optional<std::vector<store::Value>> found;
    std::vector<store::Value> row;
    std::string number_text;
    for (int64_t id : ids) {
      if (!db.fetch_columns(table, id, kInfoColumns, row) || text_of(row.at(kName), number_text) != user) continue;
      if (!found || reads_before(row.at(kReading), found->at(kReading))) found = row;
    }
    return found;
  } catch (const store::StoreError& error) {
    log_store_error(Users::kSpec.log_name, Users::kSpec.contexts.open, error);
    return std::nullopt;
  }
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
    return store_record(users, RowChange::kEdit, kEditContexts, info_fields(), *info) ? 1 : 0;
  });
}

// The fields of info_fields, filled from the user's row as that map fills them.
ZIRIZ_API int dbStatusInfoGet(const char* user, DB_STATUSINFO* info) {
  return guarded(0, [&] {
    if (info == nullptr) return 0;
    std::optional<std::vector<store::Value>> row = exact_user_row(user);
    if (!row) return 0;
    std::string number_text;
    copy_to_field(info->state, text_of(row->at(kState), number_text));
    copy_to_field(info->destination, text_of(row->at(kDestination), number_text));
    copy_to_field(info->contact, text_of(row->at(kContact), number_text));
    copy_to_field(info->outMemo, text_of(row->at(kOutMemo), number_text));
    info->returnTime = number_of(row->at(kReturnTime));
    const auto* at = std::get_if<std::string>(&row->at(kReturnAt));
    read_broken_time(at != nullptr ? store::DateTime::from_text(*at) : std::nullopt, info->returnAt);
    return 1;
  });
}

}  // extern "C"
