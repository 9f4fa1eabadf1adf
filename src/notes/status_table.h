// CStatusRecordset: the contact notes left for an owner, in the owner's
// PersonalDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CStatusRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kMemo, kTakenBy, kTakenAt, kCallback, kRead };
  // Open wrapper ("Re Open", "Open Error:"); moves log "Next Error:".
  static const TableSpec kSpec;

  CStatusRecordset() : PersonalRecordSet(kSpec) {}

  // The selection of the next open: only the notes not marked read.
  void set_unread_only(bool unread_only) { unread_only_ = unread_only; }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  bool unread_only_ = false;
};

}  // namespace ziriz
