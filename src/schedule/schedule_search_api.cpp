// The day and period searches over the Schedule family's cursor.
#include "frame/family_api.h"
#include "schedule/schedule_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

using Rs = CSchaduleRecordSet;
using store::CompareOp;
using store::DateTime;

// Y-M-D h:m:00; a day that is no date fails the statement, as the engine
// refuses a date literal that is none (3075).
DateTime at(int32_t year, int32_t month, int32_t day, int hour, int minute) {
  DateTime d{year, month, day, hour, minute, 0};
  if (!d.is_valid()) store::fail(store::kSyntaxError, "#" + std::to_string(month) + "/" + std::to_string(day) + "/" +
                                                          std::to_string(year) + "#");
  return d;
}

store::Predicate on_or_after(int column, const DateTime& d) {
  return store::compare(column, CompareOp::kGe, store::date_value(d));
}
store::Predicate on_or_before(int column, const DateTime& d) {
  return store::compare(column, CompareOp::kLe, store::date_value(d));
}

// Rows that overlap the days first..last, each day from 00:00 to 23:59.
// The end's upper bound (the last time there is) changes no result: it makes
// the end's range the narrower in the store's estimate, so that the view
// reads the end index from its first day on, only the rows that end on or
// after it, rather than every row that starts before its last day. Views of
// the present, where few rows end later, read a few rows at any table size.
store::Predicate overlapping(const DateTime& first, const DateTime& last) {
  DateTime from = first, to = last;
  from.hour = from.minute = 0;
  to.hour = 23;
  to.minute = 59;
  static const DateTime kLatest{9999, 12, 31, 23, 59, 59};
  return store::both(on_or_before(Rs::kStart, to),
                     store::both(on_or_after(Rs::kEnd, from), on_or_before(Rs::kEnd, kLatest)));
}

store::Predicate owned_by(const char* owner) {
  return owner != nullptr && *owner != '\0' ? store::equals(Rs::kOwner, store::text_value(owner)) : nullptr;
}

store::Predicate yes(int column, bool value) { return store::equals(column, store::yes_no_value(value)); }

// A search finds a row of the listing that satisfies both the listing's
// filter and the search condition; the filter also lets the store read only
// the rows near the listing's days.
bool find(Rs& rs, bool first) {
  const store::Predicate& search = rs.search();
  if (!search) return false;
  store::Predicate p = store::both(search, rs.listing_filter());
  bool found = false;
  rs.Logged(rs.contexts().find, [&] { found = first ? rs.FindFirst(p) : rs.FindNext(p); });
  return found;
}

// Sets the search condition (kept even when nothing is found; a date that is
// none finds nothing) and searches from the first row.
template <class Build>
int find_first(Build&& build) {
  return on_open_cursor(schedule_cursor(), [&](Rs& rs) {
    rs.set_search(nullptr);
    if (!rs.Logged(rs.contexts().find, [&] { rs.set_search(build()); })) return 0;
    return find(rs, true) ? 1 : 0;
  });
}

}  // namespace

extern "C" {

ZIRIZ_API int dbScheduleOpenDay(const char* owner, int32_t year1, int32_t month1, int32_t day1, int32_t year2,
                                int32_t month2, int32_t day2) {
  return guarded(0, [&] {
    return open_family(schedule_cursor(), [&](Rs& rs) {
      rs.SetListing(arg_text(owner), [=] { return overlapping(at(year1, month1, day1, 0, 0), at(year2, month2, day2, 0, 0)); });
    });
  });
}

ZIRIZ_API int dbScheduleFindFirst(const char* owner, int32_t published, int32_t month, int32_t day, int32_t year,
                                  int32_t hour, int32_t minute, int32_t allDay, const char* subject) {
  return find_first([&] {
    DateTime from = hour >= 0 && minute >= 0 ? at(year, month, day, hour, minute) : at(year, month, day, 0, 0);
    store::Predicate p = allDay != 0 ? yes(Rs::kAllDay, true) : nullptr;
    p = store::both(p, store::both(on_or_after(Rs::kStart, from), on_or_before(Rs::kStart, at(year, month, day, 23, 59))));
    p = store::both(p, owned_by(owner));
    if (published != 0) p = store::both(p, yes(Rs::kPublished, true));
    if (subject != nullptr && *subject != '\0') p = store::both(p, store::equals(Rs::kSubject, store::text_value(subject)));
    return p;
  });
}

ZIRIZ_API int dbScheduleFindFirst1(const char* owner, int32_t month, int32_t day, int32_t year) {
  return find_first([&] {
    DateTime d = at(year, month, day, 0, 0);
    return store::both(overlapping(d, d), owned_by(owner));
  });
}

ZIRIZ_API int dbScheduleFindFirst2(const char* owner, int32_t allDay) {
  return find_first([&] { return store::both(owned_by(owner), yes(Rs::kAllDay, allDay != 0)); });
}

ZIRIZ_API int dbScheduleFindNext(void) {
  return on_open_cursor(schedule_cursor(), [](Rs& rs) { return !rs.IsEOF() && find(rs, false) ? 1 : 0; });
}

}  // extern "C"
