/*
 * Describes the facility table's columns and error contexts for the record set base, and builds
 * the query each open runs, narrowed to one name once SetName has stored it.
 */
#include "facility/room_list_table.h"

namespace ziriz {

const TableSpec CRoomListRecordset::kSpec{
    .table = u8"設備名一覧",
    .database = store::DatabaseKind::kShared,
    .log_name = "RoomList",
    .columns = {{CRoomListRecordset::kId, u8"ID"},
                {CRoomListRecordset::kName, u8"設備名"},
                {CRoomListRecordset::kLevel, u8"レベル"}},
    .contexts = {.next = "Next Error:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CRoomListRecordset::kSpec);

store::Query CRoomListRecordset::GetDefaultSQL() {
  store::Query q = SharedRecordSet::GetDefaultSQL();
  // Tests whether a name was set, not its text: an empty name still filters, unlike the empty
  // facility in CRoomRecordset, which selects every row.
  if (name_) q.filter = store::equals(kName, store::text_value(*name_));
  return q;
}

}  // namespace ziriz
