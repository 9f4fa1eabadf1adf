// Schedules, tasks and diary entries as iCalendar, written and read with
// libical. The reader takes what other programs write: repeating events are
// expanded into one schedule per occurrence, times of any zone become the
// site's local time, and what has no field of its own goes into the remarks
// with a label or is counted as not kept.
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "charset_text.h"
#include "formats.h"
#include "ical_zones.h"

namespace ziriz::admin::exchange {
namespace {

constexpr const char* kUidPrefix = "ziriz-schedule-";
constexpr const char* kTaskUidPrefix = "ziriz-task-";
constexpr const char* kDiaryUidPrefix = "ziriz-diary-";
// More occurrences than this before the horizon make an event an error of
// its entry (a rule repeating every minute, say) rather than a flood of rows.
constexpr std::size_t kMostOccurrences = 10000;

// Freeing a component frees the properties and components added to it, so only the root of a tree
// is held in a Component.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// The new property belongs to `c` once added and must not be freed on its own.
void add_x(icalcomponent* c, const char* name, const std::string& value) {
  icalproperty* p = icalproperty_new_x(value.c_str());
  icalproperty_set_x_name(p, name);
  icalcomponent_add_property(c, p);
}

// The library counts years from 1900 and months from 0, iCalendar as written: tm_year 126 and
// tm_mon 11 become 2026 and 12. The null time has no zone, so the result is a floating time, which
// local_time reads back unchanged.
icaltimetype date_time(const DB_TM& tm) {
  icaltimetype t = icaltime_null_time();
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

// icaltime_adjust carries over month and year ends: 31 December with days_after 1 gives 1 January
// of the next year.
icaltimetype date_only(const DB_TM& tm, int days_after) {
  icaltimetype t = icaltime_null_date();
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  icaltime_adjust(&t, days_after, 0, 0, 0);
  return t;
}

// "20261222T093000", the form of the repetition dates.
std::string stamp_text(const DB_TM& tm) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return text;
}

// The inverse of the shifts in date_time. tm_isdst is -1 because the source does not say whether
// summer time applies; the weekday and day of the year are left at 0.
DB_TM library_time(int year, int month, int day, int hour, int minute, int second) {
  DB_TM tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

// A floating time as it is; a UTC time or one of a named zone as the local time.
DB_TM local_time(icaltimetype t) {
  // Dates are kept out of the conversion, since shifting a whole day between zones could move it
  // to its neighbour.
  if (!t.is_date && (icaltime_is_utc(t) || t.zone != nullptr)) {
    // Goes through a time_t, then into the zone of this process: with the process in Japan, 00:30
    // UTC becomes 09:30 of the same day.
    std::time_t when = icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
    std::tm local{};
    localtime_r(&when, &local);
    return library_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return library_time(t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second);
}

// The moment of `t` as the site counts it: a floating time or a date in the
// site's local time.
std::time_t moment(icaltimetype t) {
  if (!t.is_date && (icaltime_is_utc(t) || t.zone != nullptr))
    return icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  if (!t.is_date) {
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
  }
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Reads back what stamp_text writes. The field widths cut the unbroken digits apart, and `tail`
// catches anything that follows: "20261222T093000" fills exactly six fields, while a trailing "Z"
// makes it seven and is refused.
DB_TM parse_stamp(const std::string& text, const std::string& entry) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    throw Refusal(entry + ": \"" + text + "\" is no date and time (YYYYMMDDTHHMMSS)");
  return library_time(y, mo, d, h, mi, s);
}

// Empty text is tested on its own because strtol reads it as 0 with `end` at the terminator, just
// like a complete number. "12x" is refused because `end` stops at the x.
int parse_int(const std::string& text, const std::string& entry, const char* what) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
    throw Refusal(entry + ": " + what + " \"" + text + "\" is no number");
  return static_cast<int>(value);
}

std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
  std::vector<icalproperty*> list;
  for (icalproperty* p = icalcomponent_get_first_property(c, kind); p != nullptr; p = icalcomponent_get_next_property(c, kind))
    list.push_back(p);
  return list;
}

// The X- property of `c` by name.
std::string x_value(icalcomponent* c, const char* name, bool* found = nullptr) {
  for (icalproperty* p : properties(c, ICAL_X_PROPERTY)) {
    if (strcasecmp(icalproperty_get_x_name(p), name) == 0) {
      if (found != nullptr) *found = true;
      const char* value = icalproperty_get_x(p);
      return value != nullptr ? value : "";
    }
  }
  if (found != nullptr) *found = false;
  return {};
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// ---------------------------------------------------------------------------
// Writing

void add_text(icalcomponent* c, icalproperty* (*make)(const char*), const char* sjis) {
  if (*sjis != '\0') icalcomponent_add_property(c, make(to_utf8(sjis).c_str()));
}

void add_event(icalcomponent* cal, const DB_SCHEDULE& s, icaltimetype dtstamp) {
  icalcomponent* event = icalcomponent_new_vevent();
  icalcomponent_add_property(event, icalproperty_new_uid((kUidPrefix + std::to_string(s.id)).c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(dtstamp));
  if (has_value(s.start)) {
    if (s.allDay != 0) {
      icalcomponent_add_property(event, icalproperty_new_dtstart(date_only(s.start, 0)));
      // The end of an all-day event is the day after its last day.
      const DB_TM& last = has_value(s.end) ? s.end : s.start;
      icalcomponent_add_property(event, icalproperty_new_dtend(date_only(last, 1)));
    } else {
      icalcomponent_add_property(event, icalproperty_new_dtstart(date_time(s.start)));
      if (has_value(s.end)) icalcomponent_add_property(event, icalproperty_new_dtend(date_time(s.end)));
    }
  }
  add_text(event, icalproperty_new_summary, s.subject);
  std::string location = *s.facility != '\0' ? s.facility : s.place;
  add_text(event, icalproperty_new_location, location.c_str());
  add_text(event, icalproperty_new_description, s.comment);
  icalcomponent_add_property(event, icalproperty_new_class(s.published != 0 ? ICAL_CLASS_PUBLIC : ICAL_CLASS_PRIVATE));
  if (*s.facility != '\0') {
    add_x(event, "X-ZIRIZ-FACILITY", to_utf8(s.facility));
    if (*s.place != '\0') add_x(event, "X-ZIRIZ-PLACE", to_utf8(s.place));
  }
  if (*s.priority != '\0') add_x(event, "X-ZIRIZ-PRIORITY", to_utf8(s.priority));
  if (s.alarm != 0) add_x(event, "X-ZIRIZ-ALARM", std::to_string(s.alarm));
  if (s.repetition != 0 || s.repetitionKind != 0) {
    add_x(event, "X-ZIRIZ-REPETITION", std::to_string(s.repetition) + "/" + std::to_string(s.repetitionKind));
  }
  if (has_value(s.repetitionStart)) add_x(event, "X-ZIRIZ-REPETITION-START", stamp_text(s.repetitionStart));
  if (has_value(s.repetitionEnd)) add_x(event, "X-ZIRIZ-REPETITION-END", stamp_text(s.repetitionEnd));
  icalcomponent_add_component(cal, event);
}

// "1".."9": a priority other programs read as PRIORITY.
int priority_number(const char* text) {
  return text[0] >= '1' && text[0] <= '9' && text[1] == '\0' ? text[0] - '0' : 0;
}

// "0%".."100%": a progress other programs read as PERCENT-COMPLETE; -1 else.
int percent_of(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || std::strcmp(end, "%") != 0 || value < 0 || value > 100 || !std::isdigit(static_cast<unsigned char>(*text)))
    return -1;
  return static_cast<int>(value);
}

// A task as VTODO. The library's texts go into X-ZIRIZ- properties, which
// give them back unchanged; the standard properties beside them are for
// other programs.
void add_todo(icalcomponent* cal, const DB_TASK& t, icaltimetype dtstamp) {
  icalcomponent* todo = icalcomponent_new_vtodo();
  icalcomponent_add_property(todo, icalproperty_new_uid((kTaskUidPrefix + std::to_string(t.id)).c_str()));
  icalcomponent_add_property(todo, icalproperty_new_dtstamp(dtstamp));
  if (has_value(t.startDate)) icalcomponent_add_property(todo, icalproperty_new_dtstart(date_time(t.startDate)));
  if (has_value(t.dueDate)) icalcomponent_add_property(todo, icalproperty_new_due(date_time(t.dueDate)));
  add_text(todo, icalproperty_new_summary, t.title);
  add_text(todo, icalproperty_new_description, t.remarks);
  if (int n = priority_number(t.priority); n > 0) icalcomponent_add_property(todo, icalproperty_new_priority(n));
  if (int n = percent_of(t.progress); n >= 0) {
    icalcomponent_add_property(todo, icalproperty_new_percentcomplete(n));
    if (n == 100) icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
  }
  if (*t.category != '\0') icalcomponent_add_property(todo, icalproperty_new_categories(to_utf8(t.category).c_str()));
  if (*t.requester != '\0') add_x(todo, "X-ZIRIZ-REQUESTER", to_utf8(t.requester));
  if (*t.progress != '\0') add_x(todo, "X-ZIRIZ-PROGRESS", to_utf8(t.progress));
  if (*t.priority != '\0') add_x(todo, "X-ZIRIZ-PRIORITY", to_utf8(t.priority));
  if (*t.category != '\0') add_x(todo, "X-ZIRIZ-CATEGORY", to_utf8(t.category));
  icalcomponent_add_component(cal, todo);
}

// A diary entry as VJOURNAL: an entry of its day (at 00:00) as a date, any
// other as the date and time it has.
void add_journal(icalcomponent* cal, const DB_DIARY& d, icaltimetype dtstamp) {
  icalcomponent* journal = icalcomponent_new_vjournal();
  icalcomponent_add_property(journal, icalproperty_new_uid((kDiaryUidPrefix + std::to_string(d.id)).c_str()));
  icalcomponent_add_property(journal, icalproperty_new_dtstamp(dtstamp));
  if (has_value(d.date)) {
    bool of_day = d.date.tm_hour == 0 && d.date.tm_min == 0 && d.date.tm_sec == 0;
    icalcomponent_add_property(journal, icalproperty_new_dtstart(of_day ? date_only(d.date, 0) : date_time(d.date)));
  }
  add_text(journal, icalproperty_new_summary, d.title);
  add_text(journal, icalproperty_new_description, d.text);
  if (*d.occasion != '\0') add_x(journal, "X-ZIRIZ-OCCASION", to_utf8(d.occasion));
  if (*d.weather != '\0') add_x(journal, "X-ZIRIZ-WEATHER", to_utf8(d.weather));
  if (d.temperature != 0) add_x(journal, "X-ZIRIZ-TEMPERATURE", std::to_string(d.temperature));
  if (*d.attachment != '\0') add_x(journal, "X-ZIRIZ-ATTACHMENT", to_utf8(d.attachment));
  icalcomponent_add_component(cal, journal);
}

// ---------------------------------------------------------------------------
// Reading

// What the reader needs while it reads one file.
struct Reading {
  icalcomponent* cal;
  const std::string& file;
  const ReadOptions& options;
  FileReport& report;

  std::string sjis(const std::string& utf8, const std::string& entry) const {
    return to_sjis(utf8, entry, options, report);
  }
};

// The name of the property an X-LIC-ERROR text speaks of ("... in RDATE
// property. ...", "No value for DESCRIPTION property. ..."); empty when it
// names none.
std::string property_of_error(const std::string& message) {
  std::size_t at = message.find(" property");
  if (at == std::string::npos || at == 0) return {};
  std::size_t begin = message.rfind(' ', at - 1);
  return message.substr(begin == std::string::npos ? 0 : begin + 1, at - (begin == std::string::npos ? 0 : begin + 1));
}

// The properties libical could not read in a component: it leaves an
// X-LIC-ERROR in the place of each and drops the property. One the import
// stores refuses the entry; an empty one reads as no text; the others are
// reported and left out.
struct Unreadable {
  std::set<std::string> names;  // of the properties dropped for a value that cannot be read
};

Unreadable check_errors(icalcomponent* c, const std::string& entry, const Reading& r,
                        const std::set<std::string>& stored) {
  Unreadable unreadable;
  for (icalproperty* error : properties(c, ICAL_XLICERROR_PROPERTY)) {
    std::string message = text_of(icalproperty_get_xlicerror(error));
    std::string name = property_of_error(message);
    if (message.rfind("No value for ", 0) == 0) {
      r.report.convert("empty properties read as no text");
      continue;
    }
    if (name == "DTEND" || name == "DURATION") {
      unreadable.names.insert(name);  // the other one may give the end
      continue;
    }
    if (name == "RDATE") {
      r.report.note(entry + ": an RDATE cannot be read and is left out (" + shown(message) + ")");
      r.report.drop("unreadable RDATE dates");
      continue;
    }
    if (stored.count(name) != 0 || name.rfind("X-ZIRIZ-", 0) == 0) throw Refusal(entry + ": " + shown(message));
    r.report.note(entry + ": " + (name.empty() ? std::string("a line") : name) + " cannot be read and is left out (" +
                  shown(message) + ")");
    r.report.drop("unreadable properties");
  }
  return unreadable;
}

// The time of a date-time property, its TZID resolved in the calendar, the
// system's zones or the Windows zone names.
icaltimetype zoned(icaltimetype t, icalproperty* p, const std::string& entry, const Reading& r) {
  if (t.is_date || icaltime_is_utc(t)) return t;
  icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
  t.zone = nullptr;
  if (tzid == nullptr) return t;  // floating: the site's local time
  std::string name = text_of(icalparameter_get_tzid(tzid));
  icaltimezone* zone = zone_named(r.cal, name);
  if (zone == nullptr)
    throw Refusal(entry + ": " + icalproperty_kind_to_string(icalproperty_isa(p)) + " names the time zone \"" + shown(name) +
                  "\", which the file does not define and no zone database knows");
  t.zone = zone;
  return t;
}

icaltimetype time_of(icalproperty* p, const std::string& entry, const Reading& r) {
  return zoned(icalvalue_get_datetime(icalproperty_get_value(p)), p, entry, r);
}

// When a component happens: its start and how long it lasts.
struct Span {
  icaltimetype start = icaltime_null_time();  // zone resolved
  bool all_day = false;
  int days = 1;               // all day: the days it covers
  long long seconds = 0;      // else: its length
};

// DTSTART with DTEND or DURATION (`end_kind` DTEND or DUE). DTEND is used
// when both are there and readable; when one cannot be read, the other. An
// end before the start, a negative duration, or a length of 0 or less given
// beside an unreadable one are errors of the entry.
Span span_of(icalcomponent* c, icalproperty_kind end_kind, const Unreadable& unreadable, const std::string& entry,
             const Reading& r) {
  Span span;
  icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
  if (start == nullptr) return span;
  span.start = time_of(start, entry, r);
  span.all_day = span.start.is_date != 0;
  icalproperty* end = icalcomponent_get_first_property(c, end_kind);
  icalproperty* duration = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY);
  const char* end_name = end_kind == ICAL_DUE_PROPERTY ? "DUE" : "DTEND";
  bool broken = unreadable.names.count(end_name) != 0 || unreadable.names.count("DURATION") != 0;
  if (end == nullptr && duration == nullptr) {
    if (broken) throw Refusal(entry + ": neither " + end_name + " nor DURATION can be read");
    return span;
  }
  long long length = 0;  // seconds, or days for a date
  if (end != nullptr && duration != nullptr && !span.all_day &&
      icalvalue_get_datetime(icalproperty_get_value(end)).is_date) {
    // A date where a date and time belongs cannot be the end: the duration is.
    end = nullptr;
    broken = true;
  }
  if (end != nullptr) {
    icaltimetype until = time_of(end, entry, r);
    // A floating time beside one of a zone (ownCloud writes such pairs)
    // means the time of that zone.
    auto floating = [](icaltimetype t) { return !t.is_date && !icaltime_is_utc(t) && t.zone == nullptr; };
    if (floating(span.start) != floating(until) && !until.is_date && !span.all_day) {
      if (floating(span.start)) span.start.zone = until.zone != nullptr ? until.zone : icaltimezone_get_utc_timezone();
      else until.zone = span.start.zone != nullptr ? span.start.zone : icaltimezone_get_utc_timezone();
      r.report.convert("floating times read in the zone of the other end");
    }
    if (span.all_day) {
      icaltimetype day = until;
      day.is_date = 1;
      length = (icaltime_as_timet(day) - icaltime_as_timet(span.start)) / 86400;
    } else if (until.is_date) {
      throw Refusal(entry + ": " + end_name + " is a date where DTSTART is a date and time");
    } else {
      length = static_cast<long long>(moment(until)) - static_cast<long long>(moment(span.start));
    }
    if (length < 0) throw Refusal(entry + ": " + end_name + " is before DTSTART");
  } else {
    icaldurationtype d = icalproperty_get_duration(duration);
    long long seconds = icaldurationtype_as_int(d);
    if (seconds < 0) throw Refusal(entry + ": DURATION is negative");
    length = span.all_day ? seconds / 86400 : seconds;
  }
  if (broken && length <= 0)
    throw Refusal(entry + ": the readable one of " + end_name + " and DURATION gives a length of " + std::to_string(length) +
                  (span.all_day ? " days" : " seconds"));
  if (broken) r.report.convert(std::string("ends taken from ") + (end != nullptr ? end_name : "DURATION") +
                               " beside an unreadable " + (end != nullptr ? "DURATION" : end_name));
  if (span.all_day) {
    if (length == 0) r.report.convert("all-day events ending on their first day read as one day");
    span.days = length < 1 ? 1 : static_cast<int>(length);
  } else {
    span.seconds = length;
  }
  return span;
}

// The library's start and end of an occurrence at `start`: an all-day one
// from 00:00 of its first day to 23:59 of its last.
struct Times {
  DB_TM start;
  DB_TM end;
};

Times times_of(const Span& span, icaltimetype start) {
  if (span.all_day) {
    icaltimetype last = start;
    icaltime_adjust(&last, span.days - 1, 0, 0, 0);
    return {library_time(start.year, start.month, start.day, 0, 0, 0), library_time(last.year, last.month, last.day, 23, 59, 0)};
  }
  if (!icaltime_is_utc(start) && start.zone == nullptr) {
    icaltimetype end = start;
    icaltime_adjust(&end, static_cast<int>(span.seconds / 86400), 0, 0, static_cast<int>(span.seconds % 86400));
    return {local_time(start), local_time(end)};
  }
  std::time_t when = moment(start) + static_cast<std::time_t>(span.seconds);
  std::tm local{};
  localtime_r(&when, &local);
  return {local_time(start),
          library_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec)};
}

// The same occurrence: dates by their day, times by their moment.
bool same_time(icaltimetype a, icaltimetype b) {
  if (a.is_date || b.is_date) return a.year == b.year && a.month == b.month && a.day == b.day;
  return moment(a) == moment(b);
}

// The labelled lines of what a component holds that has no field of its
// own, for the remarks; what goes nowhere is counted in the report. The
// categories and the organiser are left to the caller where a field of
// the record takes them (`with_categories`, `with_organizer` false).
std::string extras_of(icalcomponent* c, const Reading& r, bool with_categories, bool with_organizer = true) {
  std::map<std::string, std::vector<std::string>> lines;  // by label, in the order below
  auto person = [](icalproperty* p, const char* address) {
    std::string who = text_of(address);
    if (strncasecmp(who.c_str(), "mailto:", 7) == 0) who.erase(0, 7);
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
      std::string name = text_of(icalparameter_get_cn(cn));
      if (!name.empty()) who = who.empty() ? name : name + " <" + who + ">";
    }
    return who;
  };
  long x_properties = 0;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
    switch (icalproperty_isa(p)) {
      case ICAL_ORGANIZER_PROPERTY:
        if (with_organizer) lines["organizer"].push_back(person(p, icalproperty_get_organizer(p)));
        break;
      case ICAL_ATTENDEE_PROPERTY: lines["attendee"].push_back(person(p, icalproperty_get_attendee(p))); break;
      case ICAL_URL_PROPERTY: lines["url"].push_back(text_of(icalproperty_get_url(p))); break;
      case ICAL_CONTACT_PROPERTY: lines["contact"].push_back(text_of(icalproperty_get_contact(p))); break;
      case ICAL_RESOURCES_PROPERTY: lines["resources"].push_back(text_of(icalproperty_get_resources(p))); break;
      case ICAL_COMMENT_PROPERTY: lines["comment"].push_back(text_of(icalproperty_get_comment(p))); break;
      case ICAL_CATEGORIES_PROPERTY:
        if (with_categories) lines["categories"].push_back(text_of(icalproperty_get_categories(p)));
        break;
      case ICAL_STATUS_PROPERTY: {
        icalproperty_status status = icalproperty_get_status(p);
        if (status == ICAL_STATUS_CANCELLED || status == ICAL_STATUS_TENTATIVE)
          lines["status"].push_back(icalproperty_status_to_string(status));
        break;
      }
      case ICAL_ATTACH_PROPERTY: r.report.drop("attachments"); break;
      case ICAL_GEO_PROPERTY: r.report.drop("geographic positions"); break;
      case ICAL_X_PROPERTY: {
        std::string name = text_of(icalproperty_get_x_name(p));
        if (strncasecmp(name.c_str(), "X-ZIRIZ-", 8) != 0 && strncasecmp(name.c_str(), "X-LIC-", 6) != 0) ++x_properties;
        break;
      }
      default: break;
    }
  }
  if (x_properties > 0) r.report.drop("properties of other programs (X-...)", x_properties);
  for (icalcomponent* alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); alarm != nullptr;
       alarm = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT))
    r.report.drop("alarms");

  // The labels as the office reads them in the remarks, and how the summary
  // counts what went there.
  struct Label {
    const char* key;
    const char* label;
    const char* counted;
  };
  static const Label kLabels[] = {
      {"status", u8"状態", "statuses"},       {"organizer", u8"主催者", "organizers"},
      {"attendee", u8"出席者", "attendees"},   {"categories", u8"分類", "categories"},
      {"contact", u8"連絡先", "contacts"},     {"resources", u8"備品", "resources"},
      {"url", "URL", "URLs"},                  {"comment", u8"コメント", "comments"},
  };
  std::string text;
  for (const Label& l : kLabels) {
    auto found = lines.find(l.key);
    if (found == lines.end()) continue;
    std::string joined;
    for (const std::string& value : found->second) {
      if (value.empty()) continue;
      joined += (joined.empty() ? "" : ", ") + value;
    }
    if (joined.empty()) continue;
    text += (text.empty() ? "" : "\n") + std::string(l.label) + ": " + joined;
    r.report.convert(std::string(l.counted) + " put into the remarks", static_cast<long>(found->second.size()));
  }
  return text;
}

