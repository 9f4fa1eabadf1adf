// CMailFolderRecordset: the mail folders (trays) of one owner's PersonalDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CMailFolderRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kName, kFixed };
  // Open wrapper ("Re Open", "Open Error:") and "MoveNext Error:".
  static const TableSpec kSpec;

  CMailFolderRecordset() : PersonalRecordSet(kSpec) {}
};

}  // namespace ziriz
