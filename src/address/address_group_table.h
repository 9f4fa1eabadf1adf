// CAddGroupRecordset: one owner's address group names, in the owner's
// PersonalDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CAddGroupRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order.
  enum Column { kName };
  // Open wrapper ("Re Open", "Open Error:"), next ("MoveNext Error:"), delete
  // ("Delete Error:"). The move to the first row is not wrapped: an empty
  // list is no failure.
  static const TableSpec kSpec;

  CAddGroupRecordset() : PersonalRecordSet(kSpec) {}
};

}  // namespace ziriz
