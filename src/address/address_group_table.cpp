/*
 * Describes the one-column table of group names as data and registers it, for the record set class
 * built on it.
 */
#include "address/address_group_table.h"

namespace ziriz {

const TableSpec CAddGroupRecordset::kSpec{
    .table = u8"アドレスグループ",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "AddressGroup",
    .columns = {{CAddGroupRecordset::kName, u8"グループ名"}},
    .contexts = {.first_quiet = true},
};
ZIRIZ_REGISTER_TABLE_SPEC(CAddGroupRecordset::kSpec);

}  // namespace ziriz
