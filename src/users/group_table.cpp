/*
 * Maps the group list's two column numbers to their Japanese names and registers the spec.
 */
#include "users/group_table.h"

namespace ziriz {

const TableSpec CGroupRecordSet::kSpec{
    .table = u8"グループ一覧",
    .database = store::DatabaseKind::kShared,
    .log_name = "Group",
    .columns = {{CGroupRecordSet::kName, u8"グループ名"}, {CGroupRecordSet::kLevel, u8"レベル"}},
};
ZIRIZ_REGISTER_TABLE_SPEC(CGroupRecordSet::kSpec);

}  // namespace ziriz
