// The Schedule family: listing, reading, adding, changing and deleting
// schedules, each with the facility reservation it links to.

#include "facility/room_list_table.h"
#include "facility/room_table.h"
#include "frame/family_api.h"
#include "schedule/schedule_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

using Rs = CSchaduleRecordSet;
using store::DateTime;

// The end is never before the start: a later start replaces it.
Field<DB_SCHEDULE> end_field() {
  Field<DB_SCHEDULE> f = date_field(&DB_SCHEDULE::end, Rs::kEnd);
  f.store = [](RecordSet& rs, const DB_SCHEDULE& rec) {
    std::optional<DateTime> start = write_broken_time(rec.start);
    std::optional<DateTime> end = write_broken_time(rec.end);
    if (start && end && start->to_text() > end->to_text()) end = start;
    rs.set_date(Rs::kEnd, end);
    return true;
  };
  return f;
}

// Every field but the facility name, in the order a row is set from a record.
const FieldMap<DB_SCHEDULE>& fields() {
  static const FieldMap<DB_SCHEDULE> map{
      number_field(&DB_SCHEDULE::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_SCHEDULE::subject, Rs::kSubject),
      text_field(&DB_SCHEDULE::owner, Rs::kOwner),
      text_field(&DB_SCHEDULE::place, Rs::kPlace),
      date_field(&DB_SCHEDULE::start, Rs::kStart),
      end_field(),
      number_field(&DB_SCHEDULE::repetition, Rs::kRepetition),
      number_field(&DB_SCHEDULE::repetitionKind, Rs::kRepetitionKind),
      date_field(&DB_SCHEDULE::repetitionStart, Rs::kRepetitionStart),
      date_field(&DB_SCHEDULE::repetitionEnd, Rs::kRepetitionEnd),
      yes_no_field(&DB_SCHEDULE::allDay, Rs::kAllDay),
      text_field(&DB_SCHEDULE::comment, Rs::kComment),
      yes_no_field(&DB_SCHEDULE::published, Rs::kPublished),
      number_field(&DB_SCHEDULE::alarm, Rs::kAlarm),
      text_field(&DB_SCHEDULE::priority, Rs::kPriority),
      number_field(&DB_SCHEDULE::reservationId, Rs::kReservation),
  };
  return map;
}

// True when the facility list holds exactly this name (byte for byte). A
// list that cannot be read holds nothing (logged under "RoomList"). Only the
// facilities whose names compare equal are read.
bool listed_facility(std::string_view facility) {
  CRoomListRecordset list;
  list.SetName(facility);
  if (!list.OpenLogged(list.contexts().open)) return false;
  while (!list.IsEOF()) {
    if (list.text(CRoomListRecordset::kName) == facility) return true;
    if (!list.Next()) return false;
  }
  return false;
}

// The end of the row being added or changed once its facility is reserved:
// an all-day schedule from a time to the same time of day ends at 23:59 of
// its end date.
DateTime reserved_end(const Rs& rs, const DateTime& start, DateTime end) {
  if (rs.yes_no(Rs::kAllDay) && start.hour == end.hour && start.minute == end.minute) {
    end.hour = 23;
    end.minute = 59;
    end.second = 0;
  }
  return end;
}

// Reserves the facility for the row being added or changed, with its subject,
// owner, start and end: the reservation's ID, 0 when nothing was reserved
// (not in the list, no time span), -1 when the facility is taken. The row's
// end becomes reserved_end.
int32_t reserve_for_schedule(Rs& rs, std::string_view facility) {
  if (!listed_facility(facility)) return 0;
  std::optional<DateTime> start = rs.date(Rs::kStart);
  std::optional<DateTime> end = rs.date(Rs::kEnd);
  if (!start || !end) return 0;
  if (DateTime reserved = reserved_end(rs, *start, *end); reserved != *end) {
    end = reserved;
    rs.set_date(Rs::kEnd, end);
  }
  CRoomRecordset room;
  room.SetSelection(store::constant(false));  // adds only: selects nothing
  if (!room.OpenLogged(room.contexts().open)) return 0;
  return add_reservation(room, facility, rs.text(Rs::kSubject), rs.text(Rs::kOwner), *start, *end);
}

// Sets the row being added or changed from `rec` and, when it names a
// facility, links the reservation made for it. The link's value.
int32_t put_schedule_record(Rs& rs, const DB_SCHEDULE& rec) {
  if (!fields().store(rs, rec)) store::fail(store::kUpdateWithoutEdit);
  std::string_view facility = field_text(rec.facility);
  if (!facility.empty()) rs.set_number(Rs::kReservation, reserve_for_schedule(rs, facility));
  return rs.number(Rs::kReservation);
}

