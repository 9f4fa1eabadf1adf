#include "users/group_table.h"

namespace ziriz {

CGroupRecordSet::CGroupRecordSet() : SharedRecordSet(u8"グループ一覧", "Group") {}

}  // namespace ziriz
