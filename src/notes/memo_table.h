// CMemoRecordset: the memos of an owner's PersonalDatabase.
#pragma once

#include <cstdint>

#include "frame/record_set.h"

namespace ziriz {

class CMemoRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order. No entry point reads or writes the category.
  enum Column { kId, kTitle, kMessage, kAttachment, kRegisteredAt, kRegistrant, kCategory };
  // Open wrapper ("Re Open", "Open Error:"); moves log "Next Error:"; the
  // delete logs "Delete Error:".
  static const TableSpec kSpec;

  CMemoRecordset() : PersonalRecordSet(kSpec) {}

  // The memo of the next open: only the row with that ID when greater than 0.
  void set_memo_id(int32_t id) { memo_id_ = id; }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  int32_t memo_id_ = -1;  // ID equals it when greater than 0
};

}  // namespace ziriz
