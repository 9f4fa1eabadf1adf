// The Diary family: an owner's diary entries of one day or by number, adding
// and changing entries, and whether an owner has an entry on a day.
#include "frame/family_api.h"
#include "notes/diary_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CDiaryRecordset> g_diary(Family::kDiary);
using Rs = CDiaryRecordset;

// A date with a year field of 0 is stored as the current local time, so such
// an entry belongs to no day selection.
const FieldMap<DB_DIARY>& fields() {
  static const FieldMap<DB_DIARY> map{
      number_field(&DB_DIARY::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_DIARY::title, Rs::kTitle),
      text_field(&DB_DIARY::text, Rs::kText),
      text_field(&DB_DIARY::occasion, Rs::kOccasion),
      text_field(&DB_DIARY::weather, Rs::kWeather),
      date_or_now_field(&DB_DIARY::date, Rs::kDate),
      text_field(&DB_DIARY::attachment, Rs::kAttachment),
      number_field(&DB_DIARY::temperature, Rs::kTemperature),
  };
  return map;
}

// The owner's whole diary, or the entries of the day a day text names.
int open_diary(FamilyCursor<Rs>& family, const char* owner, const char* day, int32_t id) {
  return open_owner_family(family, owner, [&](Rs& rs) {
    if (day != nullptr)
      if (std::optional<DiaryDay> d = parse_diary_day(day)) rs.select_day(*d);
    if (id >= 0) rs.set_entry_id(id);
  });
}

}  // namespace

extern "C" {

ZIRIZ_API int dbDiaryOpen(const char* owner, const char* day) {
  return guarded(0, [&] { return open_diary(g_diary, owner, day, -1); });
}

ZIRIZ_API int dbDiaryOpenID(const char* owner, int32_t id) {
  return guarded(0, [&] { return open_diary(g_diary, owner, nullptr, id); });
}

ZIRIZ_API void dbDiaryClose(void) { close_family(g_diary); }

// With a day selected, rows of other days (another time of day is the same
// day) are passed over.
ZIRIZ_API int dbDiaryGet(DB_DIARY* rec, int32_t next) {
  return on_open_cursor(g_diary, [&](Rs& rs) {
    if (std::optional<DiaryDay> day = rs.day_filter())
      while (!rs.IsEOF() && !rs.IsOnDay(*day))
        if (!rs.Next()) return 0;
    return get_row(rs, *rec, fields(), next != 0);
  }, rec);
}

ZIRIZ_API int dbDiaryAppend(const DB_DIARY* rec) {
  return on_open_cursor(g_diary, [&](Rs& rs) {
    return store_record(rs, RowChange::kAdd, {"AddNew Error:", "Update Error:"}, fields(), *rec) ? 1 : 0;
  }, rec);
}

// Past the last row there is nothing to change: 0, logged as a failed edit.
ZIRIZ_API int dbDiaryUpdate(const DB_DIARY* rec) {
  return on_open_cursor(g_diary, [&](Rs& rs) {
    return store_record(rs, RowChange::kEdit, {"Edit Error:", "Update Error:"}, fields(), *rec) ? 1 : 0;
  }, rec);
}

// Searches the open listing (ignoring owner), or else, without a listing,
// the owner's whole diary in a temporary object that is gone when this
// returns. A listing that failed to open finds nothing and opens nothing.
ZIRIZ_API int dbDiaryFindFirst(const char* owner, int32_t year, int32_t month, int32_t day) {
  return guarded(0, [&] {
    BorrowedCursor<Rs> diary(g_diary, [&](Rs& rs) {
      if (!ensure_data_location(nullptr) || owner == nullptr || !owner_exists(owner)) return false;
      rs.set_owner(owner);
      return rs.OpenLogged(rs.contexts().open);
    }, UnopenedCursor::kNothing);
    Rs* rs = diary.get();
    return rs != nullptr && find_matching(*rs, dated_on(DiaryDay{year, month, day})) ? 1 : 0;
  });
}

}  // extern "C"
