#include "facility/room_table.h"

#include <charconv>
#include <vector>

#include "frame/error_log.h"
#include "frame/family_api.h"
#include "frame/store_engine.h"
#include "store/store_error.h"

namespace ziriz {

const TableSpec CRoomRecordset::kSpec{
    .table = u8"設備予約",
    .database = store::DatabaseKind::kShared,
    .log_name = "Room",
    .columns = {{CRoomRecordset::kId, u8"ID"},
                {CRoomRecordset::kTitle, u8"タイトル"},
                {CRoomRecordset::kStart, u8"開始日時"},
                {CRoomRecordset::kFacility, u8"設備名"},
                {CRoomRecordset::kRemarks, u8"備考"},
                {CRoomRecordset::kReserver, u8"予約者"},
                {CRoomRecordset::kMinutes, u8"利用時間"},
                {CRoomRecordset::kPeople, u8"人数"},
                {CRoomRecordset::kUsers, u8"利用者"},
                {CRoomRecordset::kAlarm, u8"アラーム"}},
    .contexts = {.first = "First Error:", .next = "Next Error:", .first_quiet = true},
};
ZIRIZ_REGISTER_TABLE_SPEC(CRoomRecordset::kSpec);

namespace {

using Rs = CRoomRecordset;
using store::CompareOp;
using store::DateTime;

// A reservation of at most a day reaches a slot only when it starts less
// than a day before it; the longer ones are looked up apart.
constexpr int kNearMinutes = 1440;

// The date and time of a minute of the time line (DateTime::minute_number's
// inverse), seconds 0.
DateTime at_minute(long long minute) {
  long long days = minute / 1440;
  int of_day = static_cast<int>(minute % 1440);
  // Civil date from a day count (days since 1970-01-01; 0001-01-01 is day -719162).
  long long z = days - 719162 + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return DateTime{year, month, day, of_day / 60, of_day % 60, 0};
}

// "m/d/y" as a date at 00:00; nothing when it is no calendar date.
std::optional<DateTime> parse_day(std::string_view text) {
  int parts[3];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '/') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  DateTime d{parts[2], parts[0], parts[1], 0, 0, 0};
  if (!d.is_valid()) return std::nullopt;
  return d;
}

store::Predicate start_between(const DateTime& from, const DateTime& to) {
  return store::both(store::compare(Rs::kStart, CompareOp::kGe, store::date_value(from)),
                     store::compare(Rs::kStart, CompareOp::kLe, store::date_value(to)));
}

}  // namespace

void CRoomRecordset::SetFilters(std::string_view facility, std::string_view day, int32_t id) {
  facility_ = facility;
  day_ = day;
  id_ = id;
  selection_ = nullptr;
}

void CRoomRecordset::SetSelection(store::Predicate p) {
  SetFilters({}, {}, -1);
  selection_ = std::move(p);
}

store::Query CRoomRecordset::GetDefaultSQL() {
  store::Query q = SharedRecordSet::GetDefaultSQL();
  if (selection_) {
    q.filter = selection_;
    return q;
  }
  store::Predicate facility = facility_.empty() ? nullptr : store::equals(kFacility, store::text_value(facility_));
  store::Predicate day;
  if (!day_.empty()) {
    std::optional<DateTime> d = parse_day(day_);
    if (!d) store::fail(store::kSyntaxError, day_);
    DateTime last = *d;
    last.hour = 23;
    last.minute = 59;
    last.second = 59;  // minute precision: 23:59:30 is in the minute 23:59
    day = start_between(*d, last);
  }
  store::Predicate id = id_ > 0 ? store::equals(kId, store::long_value(id_)) : nullptr;
  q.filter = store::both(store::both(facility, day), id);
  return q;
}