// `text` with the labelled lines after it.
std::string with_extras(const std::string& text, const std::string& extras) {
  if (extras.empty()) return text;
  return text.empty() ? extras : text + "\n\n" + extras;
}

std::string entry_name(const Reading& r, const char* kind, int number, icalcomponent* c) {
  std::string uid = text_of(icalcomponent_get_uid(c));
  std::string summary = text_of(icalcomponent_get_summary(c));
  return r.file + ", " + kind + " " + std::to_string(number) + (uid.empty() ? "" : " (" + shown(uid) + ")") +
         (summary.empty() ? "" : " \"" + shown(summary) + "\"");
}

int source_id_of(icalcomponent* c, const char* prefix) {
  std::string uid = text_of(icalcomponent_get_uid(c));
  return uid.rfind(prefix, 0) == 0 ? std::atoi(uid.c_str() + std::strlen(prefix)) : 0;
}

// One VEVENT, read into the schedule of its first occurrence, with its
// repetition.
struct Event {
  std::string uid;
  std::string entry;
  int source_id = 0;
  std::shared_ptr<DB_SCHEDULE> record = std::make_shared<DB_SCHEDULE>();  // with the first occurrence's times
  Span span;
  bool is_override = false;       // a RECURRENCE-ID: it replaces one occurrence of its event
  icaltimetype recurrence_id = icaltime_null_time();
  std::vector<icalrecurrencetype> rules;
  std::vector<icaltimetype> dates;    // RDATE
  std::vector<icaltimetype> except;   // EXDATE
};

