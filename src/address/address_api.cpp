// The Address family: the view of the address book that one user sees, in
// reading order, with its finds, stores and deletes.
#include "address/address_table.h"
#include "frame/version_tables.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CAddressRecordSet> g_address(Family::kAddress);
using Rs = CAddressRecordSet;

// The condition of dbAddressFind from its non-empty arguments; null when none
// gives one. Here an ownerless entry is one whose owner is the empty text,
// which the library itself never stores (it writes no value).
store::Predicate find_condition(const char* owner, const char* title, const char* surname, const char* given_name,
                                const char* company) {
  using namespace store;
  Predicate condition;
  if (owner != nullptr && *owner != '\0') {
    condition = either(either(equals(Rs::kOwner, text_value(owner)), equals(Rs::kOwner, Value{std::string()})),
                       either(equals(Rs::kOwner, text_value(kCommonOwner)), equals(Rs::kPublic, yes_no_value(true))));
  }
  auto add = [&](int column, const char* text) {
    if (text != nullptr && *text != '\0') condition = both(condition, equals(column, text_value(text)));
  };
  add(Rs::kTitle, title);
  add(Rs::kSurname, surname);
  add(Rs::kGivenName, given_name);
  add(Rs::kCompany, company);
  return condition;
}

// True when the cursor stands on a row whose ID is `id`.
bool current_id_is(Rs& rs, int32_t id) {
  try {
    return !rs.IsEOF() && !rs.IsBOF() && rs.number(Rs::kId) == id;
  } catch (const store::StoreError&) {
    return false;  // the row was deleted meanwhile
  }
}

}  // namespace

extern "C" {

// No owner test: the owner is a selection value, not a database.
ZIRIZ_API int dbAddressOpen(const char* owner, int32_t id, const char* group, char from, char to) {
  return guarded(0, [&] {
    return open_family(g_address, [&](Rs& rs) {
      rs.Select(owner, id, group, static_cast<unsigned char>(from), static_cast<unsigned char>(to));
    });
  });
}

ZIRIZ_API void dbAddressClose(void) { close_family(g_address); }

ZIRIZ_API int dbAddressGet(DB_ADDRESS* rec, int32_t next) { return get_entry(g_address, rec, address_fields(), next != 0); }

ZIRIZ_API void dbAddressNext(void) {
  on_open_cursor(g_address, [](Rs& rs) { return rs.Next() ? 1 : 0; });
}

ZIRIZ_API int dbIsAddressEOF(void) {
  return guarded(1, [] {
    Rs* rs = g_address.open_object();
    return rs == nullptr || rs->IsEOF() || rs->IsBOF() ? 1 : 0;
  });
}

ZIRIZ_API int dbAddressAppend(const DB_ADDRESS* rec) {
  return on_open_cursor(g_address, [&](Rs& rs) {
    return store_record(rs, RowChange::kAdd, {rs.contexts().add, rs.contexts().update}, address_fields(), *rec) ? 1 : 0;
  }, rec);
}

ZIRIZ_API int dbAddressUpdate(const DB_ADDRESS* rec) {
  return on_open_cursor(g_address, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    return store_record(rs, RowChange::kEdit, {rs.contexts().edit, rs.contexts().update}, address_fields(), *rec) ? 1 : 0;
  }, rec);
}

// With no argument to match, the cursor stays where it is.
ZIRIZ_API int dbAddressFind(const char* owner, const char* title, const char* surname, const char* givenName,
                            const char* company) {
  return on_open_cursor(g_address, [&](Rs& rs) {
    store::Predicate condition = find_condition(owner, title, surname, givenName, company);
    return condition != nullptr && find_matching(rs, condition) ? 1 : 0;
  });
}

// The current row when it is that entry, else the first listed one with that
// ID; afterwards the cursor stands on the first row.
ZIRIZ_API int dbAddressDelete(int32_t id) {
  return on_open_cursor(g_address, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    if (!current_id_is(rs, id) && !find_by_number(rs, Rs::kId, id)) return 0;
    return delete_current(rs, [] { count_shared_deletion(); });
  });
}

}  // extern "C"
