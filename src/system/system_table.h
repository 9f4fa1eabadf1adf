// CSystemRecordset: the one row of mail-server settings in the SharedDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CSystemRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kPop3Server, kSmtpServer, kPop3Port, kSmtpPort, kTimeout };
  // Open wrapper ("Re Open", "Open Error:"); gets and stores log "Get Error:" and "Update Error:".
  static const TableSpec kSpec;

  CSystemRecordset() : SharedRecordSet(kSpec) {}
};

}  // namespace ziriz