const std::set<std::string> kEventStored = {"DTSTART", "RRULE", "EXDATE", "RECURRENCE-ID", "SUMMARY", "DESCRIPTION",
                                            "LOCATION", "CLASS", "UID"};

std::unique_ptr<Event> read_event(icalcomponent* c, int number, const Reading& r) {
  auto e = std::make_unique<Event>();
  e->uid = text_of(icalcomponent_get_uid(c));
  e->entry = entry_name(r, "event", number, c);
  const std::string& entry = e->entry;
  Unreadable unreadable = check_errors(c, entry, r, kEventStored);
  e->source_id = source_id_of(c, kUidPrefix);
  DB_SCHEDULE& s = *e->record;

  if (icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY) == nullptr) throw Refusal(entry + ": has no DTSTART");
  e->span = span_of(c, ICAL_DTEND_PROPERTY, unreadable, entry, r);
  Times first = times_of(e->span, e->span.start);
  s.start = first.start;
  s.end = first.end;
  s.allDay = e->span.all_day ? 1 : 0;
  s.repetitionStart = no_time();
  s.repetitionEnd = no_time();

  std::string summary = text_of(icalcomponent_get_summary(c));
  put_field(s.subject, sizeof s.subject, r.sjis(summary, entry + ", SUMMARY"), entry, "SUMMARY");
  std::string description = text_of(icalcomponent_get_description(c));
  std::string extras = extras_of(c, r, true);
  put_field(s.comment, sizeof s.comment, r.sjis(with_extras(description, extras), entry + ", DESCRIPTION"), entry,
            "DESCRIPTION");
  std::string location = text_of(icalcomponent_get_location(c));
  bool found = false;
  std::string facility = x_value(c, "X-ZIRIZ-FACILITY", &found);
  std::string place_text = found ? x_value(c, "X-ZIRIZ-PLACE") : location;
  put_field(s.facility, sizeof s.facility, r.sjis(facility, entry + ", X-ZIRIZ-FACILITY"), entry, "X-ZIRIZ-FACILITY");
  put_field(s.place, sizeof s.place, r.sjis(place_text, entry + ", LOCATION"), entry, "LOCATION");

  icalproperty* class_property = icalcomponent_get_first_property(c, ICAL_CLASS_PROPERTY);
  s.published = class_property == nullptr || icalproperty_get_class(class_property) == ICAL_CLASS_PUBLIC ? 1 : 0;
  put_field(s.priority, sizeof s.priority, r.sjis(x_value(c, "X-ZIRIZ-PRIORITY"), entry + ", X-ZIRIZ-PRIORITY"), entry,
            "X-ZIRIZ-PRIORITY");
  std::string alarm = x_value(c, "X-ZIRIZ-ALARM", &found);
  if (found) s.alarm = parse_int(alarm, entry, "X-ZIRIZ-ALARM");
  std::string repetition = x_value(c, "X-ZIRIZ-REPETITION", &found);
  if (found) {
    std::size_t slash = repetition.find('/');
    if (slash == std::string::npos) throw Refusal(entry + ": X-ZIRIZ-REPETITION \"" + repetition + "\" is not N/KIND");
    s.repetition = parse_int(repetition.substr(0, slash), entry, "X-ZIRIZ-REPETITION");
    s.repetitionKind = parse_int(repetition.substr(slash + 1), entry, "X-ZIRIZ-REPETITION");
  }
  std::string from = x_value(c, "X-ZIRIZ-REPETITION-START", &found);
  if (found) s.repetitionStart = parse_stamp(from, entry + ", X-ZIRIZ-REPETITION-START");
  std::string to = x_value(c, "X-ZIRIZ-REPETITION-END", &found);
  if (found) s.repetitionEnd = parse_stamp(to, entry + ", X-ZIRIZ-REPETITION-END");

  if (icalproperty* id = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
    e->is_override = true;
    e->recurrence_id = zoned(icalproperty_get_recurrenceid(id), id, entry, r);
  }
  for (icalproperty* p : properties(c, ICAL_RRULE_PROPERTY)) e->rules.push_back(icalproperty_get_rrule(p));
  for (icalproperty* p : properties(c, ICAL_RDATE_PROPERTY)) {
    icaldatetimeperiodtype date = icalproperty_get_rdate(p);
    icaltimetype t = !icaltime_is_null_time(date.time) ? date.time : date.period.start;
    if (icaltime_is_null_time(t)) {
      r.report.note(entry + ": an RDATE holds no date and is left out");
      r.report.drop("unreadable RDATE dates");
      continue;
    }
    e->dates.push_back(zoned(t, p, entry, r));
  }
  for (icalproperty* p : properties(c, ICAL_EXDATE_PROPERTY)) e->except.push_back(zoned(icalproperty_get_exdate(p), p, entry, r));
  return e;
}

