/*
 * Binds the schedule table's columns and turns a requested listing into the query that opens it.
 * SetListing only records the owner and the condition; GetDefaultSQL builds the predicates from
 * them at the open, so a bad condition fails there. The filter it leaves behind is what the
 * searches on the shared cursor combine with their own condition.
 */
#include "schedule/schedule_table.h"

#include "store/statement_parser.h"

namespace ziriz {

// Names and order are those of the catalogue's table.
const TableSpec CSchaduleRecordSet::kSpec{
    .table = u8"スケジュール",
    .database = store::DatabaseKind::kShared,
    .log_name = "Schedule",
    .columns = {{CSchaduleRecordSet::kId, u8"ID"},
                {CSchaduleRecordSet::kComment, u8"コメント"},
                {CSchaduleRecordSet::kSubject, u8"件名"},
                {CSchaduleRecordSet::kAllDay, u8"終日"},
                {CSchaduleRecordSet::kOwner, u8"所有者"},
                {CSchaduleRecordSet::kPlace, u8"場所"},
                {CSchaduleRecordSet::kStart, u8"開始"},
                {CSchaduleRecordSet::kEnd, u8"終了"},
                {CSchaduleRecordSet::kPublished, u8"予定の公開"},
                {CSchaduleRecordSet::kAlarm, u8"アラーム"},
                {CSchaduleRecordSet::kRepetition, u8"繰り返し"},
                {CSchaduleRecordSet::kRepetitionStart, u8"繰返開始"},
                {CSchaduleRecordSet::kRepetitionEnd, u8"繰返終了"},
                {CSchaduleRecordSet::kPriority, u8"優先度"},
                {CSchaduleRecordSet::kRepetitionKind, u8"繰り返しタイプ"},
                {CSchaduleRecordSet::kReservation, u8"会議の準備"}},
    .contexts = {.first = "First Error:", .next = "Next Error:", .first_quiet = true},
};
ZIRIZ_REGISTER_TABLE_SPEC(CSchaduleRecordSet::kSpec);

FamilyCursor<CSchaduleRecordSet>& schedule_cursor() {
  static FamilyCursor<CSchaduleRecordSet> cursor(Family::kSchedule);
  return cursor;
}

void CSchaduleRecordSet::SetListing(std::string_view owner, std::string_view condition) {
  owner_ = owner;
  condition_text_ = condition;
  // Drops a condition left by the other overload; otherwise an empty text would fall through to it
  // in GetDefaultSQL.
  condition_ = nullptr;
}

void CSchaduleRecordSet::SetListing(std::string_view owner, std::function<store::Predicate()> condition) {
  owner_ = owner;
  condition_text_.clear();
  condition_ = std::move(condition);
}

store::Query CSchaduleRecordSet::GetDefaultSQL() {
  store::Query q = SharedRecordSet::GetDefaultSQL();
  store::Predicate owner;
  if (!owner_.empty())
    owner = store::either(store::equals(kOwner, store::text_value(owner_)), store::is_null(kOwner));
  store::Predicate condition;
  if (!condition_text_.empty())
    condition = store::parse_condition(table(), condition_text_);
  else if (condition_)
    condition = condition_();
  filter_ = store::both(owner, condition);
  // A search condition belongs to the listing it was set on: after a new open, a find-next finds
  // nothing until a search sets one.
  search_ = nullptr;
  q.filter = filter_;
  q.order = {{kStart}};
  return q;
}

}  // namespace ziriz
