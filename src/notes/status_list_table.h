// CStatusListRecordset: the usual destinations of the SharedDatabase, which
// the whereabouts pages offer as choices.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CStatusListRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kName };
  // Open wrapper ("Re Open", "Open Error:"); moves log "Next Error:".
  static const TableSpec kSpec;

  CStatusListRecordset() : SharedRecordSet(kSpec) {}
};

}  // namespace ziriz