const char* frequency_word(const Event& e) {
  if (e.rules.empty()) return "repeating";
  switch (e.rules.front().freq) {
    case ICAL_SECONDLY_RECURRENCE: return "secondly";
    case ICAL_MINUTELY_RECURRENCE: return "minutely";
    case ICAL_HOURLY_RECURRENCE: return "hourly";
    case ICAL_DAILY_RECURRENCE: return "daily";
    case ICAL_WEEKLY_RECURRENCE: return "weekly";
    case ICAL_MONTHLY_RECURRENCE: return "monthly";
    case ICAL_YEARLY_RECURRENCE: return "yearly";
    default: return "repeating";
  }
}

// The occurrences of a repeating event before the horizon, in time order:
// DTSTART, those of its RRULEs (up to their UNTIL or COUNT) and its RDATEs,
// without its EXDATEs. `cut` tells whether the horizon ended any.
std::vector<icaltimetype> occurrences(const Event& e, const Reading& r, bool& cut) {
  std::vector<icaltimetype> list;
  std::time_t until = r.options.until;
  cut = false;
  auto before_horizon = [&](icaltimetype t) { return until == 0 || moment(t) < until; };
  if (before_horizon(e.span.start)) list.push_back(e.span.start);
  else cut = true;
  auto too_many = [&] {
    if (list.size() > kMostOccurrences)
      throw Refusal(e.entry + ": repeats more than " + std::to_string(kMostOccurrences) +
                    " times before the horizon; import it with an earlier --until");
  };
  for (const icalrecurrencetype& rule : e.rules) {
    icalrecur_iterator* it = icalrecur_iterator_new(rule, e.span.start);
    if (it == nullptr) throw Refusal(e.entry + ": its RRULE cannot be followed");
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
      t.zone = e.span.start.zone;
      if (!before_horizon(t)) {
        cut = true;
        break;
      }
      list.push_back(t);
      if (list.size() > kMostOccurrences) {
        icalrecur_iterator_free(it);
        too_many();
      }
    }
    icalrecur_iterator_free(it);
  }
  for (icaltimetype t : e.dates) {
    if (e.span.all_day) t.is_date = 1;
    if (before_horizon(t)) list.push_back(t);
    else cut = true;
  }
  too_many();
  std::stable_sort(list.begin(), list.end(), [](icaltimetype a, icaltimetype b) { return moment(a) < moment(b); });
  std::vector<icaltimetype> kept;
  for (icaltimetype t : list) {
    if (!kept.empty() && same_time(kept.back(), t)) continue;
    bool excluded = std::any_of(e.except.begin(), e.except.end(), [&](icaltimetype x) { return same_time(x, t); });
    if (!excluded) kept.push_back(t);
  }
  return kept;
}

