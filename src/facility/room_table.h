// CRoomRecordset: the reservations of the facilities, in the SharedDatabase,
// with the clash test and the reservation a schedule makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/record_set.h"
#include "store/predicate.h"
#include "store/date_time.h"
#include "store/reserved_add.h"

namespace ziriz {

class CRoomRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kTitle, kStart, kFacility, kRemarks, kReserver, kMinutes, kPeople, kUsers, kAlarm };
  // Open wrapper ("Re Open", "Open Error:"); moves log "First Error:" (3021
  // silently) and "Next Error:".
  static const TableSpec kSpec;

  CRoomRecordset() : SharedRecordSet(kSpec) {}

  // The selection of the next open. An empty facility or day selects every
  // facility or day; an id of 0 or less every row. The day is "m/d/y"; one
  // that is no date fails the open (3075).
  void SetFilters(std::string_view facility, std::string_view day, int32_t id);
  // Selects, for the next open, the rows that satisfy `p` (a selection of the
  // library's own, in place of the three filters).
  void SetSelection(store::Predicate p);

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::string facility_;                    // empty: every facility
  std::string day_;                         // "m/d/y"; empty: every day
  int32_t id_ = -1;                         // 0 or less: every row
  store::Predicate selection_;              // set by SetSelection
};

// The clash test: true when no reservation of the facility other than
// `excluded` (0 or less: none) occupies a minute of the slot that starts at
// `start` and lasts `minutes`. Minutes are counted on one time line with the
// seconds dropped; a reservation occupies its start's minute and the
// `利用時間` − 1 minutes after it, whatever day it began on. Throws
// StoreError when the reservations cannot be read.
bool room_is_free(std::string_view facility, const store::DateTime& start, int64_t minutes, int32_t excluded);

// Reserves the facility on `rs` (an open reservation object) for the minutes
// from start to end, whole days of the difference dropped: the new row's ID,
// 0 when that is under one minute (nothing stored), -1 when the facility is
// taken. The clash test and the add are one unit; a caller that needs a
// larger unit (a schedule and its reservation) runs this inside its own.
// Throws StoreError when the test or the add fails.
int32_t add_reservation(CRoomRecordset& rs, std::string_view facility, std::string_view title,
                        std::string_view reserver, const store::DateTime& start, const store::DateTime& end);

// Describes in `add` (store/reserved_add.h) the reservation that
// add_reservation(facility, title, reserver, start, end) would make: the
// row, the clash test and the slot. False (nothing described) when it would
// store nothing, the slot being under one minute.
bool describe_reservation(std::string_view facility, std::string_view title, std::string_view reserver,
                          const store::DateTime& start, const store::DateTime& end, store::ReservedAdd& add);

// Deletes the reservation `id` (nothing when it is 0 or less or gone). Throws
// StoreError when the store fails.
void remove_reservation(int32_t id);

// The facility of reservation `id`, or nothing when there is none. Failures
// are logged under "Room" and answer nothing.
std::optional<std::string> reserved_facility(int32_t id);

}  // namespace ziriz
