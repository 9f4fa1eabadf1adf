// CSystemRecordset: the one row of mail-server settings in the SharedDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CSystemRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kPop3Server, kSmtpServer, kPop3Port, kSmtpPort, kTimeout };

  CSystemRecordset();

  // Open wrapper ("Re Open", "Open Error:").
  bool OpenSettings() { return OpenLogged("Open Error:"); }
};

}  // namespace ziriz
