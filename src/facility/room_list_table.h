// CRoomListRecordset: the facilities that can be reserved, in the SharedDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CRoomListRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kName, kLevel };
  // Open wrapper ("Re Open", "Open Error:"); moves log "Next Error:".
  static const TableSpec kSpec;

  CRoomListRecordset() : SharedRecordSet(kSpec) {}
};

}  // namespace ziriz
