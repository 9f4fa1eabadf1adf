/*
 * Describes the one-column destination table; with no selection of its own, the class adds only
 * this description.
 */
#include "notes/status_list_table.h"

namespace ziriz {

const TableSpec CStatusListRecordset::kSpec{
    .table = u8"外出先",
    .database = store::DatabaseKind::kShared,
    .log_name = "StatusList",
    .columns = {{CStatusListRecordset::kName, u8"名称"}},
    .contexts = {.next = "Next Error:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CStatusListRecordset::kSpec);

}  // namespace ziriz
