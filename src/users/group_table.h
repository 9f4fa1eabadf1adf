// CGroupRecordSet: the organisation groups of the SharedDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CGroupRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kName, kLevel };
  // No open wrapper; moves log "MoveFirst Error:" (3021 too) and "MoveNext Error:".
  static const TableSpec kSpec;

  CGroupRecordSet() : SharedRecordSet(kSpec) {}
};

}  // namespace ziriz