Imported<DB_TASK> read_todo(icalcomponent* c, int number, const Reading& r) {
  std::string entry = entry_name(r, "to-do", number, c);
  Unreadable unreadable = check_errors(c, entry, r,
                                       {"DTSTART", "DUE", "SUMMARY", "DESCRIPTION", "PRIORITY", "PERCENT-COMPLETE",
                                        "STATUS", "CATEGORIES", "UID"});
  Imported<DB_TASK> item;
  item.source_id = source_id_of(c, kTaskUidPrefix);
  DB_TASK& t = item.record;
  t.startDate = no_time();
  t.dueDate = no_time();
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) t.startDate = local_time(time_of(p, entry, r));
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY)) {
    t.dueDate = local_time(time_of(p, entry, r));
  } else if (icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY) != nullptr &&
             icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY) != nullptr) {
    Span span = span_of(c, ICAL_DUE_PROPERTY, unreadable, entry, r);
    t.dueDate = times_of(span, span.start).end;
  }
  put_field(t.title, sizeof t.title, r.sjis(text_of(icalcomponent_get_summary(c)), entry + ", SUMMARY"), entry, "SUMMARY");

  bool found = false;
  std::string requester = x_value(c, "X-ZIRIZ-REQUESTER", &found);
  if (!found) {
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ORGANIZER_PROPERTY)) {
      requester = text_of(icalproperty_get_organizer(p));
      if (strncasecmp(requester.c_str(), "mailto:", 7) == 0) requester.erase(0, 7);
      if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        if (std::string name = text_of(icalparameter_get_cn(cn)); !name.empty()) requester = name + " <" + requester + ">";
    }
  }
  // The store holds 255 bytes in every text of a task but its remarks: a
  // longer requester goes into the remarks.
  std::string requester_line;
  if (std::string sjis = r.sjis(requester, entry + ", ORGANIZER"); with_library_line_breaks(sjis).size() < 256) {
    put_field(t.requester, 256, sjis, entry, "ORGANIZER");
  } else {
    requester_line = u8"依頼者: " + requester;
    r.report.convert("requesters too long for their field put into the remarks");
  }

  std::string priority = x_value(c, "X-ZIRIZ-PRIORITY", &found);
  if (!found)
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY))
      if (int n = icalproperty_get_priority(p); n > 0) priority = std::to_string(n);
  put_field(t.priority, sizeof t.priority, r.sjis(priority, entry + ", PRIORITY"), entry, "PRIORITY");

  std::string progress = x_value(c, "X-ZIRIZ-PROGRESS", &found);
  std::string status_line;
  if (!found) {
    icalproperty* percent = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY);
    icalproperty* status = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
    icalproperty_status value = status != nullptr ? icalproperty_get_status(status) : ICAL_STATUS_NONE;
    if (percent != nullptr) {
      progress = std::to_string(icalproperty_get_percentcomplete(percent)) + "%";
      if (value != ICAL_STATUS_NONE && value != ICAL_STATUS_COMPLETED && value != ICAL_STATUS_INPROCESS &&
          value != ICAL_STATUS_NEEDSACTION)
        status_line = std::string(u8"状態: ") + icalproperty_status_to_string(value);
    } else if (value == ICAL_STATUS_COMPLETED) {
      progress = "100%";
    } else if (value == ICAL_STATUS_NEEDSACTION) {
      progress = "0%";
    } else if (value != ICAL_STATUS_NONE) {
      progress = icalproperty_status_to_string(value);
    }
  }
  put_field(t.progress, sizeof t.progress, r.sjis(progress, entry + ", PERCENT-COMPLETE"), entry, "PERCENT-COMPLETE");

  // One category has a field; the others, or one too long for it, go into the remarks.
  std::string category = x_value(c, "X-ZIRIZ-CATEGORY", &found);
  std::string more_categories;
  if (!found) {
    std::vector<std::string> all;
    for (icalproperty* p : properties(c, ICAL_CATEGORIES_PROPERTY)) {
      std::string value = text_of(icalproperty_get_categories(p));
      for (std::size_t begin = 0; begin <= value.size();) {
        std::size_t comma = value.find(',', begin);
        std::string one = value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (!one.empty()) all.push_back(one);
        if (comma == std::string::npos) break;
        begin = comma + 1;
      }
    }
    if (!all.empty() && r.sjis(all.front(), entry + ", CATEGORIES").size() < sizeof t.category) {
      category = all.front();
      all.erase(all.begin());
    }
    for (const std::string& one : all) more_categories += (more_categories.empty() ? "" : ", ") + one;
  }
  put_field(t.category, sizeof t.category, r.sjis(category, entry + ", CATEGORIES"), entry, "CATEGORIES");

  std::string extras = extras_of(c, r, false, false);
  if (!more_categories.empty()) {
    extras = u8"分類: " + more_categories + (extras.empty() ? "" : "\n" + extras);
    r.report.convert("categories put into the remarks");
  }
  if (!status_line.empty()) extras = status_line + (extras.empty() ? "" : "\n" + extras);
  if (!requester_line.empty()) extras = requester_line + (extras.empty() ? "" : "\n" + extras);
  if (!properties(c, ICAL_RRULE_PROPERTY).empty() || !properties(c, ICAL_RDATE_PROPERTY).empty())
    r.report.drop("repetitions of to-dos (the first one is kept)");
  std::string description = text_of(icalcomponent_get_description(c));
  put_field(t.remarks, sizeof t.remarks, r.sjis(with_extras(description, extras), entry + ", DESCRIPTION"), entry,
            "DESCRIPTION");
  return item;
}