namespace {

// The reservations that start in the minutes first..last, whatever their seconds.
store::Predicate starts_in(long long first, long long last) {
  DateTime to = at_minute(last);
  to.second = 59;
  return start_between(at_minute(first), to);
}

store::Predicate longer_than(int64_t minutes) {
  return store::compare(Rs::kMinutes, CompareOp::kGt, store::long_value(minutes));
}

// A reservation that starts g minutes before the slot (1 <= g <= a day)
// clashes exactly when it lasts more than g minutes. The day before the slot
// is cut into blocks of three hours: in a block where g runs down to lo, one
// of at most lo minutes surely does not clash. With those that start inside
// the slot (which clash when they hold a minute at all) and the few longer
// than a day, the store leaves out nearly every row that cannot clash, and
// the test compares the minutes of the rest. The blocks are tested as a
// binary tree on the start, so the store makes a few comparisons per row.
constexpr int kBlock = 180;
constexpr int kBlocks = kNearMinutes / kBlock;

// The first minute of part `leaf` of the window: the blocks 0 .. kBlocks-1
// from a day before the slot, then the slot itself.
long long leaf_first(long long slot_first, int leaf) { return slot_first - kNearMinutes + leaf * kBlock; }

// In block t, g runs from a day - t blocks down to that - (kBlock - 1); in
// the slot itself a reservation clashes when it holds a minute.
store::Predicate leaf_test(int leaf) {
  int lo = leaf < kBlocks ? kNearMinutes - leaf * kBlock - (kBlock - 1) : 0;
  return longer_than(lo);
}

store::Predicate leaves(long long slot_first, int from, int to) {
  if (from == to) return leaf_test(from);
  int mid = (from + to) / 2;
  store::Value boundary = store::date_value(at_minute(leaf_first(slot_first, mid + 1)));
  return store::either(store::both(store::compare(Rs::kStart, CompareOp::kLt, boundary), leaves(slot_first, from, mid)),
                       store::both(store::compare(Rs::kStart, CompareOp::kGe, boundary), leaves(slot_first, mid + 1, to)));
}

// The reservations of the facility but `excluded` that may hold a minute of
// the slot first..last, in two selections (each served by an index of its
// own): those that start within a day before the slot or in it, and the
// longer ones that start earlier. Every one that clashes is among them.
std::vector<store::Predicate> possible_clashes(std::string_view facility, long long first, long long last,
                                               int32_t excluded) {
  store::Predicate mine = store::equals(Rs::kFacility, store::text_value(facility));
  if (excluded > 0) mine = store::both(mine, store::compare(Rs::kId, CompareOp::kNe, store::long_value(excluded)));
  // The whole window as a term of its own, so that the facility's index
  // narrows the test to the rows near the slot.
  store::Predicate near = store::both(mine, store::both(starts_in(first - kNearMinutes, last), leaves(first, 0, kBlocks)));
  store::Predicate earlier = store::compare(Rs::kStart, CompareOp::kLt, store::date_value(at_minute(first - kNearMinutes)));
  return {near, store::both(mine, store::both(longer_than(kNearMinutes), earlier))};
}

}  // namespace

bool room_is_free(std::string_view facility, const DateTime& start, int64_t minutes, int32_t excluded) {
  if (minutes < 1) return true;  // a slot of no minute holds no minute of anyone's
  DateTime first = start;
  first.second = 0;
  const long long slot_first = first.minute_number();
  const long long slot_last = slot_first + minutes - 1;
  for (const store::Predicate& selection : possible_clashes(facility, slot_first, slot_last, excluded)) {
    Rs rs;
    rs.SetSelection(selection);
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::optional<DateTime> s = rs.date(Rs::kStart);
      int64_t length = rs.number(Rs::kMinutes);
      if (!s || length < 1) continue;  // occupies no minute
      long long begins = s->minute_number();
      long long ends = begins + length - 1;
      if (begins <= slot_last && ends >= slot_first) return false;
    }
  }
  return true;
}

namespace {

// The slot's length as add_reservation counts it: the time of day of the
// difference (whole days dropped, and seconds of both ends before
// subtracting).
int32_t slot_minutes(const DateTime& start, const DateTime& end) {
  long long difference = end.minute_number() - start.minute_number();
  return static_cast<int32_t>(((difference % 1440) + 1440) % 1440);
}

}  // namespace

