#include "system/system_table.h"

namespace ziriz {

CSystemRecordset::CSystemRecordset() : SharedRecordSet(u8"システム", "System") {}

}  // namespace ziriz
