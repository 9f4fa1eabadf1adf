/*
 * Describes the diary table to the store and turns a requested day into a row condition. A day
 * text becomes three unchecked numbers in parse_diary_day, and only dated_on tests whether they
 * make a date. GetDefaultSQL combines that condition with the entry ID, so both must be set before
 * the open.
 */
#include "notes/diary_table.h"

#include <limits>
#include <vector>

#include "base/sjis.h"

namespace ziriz {

using Rs = CDiaryRecordset;

const TableSpec CDiaryRecordset::kSpec{
    .table = u8"ダイアリ",
    .database = store::DatabaseKind::kPersonal,
    .log_name = "Diary",
    .columns = {
        {Rs::kId, u8"ID"},
        {Rs::kText, u8"ダイアリ"},
        {Rs::kOccasion, u8"何の日"},
        {Rs::kTemperature, u8"気温"},
        {Rs::kWeather, u8"天候"},
        {Rs::kAttachment, u8"添付ファイル"},
        {Rs::kDate, u8"日付"},
        {Rs::kTitle, u8"表題"},
    },
    .contexts = {.open = "Open:", .next = "Next:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CDiaryRecordset::kSpec);

namespace {

constexpr std::size_t kDayTextBytes = 99;  // what the day text's copy holds

// The value of the leading decimal digits of `part`, 0 without any; a value
// past the int range saturates (it makes no date either way).
int32_t leading_number(std::string_view part) {
  int64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Checking after each digit keeps n far below the int64_t limit, however many digits follow.
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(n);
}

}  // namespace

std::optional<DiaryDay> parse_diary_day(std::string_view text) {
  text = text.substr(0, kDayTextBytes);
  std::vector<std::string_view> parts;
  std::size_t start = 0, i = 0;
  while (true) {
    bool end = i >= text.size();
    if (!end && text[i] != '/') {
      i += char_length(text, i);
      continue;
    }
    // The end of the text closes a part just as '/' does, so "2024//5/7" gives 2024, 5 and 7.
    if (i > start) parts.push_back(text.substr(start, i - start));
    if (end) break;
    start = ++i;
  }
  // Parts after the third are ignored: "2024/5/7/9" is 7 May 2024.
  if (parts.size() < 3) return std::nullopt;
  return DiaryDay{leading_number(parts[0]), leading_number(parts[1]), leading_number(parts[2])};
}

store::Predicate dated_on(const DiaryDay& day) {
  store::DateTime midnight{day.year, day.month, day.day, 0, 0, 0};
  // A false condition, not an empty one: 2023/2/30 must select nothing rather than the whole
  // diary.
  if (!midnight.is_valid()) return store::constant(false);
  return store::equals(Rs::kDate, store::date_value(midnight));
}

bool CDiaryRecordset::IsOnDay(const DiaryDay& day) const {
  std::optional<store::DateTime> d = date(kDate);
  // A row without a date is on no day.
  return d && d->year == day.year && d->month == day.month && d->day == day.day;
}

store::Query CDiaryRecordset::GetDefaultSQL() {
  store::Predicate filter;
  if (day_) filter = dated_on(*day_);
  // Without a day, filter is still empty here, so both() has to accept an empty left side.
  if (entry_id_ > 0) filter = store::both(filter, store::equals(kId, store::long_value(entry_id_)));
  return store::Query{&table(), filter, {}};
}

}  // namespace ziriz