// Adds the schedule of `rec` with the reservation of its facility in one
// statement, where the engine does that: the same rows, link and end as
// AddNew, put_schedule_record and Update in a unit store, and the cursor on
// the new row. False, with nothing done, where it does not (or where the
// reservation would store nothing: no time span, under one minute).
bool append_reserved(Rs& rs, const DB_SCHEDULE& rec, int32_t& id, int32_t& link) {
  std::string_view facility = field_text(rec.facility);
  if (facility.empty() || !rs.AddsReserved()) return false;
  rs.AddNew();
  bool described = false;
  store::ReservedAdd add;
  if (fields().store(rs, rec)) {
    std::optional<DateTime> start = rs.date(Rs::kStart);
    std::optional<DateTime> end = rs.date(Rs::kEnd);
    if (start && end) {
      const DateTime listed_end = reserved_end(rs, *start, *end);
      described = describe_reservation(facility, rs.text(Rs::kSubject), rs.text(Rs::kOwner), *start, listed_end, add);
      add.link = Rs::kReservation;
      add.end = Rs::kEnd;
      add.listed_end = store::date_value(listed_end);
      add.list = &store::table_def(CRoomListRecordset::kSpec.table, CRoomListRecordset::kSpec.database);
      add.list_name = CRoomListRecordset::kName;
      add.facility = std::string(facility);
    }
  }
  if (!described) {
    rs.CancelUpdate();
    return false;
  }
  link = static_cast<int32_t>(rs.UpdateReserved(std::move(add)));
  id = rs.number(Rs::kId);
  return true;
}

int open_listing(const std::function<void(Rs&)>& select) {
  return guarded(0, [&] { return open_family(schedule_cursor(), [&](Rs& rs) { select(rs); }); });
}

}  // namespace

extern "C" {

ZIRIZ_API int dbSchaduleOpen(const char* owner, const char* condition) {
  return open_listing([&](Rs& rs) { rs.SetListing(arg_text(owner), arg_text(condition)); });
}

ZIRIZ_API int dbSchaduleOpenID(int32_t id) {
  return open_listing([&](Rs& rs) {
    rs.SetListing({}, [id] { return store::equals(Rs::kId, store::long_value(id)); });
  });
}

ZIRIZ_API void dbSchaduleClose(void) { close_family(schedule_cursor()); }

// The facility name is written only when the linked reservation is found.
ZIRIZ_API int dbSchaduleGet(DB_SCHEDULE* rec, int32_t advance) {
  return on_open_cursor(schedule_cursor(), [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    bool filled = false;
    if (!rs.Logged(rs.contexts().get, [&] { filled = fields().fill(rs, *rec); }) || !filled) return 0;
    if (rec->reservationId > 0)
      if (std::optional<std::string> facility = reserved_facility(rec->reservationId))
        copy_to_field(rec->facility, *facility);
    if (advance != 0) rs.Next();
    return 1;
  }, rec);
}

ZIRIZ_API int dbSchaduleFirst(void) {
  return on_open_cursor(schedule_cursor(), [](Rs& rs) { return rs.First() ? 1 : 0; });
}

ZIRIZ_API int dbSchaduleNext(void) {
  return on_open_cursor(schedule_cursor(), [](Rs& rs) { return !rs.IsEOF() && rs.Next() ? 1 : 0; });
}

// The new row and its reservation are stored together or not at all: the
// new schedule's ID, 0 when nothing was stored.
ZIRIZ_API int dbSchaduleAppend(const DB_SCHEDULE* rec, int32_t* reservation) {
  return on_open_cursor(schedule_cursor(), [&](Rs& rs) {
    int32_t id = 0, link = 0;
    bool stored = rs.Logged(rs.contexts().update, [&] {
      if (append_reserved(rs, *rec, id, link)) return;
      rs.AsUnit([&] {
        rs.AddNew();
        link = put_schedule_record(rs, *rec);
        rs.Update();
        rs.MoveLast();
        id = rs.number(Rs::kId);
      });
    });
    if (!stored) {
      rs.CancelUpdate();
      return 0;
    }
    if (reservation != nullptr) *reservation = link;
    return id;
  }, rec);
}

// The current row's old reservation is released and a new one made when the
// record names a facility, together with the row's change or not at all.
ZIRIZ_API int dbSchaduleUpdate(DB_SCHEDULE* rec, int32_t* reservation) {
  return on_open_cursor(schedule_cursor(), [&](Rs& rs) {
    int32_t released = 0, link = 0;
    bool stored = rs.Logged(rs.contexts().update, [&] {
      rs.AsUnit([&] {
        DB_SCHEDULE changed = *rec;
        // The row as the store holds it now: another request may have
        // changed its reservation since this cursor read it.
        if (!rs.IsEOF()) rs.SetBookmark(rs.GetBookmark());
        released = rs.IsEOF() ? 0 : rs.number(Rs::kReservation);
        if (released > 0) {
          remove_reservation(released);
          changed.reservationId = -1;
        }
        if (!rs.Logged(rs.contexts().edit, [&] { rs.Edit(); })) store::fail(store::kUpdateWithoutEdit);
        link = put_schedule_record(rs, changed);
        rs.Update();
      });
    });
    if (!stored) {
      rs.CancelUpdate();
      return 0;
    }
    if (released > 0) rec->reservationId = -1;
    if (reservation != nullptr) *reservation = link;
    return 1;
  }, rec);
}

// Deletes the row with that ID (or the first row for 0 or less) together
// with the reservation it links to.
ZIRIZ_API int dbScheduleDelete(int32_t id) {
  return on_open_cursor(schedule_cursor(), [&](Rs& rs) {
    if (id > 0) {
      if (!find_by_number(rs, Rs::kId, id) || rs.number(Rs::kId) != id) return 0;
    } else {
      rs.First();
      if (rs.IsEOF()) return 0;
    }
    return rs.Logged(rs.contexts().remove, [&] {
      rs.AsUnit([&] {
        rs.SetBookmark(rs.GetBookmark());  // the link as the store holds it now
        int32_t link = rs.number(Rs::kReservation);
        rs.Delete();
        remove_reservation(link);
      });
    }) ? 1 : 0;
  });
}

}  // extern "C"
