// The Room family: listing and changing reservations, and the free-time test.
#include <cstring>

#include "facility/room_table.h"
#include "frame/family_api.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CRoomRecordset> g_room(Family::kRoom);
using Rs = CRoomRecordset;

constexpr std::size_t kUserTextLimit = 9999;  // bytes of 利用者 that are split into users
constexpr int kUserEntries = 100;

// 利用者 holds the users one per line: split at CR and LF (runs of them
// separate like one), joined with CR LF after each.
void fill_users(const std::string& stored, DB_ROOM& rec) {
  std::string_view text(stored.data(), std::min(stored.size(), kUserTextLimit));
  int filled = 0;
  std::size_t at = 0;
  while (at < text.size() && filled < kUserEntries) {
    std::size_t stop = text.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) stop = text.size();
    if (stop > at) copy_to_field(rec.users[filled++], text.substr(at, stop - at));
    at = stop + 1;
  }
  if (filled < kUserEntries) rec.users[filled][0] = '\0';
  if (rec.people == 0) rec.people = filled;
}

std::string joined_users(const DB_ROOM& rec) {
  std::string text;
  for (int i = 0; i < kUserEntries && rec.users[i][0] != '\0'; ++i) {
    text += field_text(rec.users[i]);
    text += "\r\n";
  }
  return text;
}

const FieldMap<DB_ROOM>& fields() {
  static const FieldMap<DB_ROOM> map{
      number_field(&DB_ROOM::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_ROOM::title, Rs::kTitle),
      date_field(&DB_ROOM::start, Rs::kStart),
      text_field(&DB_ROOM::facility, Rs::kFacility),
      text_field(&DB_ROOM::reserver, Rs::kReserver),
      number_field(&DB_ROOM::minutes, Rs::kMinutes),
      number_field(&DB_ROOM::alarm, Rs::kAlarm),
      number_field(&DB_ROOM::people, Rs::kPeople),
      custom_field<DB_ROOM>(
          [](const RecordSet& rs, DB_ROOM& rec) {
            fill_users(rs.text(Rs::kUsers), rec);
            return true;
          },
          [](RecordSet& rs, const DB_ROOM& rec) {
            rs.set_text(Rs::kUsers, joined_users(rec));
            return true;
          }),
      text_field(&DB_ROOM::remarks, Rs::kRemarks),
  };
  return map;
}

constexpr StoreContexts kStore{"Update Error:", "Update Error:"};

}  // namespace

extern "C" {

ZIRIZ_API int dbRoomOpen(const char* facility, const char* day, int32_t id) {
  return guarded(0, [&] {
    return open_family(g_room, [&](Rs& rs) { rs.SetFilters(arg_text(facility), arg_text(day), id); });
  });
}

ZIRIZ_API void dbRoomClose(void) { close_family(g_room); }

ZIRIZ_API int dbRoomGet(DB_ROOM* rec, int32_t advance) { return get_entry(g_room, rec, fields(), advance != 0); }

ZIRIZ_API int dbRoomFirst(void) {
  return on_open_cursor(g_room, [](Rs& rs) { return rs.First() ? 1 : 0; });
}

// Moves on also at the end, where the missing row is logged.
ZIRIZ_API int dbRoomNext(void) {
  return on_open_cursor(g_room, [](Rs& rs) { return rs.Next() ? 1 : 0; });
}

// Adds the reservation without a clash test (callers test with dbIsRoomOK).
ZIRIZ_API int dbRoomAppend(const DB_ROOM* rec) {
  return on_open_cursor(g_room, [&](Rs& rs) { return store_record(rs, RowChange::kAdd, kStore, fields(), *rec) ? 1 : 0; },
                        rec);
}

ZIRIZ_API int dbRoomUpdate(const DB_ROOM* rec) {
  return on_open_cursor(g_room, [&](Rs& rs) {
    return !rs.IsEOF() && store_record(rs, RowChange::kEdit, kStore, fields(), *rec) ? 1 : 0;
  }, rec);
}

// Deletes the row with that ID from the listing; the cursor stays where it is.
ZIRIZ_API int dbRoomDelete(int32_t id) {
  return on_open_cursor(g_room, [&](Rs& rs) {
    if (!find_by_number(rs, Rs::kId, id)) return 0;
    return rs.Logged(rs.contexts().remove, [&] { rs.Delete(); }) ? 1 : 0;
  });
}

ZIRIZ_API int dbIsRoomOK(const char* facility, int32_t year, int32_t month, int32_t day, int32_t hour,
                         int32_t minute, int32_t minutes, int32_t excluded) {
  return guarded(1, [&] {
    if (!ensure_data_location(nullptr)) return 1;
    store::DateTime start{year, month, day, hour, minute, 0};
    // A slot that is no date cannot be looked up: reported free, as an
    // unreadable day is.
    if (!start.is_valid()) return 1;
    bool free = true;
    Rs probe;
    probe.Logged(probe.contexts().open, [&] { free = room_is_free(arg_text(facility), start, minutes, excluded); });
    return free ? 1 : 0;
  });
}

}  // extern "C"
