// The RoomList family: the facilities that schedules may reserve.
#include <cstring>

#include "facility/room_list_table.h"
#include "frame/family_api.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CRoomListRecordset> g_room_list(Family::kRoomList);
using Rs = CRoomListRecordset;


}  // namespace

extern "C" {

ZIRIZ_API int dbRoomListOpen(void) { return open_entry(g_room_list); }
ZIRIZ_API void dbRoomListClose(void) { close_family(g_room_list); }

ZIRIZ_API int dbRoomListGet(char* name, int32_t* level) {
  return on_open_cursor(g_room_list, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    bool copied = rs.Logged(rs.contexts().get, [&] {
      copy_to_buffer(name, kNameBufferBytes, rs.text_view(Rs::kName));
      if (level != nullptr) *level = rs.number(Rs::kLevel);
    });
    if (!copied) return 0;
    rs.Next();  // a failed move is logged; the row was copied
    return 1;
  }, name);
}

ZIRIZ_API int dbRoomListFind(const char* name, int32_t* level) {
  return on_open_cursor(g_room_list, [&](Rs& rs) {
    if (!find_by_text(rs, Rs::kName, name)) return 0;
    if (level != nullptr) *level = rs.number(Rs::kLevel);
    return 1;
  }, name);
}

// Changes the current row: the level only when above 0, the name only when
// given. A new name must not be empty (a nameless facility could never be
// found or deleted again) nor one that another facility holds: the test and
// the change are one unit, as for an append.
ZIRIZ_API int dbRoomListUpdate(int32_t level, const char* name) {
  return on_open_cursor(g_room_list, [&](Rs& rs) {
    if (rs.IsEOF() || (name != nullptr && *name == '\0')) return 0;
    const char* context = rs.contexts().update;
    auto change = [&] {
      return store_row(rs, RowChange::kEdit, {context, context}, [&] {
        if (level > 0) rs.set_number(Rs::kLevel, level);
        if (name != nullptr) rs.set_text(Rs::kName, name);
        return true;
      });
    };
    if (name == nullptr) return change() ? 1 : 0;
    bool stored = false;
    bool done = rs.Logged(context, [&] {
      const store::Predicate taken = store::both(
          store::equals(Rs::kName, store::text_value(name)),
          store::compare(Rs::kId, store::CompareOp::kNe, store::long_value(rs.number(Rs::kId))));
      stored = rs.AsUnit([&] { return !rs.ExistsInTable(taken) && change(); });
    });
    // Decided after the commit: a unit that could not commit changed nothing.
    return done && stored ? 1 : 0;
  });
}

ZIRIZ_API int dbRoomListDelete(const char* name) {
  return on_open_cursor(g_room_list, [&](Rs& rs) { return find_by_text(rs, Rs::kName, name) ? delete_current(rs) : 0; },
                        name);
}

// A name is added at most once, also when another process adds it at the
// same moment. An empty name, stored as no value, would never equal itself:
// it is refused, so that the list never holds it twice.
ZIRIZ_API int dbRoomListAppend(const char* name, int32_t level) {
  return on_open_cursor(g_room_list, [&](Rs& rs) {
    if (*name == '\0') return 0;
    return add_unique(rs, store::equals(Rs::kName, store::text_value(name)), [&] {
      rs.set_text(Rs::kName, name);
      rs.set_number(Rs::kLevel, level);
    });
  }, name);
}

}  // extern "C"