// A VJOURNAL as a diary entry of its day. One of ours keeps its time; the
// others are placed at 00:00 of their day, where the diary's day lists them.
bool read_journal(icalcomponent* c, int number, const Reading& r, Imported<DB_DIARY>& item) {
  std::string entry = entry_name(r, "journal", number, c);
  check_errors(c, entry, r, {"DTSTART", "SUMMARY", "DESCRIPTION", "UID"});
  item.source_id = source_id_of(c, kDiaryUidPrefix);
  DB_DIARY& d = item.record;
  icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
  if (start == nullptr) {
    r.report.drop("journal entries without a date (DTSTART)");
    return false;
  }
  icaltimetype when = time_of(start, entry, r);
  d.date = local_time(when);
  if (item.source_id == 0 && (d.date.tm_hour != 0 || d.date.tm_min != 0 || d.date.tm_sec != 0)) {
    d.date.tm_hour = d.date.tm_min = d.date.tm_sec = 0;
    r.report.convert("journal entries placed at 00:00 of their day");
  }
  put_field(d.title, sizeof d.title, r.sjis(text_of(icalcomponent_get_summary(c)), entry + ", SUMMARY"), entry, "SUMMARY");
  std::string text;
  for (icalproperty* p : properties(c, ICAL_DESCRIPTION_PROPERTY)) {
    std::string one = text_of(icalproperty_get_description(p));
    if (!one.empty()) text += (text.empty() ? "" : "\n\n") + one;
  }
  put_field(d.text, sizeof d.text, r.sjis(with_extras(text, extras_of(c, r, true)), entry + ", DESCRIPTION"), entry,
            "DESCRIPTION");
  bool found = false;
  put_field(d.occasion, sizeof d.occasion, r.sjis(x_value(c, "X-ZIRIZ-OCCASION"), entry + ", X-ZIRIZ-OCCASION"), entry,
            "X-ZIRIZ-OCCASION");
  put_field(d.weather, sizeof d.weather, r.sjis(x_value(c, "X-ZIRIZ-WEATHER"), entry + ", X-ZIRIZ-WEATHER"), entry,
            "X-ZIRIZ-WEATHER");
  put_field(d.attachment, sizeof d.attachment, r.sjis(x_value(c, "X-ZIRIZ-ATTACHMENT"), entry + ", X-ZIRIZ-ATTACHMENT"),
            entry, "X-ZIRIZ-ATTACHMENT");
  std::string temperature = x_value(c, "X-ZIRIZ-TEMPERATURE", &found);
  if (found) d.temperature = parse_int(temperature, entry, "X-ZIRIZ-TEMPERATURE");
  return true;
}

