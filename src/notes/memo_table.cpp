/*
 * Describes the memo table to the store and builds the selection, either one memo or the owner's
 * whole list.
 */
#include "notes/memo_table.h"

namespace ziriz {

using Rs = CMemoRecordset;

const TableSpec CMemoRecordset::kSpec{
    .table = u8"メモ",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "Memo",
    .columns = {
        {Rs::kId, u8"ID"},
        {Rs::kTitle, u8"タイトル"},
        {Rs::kMessage, u8"メッセージ"},
        {Rs::kAttachment, u8"添付ファイル"},
        {Rs::kRegisteredAt, u8"登録日"},
        {Rs::kRegistrant, u8"登録者"},
        {Rs::kCategory, u8"分類"},
    },
    .contexts = {.next = "Next Error:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CMemoRecordset::kSpec);

store::Query CMemoRecordset::GetDefaultSQL() {
  store::Predicate filter;
  // An ID of 0 or less leaves the filter empty, so dbMemoOpen with 0 lists every memo.
  if (memo_id_ > 0) filter = store::equals(kId, store::long_value(memo_id_));
  return store::Query{&table(), filter, {}};
}

}  // namespace ziriz