bool describe_reservation(std::string_view facility, std::string_view title, std::string_view reserver,
                          const DateTime& start, const DateTime& end, store::ReservedAdd& add) {
  const int32_t minutes = slot_minutes(start, end);
  if (minutes < 1) return false;
  DateTime first = start;
  first.second = 0;
  const long long slot_first = first.minute_number();
  const long long slot_last = slot_first + minutes - 1;
  const store::TableDef& table = store::table_def(Rs::kSpec.table, Rs::kSpec.database);
  add.reservations = &table;
  add.reservation.assign(table.columns.size(), store::Value{});
  add.reservation_set.assign(table.columns.size(), false);
  // As the cursor sets them: an empty text is no value.
  auto put = [&](int column, store::Value value) {
    if (const auto* text = std::get_if<std::string>(&value); text != nullptr && text->empty()) value = store::Value{};
    add.reservation[static_cast<std::size_t>(column)] = std::move(value);
    add.reservation_set[static_cast<std::size_t>(column)] = true;
  };
  put(Rs::kFacility, store::text_value(facility));
  put(Rs::kTitle, store::text_value(title));
  put(Rs::kReserver, store::text_value(reserver));
  put(Rs::kStart, store::date_value(start));
  put(Rs::kMinutes, store::long_value(minutes));
  // The rows near the slot and the longer ones before it, each in the order
  // of the index that finds them: the engine tests the minutes of each itself.
  store::Predicate mine = store::equals(Rs::kFacility, store::text_value(facility));
  store::Predicate earlier = store::compare(Rs::kStart, CompareOp::kLt, store::date_value(at_minute(slot_first - kNearMinutes)));
  add.candidates = {{&table, store::both(mine, starts_in(slot_first - kNearMinutes, slot_last)), {{Rs::kFacility}, {Rs::kStart}}},
                    {&table, store::both(mine, store::both(longer_than(kNearMinutes), earlier)), {{Rs::kFacility}, {Rs::kMinutes}}}};
  add.start = Rs::kStart;
  add.minutes = Rs::kMinutes;
  add.first = at_minute(slot_first);
  add.last = at_minute(slot_last);
  return true;
}

int32_t add_reservation(CRoomRecordset& rs, std::string_view facility, std::string_view title,
                        std::string_view reserver, const DateTime& start, const DateTime& end) {
  const int32_t minutes = slot_minutes(start, end);
  if (minutes < 1) return 0;
  return rs.AsUnit([&]() -> int32_t {
    if (!room_is_free(facility, start, minutes, -1)) return -1;
    rs.AddNew();
    rs.set_text(Rs::kFacility, facility);
    rs.set_text(Rs::kTitle, title);
    rs.set_text(Rs::kReserver, reserver);
    rs.set_date(Rs::kStart, start);
    rs.set_number(Rs::kMinutes, minutes);
    rs.Update();
    rs.SetBookmark(rs.GetLastModifiedBookmark());
    return rs.number(Rs::kId);
  });
}

void remove_reservation(int32_t id) {
  if (id <= 0) return;
  Rs rs;
  rs.SetFilters({}, {}, id);
  rs.Open();
  if (!rs.IsEOF()) rs.Delete();
}

// One read of the reservation's row on the SharedDatabase's connection that
// the listing already holds, no cursor of its own: a day view reads one per
// linked schedule. The reservation's ID is its row id (the table's
// auto-numbered ID).
std::optional<std::string> reserved_facility(int32_t id) {
  if (id <= 0) return std::nullopt;
  try {
    const store::TableDef& table = store::table_def(Rs::kSpec.table, Rs::kSpec.database);
    std::vector<store::Value> values;
    if (!store_engine().connect(store::DatabaseName::shared()).fetch_columns(table, id, {Rs::kFacility}, values))
      return std::nullopt;
    const store::Value& facility = values.at(0);
    if (const auto* text = std::get_if<std::string>(&facility)) return *text;
    if (const auto* n = std::get_if<int64_t>(&facility)) return std::to_string(*n);
    return std::string();
  } catch (const store::StoreError& error) {
    log_store_error(Rs::kSpec.log_name, Rs::kSpec.contexts.open, error);
    return std::nullopt;
  }
}

}  // namespace ziriz