// The schedules of the events: each event once, or once per occurrence when
// it repeats, an occurrence that an event of the same UID with a
// RECURRENCE-ID replaces given by that one.
void expand_events(std::vector<std::unique_ptr<Event>>& events, const Reading& r, CalendarFile& result) {
  std::map<std::string, std::vector<const Event*>> overrides;  // by UID
  std::set<std::string> repeating;                             // UIDs of events that repeat
  for (const auto& e : events) {
    if (e->is_override) overrides[e->uid].push_back(e.get());
    else if (!e->rules.empty() || !e->dates.empty()) repeating.insert(e->uid);
  }
  struct Expanded {
    long events = 0, schedules = 0;
  };
  std::map<std::string, Expanded> expanded;  // by frequency
  long cut_events = 0, horizon_overrides = 0;
  auto before_horizon = [&](const DB_TM& start) {
    if (r.options.until == 0) return true;
    std::tm local{};
    local.tm_year = start.tm_year;
    local.tm_mon = start.tm_mon;
    local.tm_mday = start.tm_mday;
    local.tm_hour = start.tm_hour;
    local.tm_min = start.tm_min;
    local.tm_sec = start.tm_sec;
    local.tm_isdst = -1;
    return std::mktime(&local) < r.options.until;
  };
  auto as_it_is = [&](const Event& e) {
    result.schedules.push_back(ImportedSchedule{e.source_id, e.record, e.record->start, e.record->end});
  };
  for (auto& e : events) {
    if (e->is_override) {
      // Kept where its event is in the file and repeats, or alone.
      if (!before_horizon(e->record->start)) {
        ++horizon_overrides;
        continue;
      }
      as_it_is(*e);
      continue;
    }
    if (e->rules.empty() && e->dates.empty()) {
      as_it_is(*e);
      continue;
    }
    bool cut = false;
    std::vector<icaltimetype> times = occurrences(*e, r, cut);
    const auto& replaced = overrides[e->uid];
    long made = 0;
    for (icaltimetype t : times) {
      bool is_replaced =
          std::any_of(replaced.begin(), replaced.end(), [&](const Event* o) { return same_time(o->recurrence_id, t); });
      if (is_replaced) continue;
      Times times = times_of(e->span, t);
      result.schedules.push_back(ImportedSchedule{e->source_id, e->record, times.start, times.end});
      ++made;
    }
    Expanded& counts = expanded[frequency_word(*e)];
    ++counts.events;
    counts.schedules += made + static_cast<long>(replaced.size());
    if (cut) ++cut_events;
  }
  for (const auto& [frequency, counts] : expanded)
    r.report.note(std::to_string(counts.events) + " " + frequency + " event" + (counts.events == 1 ? "" : "s") +
                  " expanded into " + std::to_string(counts.schedules) + " schedule" + (counts.schedules == 1 ? "" : "s"));
  if (cut_events > 0)
    r.report.note(std::to_string(cut_events) + " repeating event" + (cut_events == 1 ? "" : "s") +
                  " cut at the horizon (--until)");
  if (horizon_overrides > 0) r.report.drop("changed occurrences after the horizon", horizon_overrides);
}

}  // namespace

