/*
 * Describes the contact note table to the store and builds its selection, which depends on a
 * single flag read when the query is made.
 */
#include "notes/status_table.h"

namespace ziriz {

using Rs = CStatusRecordset;

const TableSpec CStatusRecordset::kSpec{
    .table = u8"連絡メモ",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "Status",
    .columns = {
        {Rs::kId, u8"ID"},
        {Rs::kMemo, u8"メモ"},
        {Rs::kTakenBy, u8"登録者"},
        {Rs::kTakenAt, u8"日時"},
        {Rs::kCallback, u8"連絡先"},
        {Rs::kRead, u8"読出済み"},
    },
    .contexts = {.next = "Next Error:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CStatusRecordset::kSpec);

store::Query CStatusRecordset::GetDefaultSQL() {
  // Stays empty when the flag is off, so read and unread notes are both listed.
  store::Predicate filter;
  // A mark without a value reads as No, so it counts as unread.
  if (unread_only_)
    filter = store::either(store::equals(kRead, store::yes_no_value(false)), store::is_null(kRead));
  return store::Query{&table(), filter, {}};
}

}  // namespace ziriz
