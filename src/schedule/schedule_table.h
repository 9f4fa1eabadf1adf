// CSchaduleRecordSet: the office's schedules, in the SharedDatabase, sorted by
// start, with the search condition of the day and period searches.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "frame/family_cursor.h"
#include "frame/record_set.h"
#include "store/predicate.h"

namespace ziriz {

class CSchaduleRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column {
    kId, kComment, kSubject, kAllDay, kOwner, kPlace, kStart, kEnd, kPublished, kAlarm, kRepetition,
    kRepetitionStart, kRepetitionEnd, kPriority, kRepetitionKind, kReservation
  };
  // Open wrapper ("Re Open", "Open Error:"); moves log "First Error:" (3021
  // silently) and "Next Error:"; edit, update and delete their own contexts.
  static const TableSpec kSpec;

  CSchaduleRecordSet() : SharedRecordSet(kSpec) {}

  // The selection of the next open: rows of the owner and rows of nobody
  // (every row when the owner is empty), narrowed by the caller's condition
  // in the statement language (parsed strictly at the open: text it refuses
  // fails the open with 3075).
  void SetListing(std::string_view owner, std::string_view condition);
  // The same with a condition the library builds; it may throw StoreError,
  // which fails the open.
  void SetListing(std::string_view owner, std::function<store::Predicate()> condition);

  // The listing's own filter (owner and condition), null when none.
  const store::Predicate& listing_filter() const { return filter_; }

  // The search condition of the searches, empty after the open.
  const store::Predicate& search() const { return search_; }
  void set_search(store::Predicate p) { search_ = std::move(p); }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::string owner_;                           // empty: every owner
  std::string condition_text_;                  // the caller's condition, unparsed
  std::function<store::Predicate()> condition_; // or the library's
  store::Predicate filter_;                     // the listing's filter as opened
  store::Predicate search_;                     // the last FindFirst's condition
};

// The family's cursor, shared by the schedule records and the searches.
FamilyCursor<CSchaduleRecordSet>& schedule_cursor();

}  // namespace ziriz
