// CDiaryRecordset: the diary entries of an owner's PersonalDatabase.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/record_set.h"

namespace ziriz {

// A calendar day as the caller names it: its numbers need not make a date.
struct DiaryDay {
  int32_t year = 0, month = 0, day = 0;
};

class CDiaryRecordset : public PersonalRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kText, kOccasion, kTemperature, kWeather, kAttachment, kDate, kTitle };
  // Open wrapper ("Re Open", "Open:"); moves log "Next:".
  static const TableSpec kSpec;

  CDiaryRecordset() : PersonalRecordSet(kSpec) {}

  // The selection of the next open: the entries dated that day at 00:00
  // (none when the numbers make no date), and the entry with that ID when
  // greater than 0.
  void select_day(DiaryDay day) { day_ = day; }
  void set_entry_id(int32_t id) { entry_id_ = id; }

  // The selected day, when one is set and its year is not 0: Get passes over
  // rows of other days.
  std::optional<DiaryDay> day_filter() const {
    return day_ && day_->year != 0 ? day_ : std::nullopt;
  }
  // True when the current row is dated on `day` (any time of day).
  bool IsOnDay(const DiaryDay& day) const;

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::optional<DiaryDay> day_;  // the selected day, when the day text named one
  int32_t entry_id_ = -1;        // ID equals it when greater than 0
};

// The day a text "year/month/day" names: its parts split at '/', empty parts
// skipped, each read from its leading digits (0 without any); nothing with
// fewer than three parts. Only the first 99 bytes are read.
std::optional<DiaryDay> parse_diary_day(std::string_view text);

// The entries of `day` at 00:00: nothing matches when the numbers make no date.
store::Predicate dated_on(const DiaryDay& day);

}  // namespace ziriz