std::string write_calendar(const std::string& owner, const std::vector<DB_SCHEDULE>& schedules,
                           const std::vector<DB_TASK>& tasks, const std::vector<DB_DIARY>& diary, std::time_t stamp) {
  Component calendar(icalcomponent_new_vcalendar());
  icalcomponent* cal = calendar.get();
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//ziriz//ziriz-admin " ZIRIZ_VERSION "//JA"));
  icalcomponent_add_property(cal, icalproperty_new_calscale("GREGORIAN"));
  if (owner.empty()) {
    add_x(cal, "X-ZIRIZ-NOBODY", "TRUE");
  } else {
    add_x(cal, "X-WR-CALNAME", to_utf8(owner));
    add_x(cal, "X-ZIRIZ-OWNER", to_utf8(owner));
  }
  icaltimetype dtstamp = icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone());
  for (const DB_SCHEDULE& s : schedules) add_event(cal, s, dtstamp);
  for (const DB_TASK& t : tasks) add_todo(cal, t, dtstamp);
  for (const DB_DIARY& d : diary) add_journal(cal, d, dtstamp);
  char* text = icalcomponent_as_ical_string_r(cal);
  std::string result = text;
  std::free(text);
  return result;
}

// The calendar's text as UTF-8. iCalendar is UTF-8, but older programs
// wrote their own code page: a Japanese office's Shift-JIS, or Latin-1 (as
// Windows writes it) elsewhere. Such a file is read in the first of these
// that holds every byte, and the summary says so.
std::string calendar_text(const std::string& bytes, const std::string& file, FileReport& report) {
  if (shown(bytes) == bytes) return bytes;
  for (const char* charset : {"cp932", "windows-1252"}) {
    try {
      std::string text = charset_to_utf8(bytes, charset, file, "the calendar");
      report.convert(std::string("files read as ") + (charset[0] == 'c' ? "Shift-JIS" : "Windows-1252") +
                     " (they are not UTF-8)");
      return text;
    } catch (const Refusal&) {
    }
  }
  return bytes;  // not reached: every byte is a Windows-1252 character or left as it is
}

CalendarFile read_calendar(const std::string& bytes, const std::string& file, const ReadOptions& options,
                           FileReport& report) {
  CalendarFile result;
  const std::string text = calendar_text(bytes, file, report);
  Component root(icalparser_parse_string(text.c_str()));
  if (root == nullptr) throw Refusal(file + ": no iCalendar data");
  icalcomponent* cal = root.get();
  if (icalcomponent_isa(cal) == ICAL_XROOT_COMPONENT) {
    cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
    if (icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT) != nullptr)
      throw Refusal(file + ": holds more than one calendar; import one calendar per file");
  }
  if (cal == nullptr || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) throw Refusal(file + ": no VCALENDAR");
  Reading r{cal, file, options, report};
  // What libical could not read in the calendar's own lines (METHOD,
  // X-WR-...) the import does not use.
  for (icalproperty* error : properties(cal, ICAL_XLICERROR_PROPERTY)) {
    std::string message = text_of(icalproperty_get_xlicerror(error));
    if (message.rfind("No value for ", 0) == 0) {
      report.convert("empty properties read as no text");
      continue;
    }
    report.note(file + ": a line of the calendar cannot be read and is left out (" + shown(message) + ")");
    report.drop("unreadable properties");
  }

  bool found = false;
  std::string owner = x_value(cal, "X-ZIRIZ-OWNER", &found);
  if (found) {
    result.has_owner = true;
    result.owner = r.sjis(owner, file + ", the calendar's owner");
  } else if (x_value(cal, "X-ZIRIZ-NOBODY", &found) == "TRUE" && found) {
    result.has_owner = true;
  }

  // The components first (the reading below walks their own properties).
  std::vector<icalcomponent*> components;
  for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c != nullptr;
       c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT))
    components.push_back(c);
  std::vector<std::unique_ptr<Event>> events;
  int events_seen = 0, todos_seen = 0, journals_seen = 0;
  for (icalcomponent* c : components) {
    switch (icalcomponent_isa(c)) {
      case ICAL_VEVENT_COMPONENT: events.push_back(read_event(c, ++events_seen, r)); break;
      case ICAL_VTODO_COMPONENT: result.tasks.push_back(read_todo(c, ++todos_seen, r)); break;
      case ICAL_VJOURNAL_COMPONENT: {
        Imported<DB_DIARY> entry;
        if (read_journal(c, ++journals_seen, r, entry)) result.diary.push_back(std::move(entry));
        break;
      }
      case ICAL_VFREEBUSY_COMPONENT: report.drop("free/busy components"); break;
      default: break;  // VTIMEZONE, which the times have used
    }
  }
  expand_events(events, r, result);
  return result;
}

// has_value is false for this: the year -1901 is not above -1900. After the shifts of date_time
// the year and the month both come out as -1, like the other fields.
DB_TM no_time() {
  DB_TM tm{};
  tm.tm_year = -1901;
  tm.tm_mon = -2;
  tm.tm_mday = tm.tm_hour = tm.tm_min = tm.tm_sec = -1;
  return tm;
}

}  // namespace ziriz::admin::exchange
