// The Status family: the contact notes left for a user (phone calls taken by
// a colleague): listing them, all or the unread ones, adding one, marking
// them read, and whether a user has an unread note.
#include "frame/family_api.h"
#include "notes/status_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CStatusRecordset> g_status(Family::kStatus);
using Rs = CStatusRecordset;

// A note taken with a year field of 0 is stamped with the current local time.
const FieldMap<DB_STATUS>& fields() {
  static const FieldMap<DB_STATUS> map{
      number_field(&DB_STATUS::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_STATUS::callback, Rs::kCallback),
      yes_no_field(&DB_STATUS::read, Rs::kRead),
      text_field(&DB_STATUS::memo, Rs::kMemo),
      text_field(&DB_STATUS::takenBy, Rs::kTakenBy),
      date_or_now_field(&DB_STATUS::takenAt, Rs::kTakenAt),
  };
  return map;
}

bool has_current_row(const Rs& rs) { return !rs.IsBOF() && !rs.IsEOF(); }

}  // namespace

extern "C" {

ZIRIZ_API int dbStatusOpen(const char* owner, int32_t unreadOnly) {
  return guarded(0, [&] {
    return open_owner_family(g_status, owner, [&](Rs& rs) { rs.set_unread_only(unreadOnly != 0); });
  });
}

ZIRIZ_API void dbStatusClose(void) { close_family(g_status); }

// Reads the unread notes in a temporary object, never the FamilyCursor. An
// owner that is refused or not in the User table has nothing there: 1, and
// nothing is created for it.
ZIRIZ_API int dbStatusIsEmpty(const char* owner) {
  return guarded(1, [&] {
    if (owner == nullptr || !owner_exists(owner)) return 1;
    Rs notes;
    notes.set_owner(owner);
    notes.set_unread_only(true);
    if (!notes.OpenLogged(notes.contexts().open)) return 1;
    return notes.IsEOF() ? 1 : 0;
  });
}

ZIRIZ_API int dbStatusGet(DB_STATUS* rec, int32_t next) { return get_entry(g_status, rec, fields(), next != 0); }

ZIRIZ_API int dbStatusNext(void) {
  return on_open_cursor(g_status, [](Rs& rs) {
    if (rs.IsEOF()) return 0;
    rs.Next();
    return 1;
  });
}

// Marks the current note, whatever the first argument says. A listing of
// unread notes keeps the note until it is opened again.
ZIRIZ_API int dbStatusSetMark(int32_t, int32_t read) {
  return on_open_cursor(g_status, [&](Rs& rs) {
    if (!has_current_row(rs)) return 0;
    return store_row(rs, RowChange::kEdit, {"Edit Error:", "Update Error:"}, [&] {
      rs.set_yes_no(Rs::kRead, read != 0);
      return true;
    }) ? 1 : 0;
  });
}

ZIRIZ_API int dbStatusAppend(const DB_STATUS* rec) {
  return on_open_cursor(g_status, [&](Rs& rs) {
    return store_record(rs, RowChange::kAdd, {"AddNew Error:", "Update Error:"}, fields(), *rec) ? 1 : 0;
  }, rec);
}

}  // extern "C"
