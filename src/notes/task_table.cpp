/*
 * Describes the shared task table to the store and builds a listing from up to three filters and a
 * sort text. Filters that are set must all hold.
 */
#include "notes/task_table.h"

#include "store/statement_parser.h"

namespace ziriz {

using Rs = CTaskRecordset;

const TableSpec CTaskRecordset::kSpec{
    .table = u8"タスク",
    .database = store::DatabaseKind::kShared,
    .log_name = "Task",
    .columns = {
        {Rs::kId, u8"ID"},
        {Rs::kTitle, u8"タイトル"},
        {Rs::kRequester, u8"依頼者"},
        {Rs::kStart, u8"開始日"},
        {Rs::kDue, u8"期限"},
        {Rs::kOwner, u8"所有者"},
        {Rs::kProgress, u8"進捗状況"},
        {Rs::kRemarks, u8"備考"},
        {Rs::kCategory, u8"分類項目"},
        {Rs::kPriority, u8"優先度"},
    },
    .contexts = {.first = "First Error:", .next = "Next Error:", .first_quiet = true},
};
ZIRIZ_REGISTER_TABLE_SPEC(CTaskRecordset::kSpec);

store::Query CTaskRecordset::GetDefaultSQL() {
  store::Predicate filter;
  // Owner and category enter as values and are not parsed; only the sort text is.
  if (!owner_.empty()) filter = store::equals(kOwner, store::text_value(owner_));
  if (!category_.empty()) filter = store::both(filter, store::equals(kCategory, store::text_value(category_)));
  if (id_ > 0) filter = store::both(filter, store::equals(kId, store::long_value(id_)));
  std::vector<store::SortKey> order;
  // An empty text skips the parser and leaves the order empty, which keeps the stored order.
  if (!sort_.empty()) order = store::parse_sort(table(), sort_);
  return store::Query{&table(), filter, std::move(order)};
}

}  // namespace ziriz
