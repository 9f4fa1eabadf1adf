// The Memo family: an owner's memos, all or one by its number; adding a
// memo, changing its title and text, erasing it.
#include "frame/family_api.h"
#include "notes/memo_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CMemoRecordset> g_memo(Family::kMemo);
using Rs = CMemoRecordset;

// The registrant is written by Append and never read back; the category is
// neither read nor written.
const FieldMap<DB_MEMO>& fields() {
  static const FieldMap<DB_MEMO> map{
      number_field(&DB_MEMO::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_MEMO::message, Rs::kMessage),
      text_field(&DB_MEMO::title, Rs::kTitle),
      text_field(&DB_MEMO::registrant, Rs::kRegistrant, Copy::kStoreOnly),
      date_field(&DB_MEMO::registeredAt, Rs::kRegisteredAt),
      text_field(&DB_MEMO::attachment, Rs::kAttachment),
  };
  return map;
}

}  // namespace

extern "C" {

ZIRIZ_API int dbMemoOpen(const char* owner, int32_t id) {
  return guarded(0, [&] { return open_owner_family(g_memo, owner, [&](Rs& rs) { rs.set_memo_id(id); }); });
}

ZIRIZ_API void dbMemoClose(void) { close_family(g_memo); }

ZIRIZ_API int dbMemoGet(DB_MEMO* rec, int32_t next) { return get_entry(g_memo, rec, fields(), next != 0); }

ZIRIZ_API int dbMemoNext(void) {
  return on_open_cursor(g_memo, [](Rs& rs) {
    if (rs.IsEOF()) return 0;
    rs.Next();
    return 1;
  });
}

// A registration date with a year field of 0 is stored as 1900: there is no
// current-time default.
ZIRIZ_API int dbMemoAppend(const DB_MEMO* rec) {
  return on_open_cursor(g_memo, [&](Rs& rs) {
    return store_record(rs, RowChange::kAdd, {"AddNew Error:", "Update Error:"}, fields(), *rec) ? 1 : 0;
  }, rec);
}

// Changes the first memo of the listing, whatever row Get or Next reached.
ZIRIZ_API int dbMemoUpdate(const char* title, const char* message) {
  return on_open_cursor(g_memo, [&](Rs& rs) {
    if (rs.IsBOF() && rs.IsEOF()) return 0;
    if (!rs.First()) return 0;
    return store_row(rs, RowChange::kEdit, {"Edit Error:", "Update Error:"}, [&] {
      rs.set_text(Rs::kTitle, title);
      rs.set_text(Rs::kMessage, message);
      return true;
    }) ? 1 : 0;
  }, title, message);
}

// The cursor stays on the erased row; no deletion counter changes.
ZIRIZ_API int dbMemoErase(int32_t id) {
  return on_open_cursor(g_memo, [&](Rs& rs) {
    if (!find_by_number(rs, Rs::kId, id)) return 0;
    return rs.Logged(rs.contexts().remove, [&] { rs.Delete(); }) ? 1 : 0;
  });
}

}  // extern "C"
