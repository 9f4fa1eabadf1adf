// The exchange formats of ziriz-admin export and import: schedules, tasks
// and diary entries as iCalendar (one calendar per owner), address entries
// as vCard 4.0, a board's posts as mbox. Writers take the library's records (Shift-JIS) and
// give the file's text (UTF-8); readers take a file's text and give records
// ready to be added, or throw a Refusal before anything is added.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "import_report.h"
#include "text_codec.h"
#include "ziriz.h"

namespace ziriz::admin::exchange {

// A record read from a file, with the entry number of the site it was
// exported from (0 when the file is not ours): an import adds the records in
// that order, so that a fresh site gives them the same numbers.
template <typename Record>
struct Imported {
  int source_id = 0;
  Record record{};
};

// iCalendar: schedules as VEVENT, tasks as VTODO, diary entries as
// VJOURNAL. `stamp` is the DTSTAMP of every component (UTC).
std::string write_calendar(const std::string& owner, const std::vector<DB_SCHEDULE>& schedules,
                           const std::vector<DB_TASK>& tasks, const std::vector<DB_DIARY>& diary, std::time_t stamp);
// A schedule read from a calendar: the occurrences of one repeating event
// share its record and differ in their times only, so that a long
// repetition takes a few bytes per occurrence.
struct ImportedSchedule {
  int source_id = 0;
  std::shared_ptr<DB_SCHEDULE> record;  // the event's, owner not filled in
  DB_TM start{};                        // this occurrence's
  DB_TM end{};

  // The record to add for this occurrence.
  void fill(DB_SCHEDULE& out) const {
    out = *record;
    out.start = start;
    out.end = end;
  }
};

struct CalendarFile {
  bool has_owner = false;  // the calendar names its owner (X-ZIRIZ-OWNER)
  std::string owner;       // Shift-JIS, empty: nobody in particular
  // Owners not filled in. A repeating event gives one schedule per
  // occurrence before `ReadOptions::until`.
  std::vector<ImportedSchedule> schedules;
  std::vector<Imported<DB_TASK>> tasks;
  std::vector<Imported<DB_DIARY>> diary;  // the owner's diary entries
};
// `file` names the file in messages; what the reader converts or cannot
// keep is counted in `report`.
CalendarFile read_calendar(const std::string& text, const std::string& file, const ReadOptions& options,
                           FileReport& report);

// vCard 4.0.
std::string write_vcards(const std::vector<DB_ADDRESS>& entries);
std::vector<Imported<DB_ADDRESS>> read_vcards(const std::string& text, const std::string& file, const ReadOptions& options, FileReport& report);

// mbox (the mboxrd quoting of body lines): a board's posts, and the
// messages of one of a user's mail folders. Readers take what mail programs
// write (MIME, RFC 2047 words, the usual Japanese and ISO-8859 charsets): the
// text/plain part (else the HTML part as text) is the body; attachments and
// other parts are reported as not kept.
std::string write_mbox(const std::vector<DB_BOARD>& posts);
std::vector<Imported<DB_BOARD>> read_mbox(const std::string& text, const std::string& file, const ReadOptions& options, FileReport& report);
std::string write_mail_folder(const std::vector<DB_MAIL>& messages);
// The messages of `text`, their folder left empty.
std::vector<Imported<DB_MAIL>> read_mail_folder(const std::string& text, const std::string& file, const ReadOptions& options,
                                                FileReport& report);

// A broken-down time of the library that holds a value.
inline bool has_value(const DB_TM& tm) { return tm.tm_year > -1900 && tm.tm_mon >= 0 && tm.tm_mday > 0; }
// The library's form of "no value".
DB_TM no_time();

}  // namespace ziriz::admin::exchange
