// CGroupRecordSet: the organisation groups of the SharedDatabase.
#pragma once

#include "frame/record_set.h"

namespace ziriz {

class CGroupRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kName, kLevel };

  CGroupRecordSet();

  // Wrappers: move first ("MoveFirst Error:", 3021 logged) and next ("MoveNext Error:").
  bool First() { return Logged("MoveFirst Error:", [&] { MoveFirst(); }); }
  bool Next() { return Logged("MoveNext Error:", [&] { MoveNext(); }); }
};

}  // namespace ziriz
