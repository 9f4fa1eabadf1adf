// Schedules as iCalendar, written and read with libical.
#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats.h"

namespace ziriz::admin::exchange {
namespace {

// Schedule 12 is written with the UID "ziriz-schedule-12", from which read_calendar takes the
// number 12 back. Changing the prefix would lose the numbers of calendars exported before.
constexpr const char* kUidPrefix = "ziriz-schedule-";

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

// The X- properties of `c` by name.
std::string x_value(icalcomponent* c, const char* name, bool* found = nullptr) {
  // The first property with the name wins, whatever its case. `found` tells a missing property
  // from an empty one, and it is written on both paths, so read_calendar can reuse one variable
  // for call after call.
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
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

}  // namespace

// Builds one component tree under `calendar`, which frees it on return, and gives its text. What
// iCalendar has no matching property for goes into X-ZIRIZ- properties, which read_calendar looks
// up by the same names; a name changed here must change there too.
std::string write_calendar(const std::string& owner, const std::vector<DB_SCHEDULE>& schedules, std::time_t stamp) {
  Component calendar(icalcomponent_new_vcalendar());
  icalcomponent* cal = calendar.get();
  icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal, icalproperty_new_prodid("-//ziriz//ziriz-admin " ZIRIZ_VERSION "//JA"));
  icalcomponent_add_property(cal, icalproperty_new_calscale("GREGORIAN"));
  // An empty owner is stated outright, so that read_calendar can tell a calendar of nobody from
  // one that says nothing about an owner.
  if (owner.empty()) {
    add_x(cal, "X-ZIRIZ-NOBODY", "TRUE");
  } else {
    add_x(cal, "X-WR-CALNAME", to_utf8(owner));
    add_x(cal, "X-ZIRIZ-OWNER", to_utf8(owner));
  }
  icaltimetype dtstamp = icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone());
  for (const DB_SCHEDULE& s : schedules) {
    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid((kUidPrefix + std::to_string(s.id)).c_str()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(dtstamp));
    if (has_value(s.start)) {
      if (s.allDay != 0) {
        // An event from 3 to 5 May gets DTSTART 3 May and DTEND 6 May; read_calendar takes the day
        // off again.
        icalcomponent_add_property(event, icalproperty_new_dtstart(date_only(s.start, 0)));
        // The end of an all-day event is the day after its last day.
        const DB_TM& last = has_value(s.end) ? s.end : s.start;
        icalcomponent_add_property(event, icalproperty_new_dtend(date_only(last, 1)));
      } else {
        icalcomponent_add_property(event, icalproperty_new_dtstart(date_time(s.start)));
        if (has_value(s.end)) icalcomponent_add_property(event, icalproperty_new_dtend(date_time(s.end)));
      }
    }
    if (*s.subject != '\0') icalcomponent_add_property(event, icalproperty_new_summary(to_utf8(s.subject).c_str()));
    // LOCATION can hold one text, and the facility goes before the place. When there is a
    // facility, both are also written as X- properties below, so that the place is not lost and
    // the reader knows which of the two LOCATION holds.
    std::string location = *s.facility != '\0' ? s.facility : s.place;
    if (!location.empty()) icalcomponent_add_property(event, icalproperty_new_location(to_utf8(location).c_str()));
    if (*s.comment != '\0') icalcomponent_add_property(event, icalproperty_new_description(to_utf8(s.comment).c_str()));
    icalcomponent_add_property(event, icalproperty_new_class(s.published != 0 ? ICAL_CLASS_PUBLIC : ICAL_CLASS_PRIVATE));
    if (*s.facility != '\0') {
      add_x(event, "X-ZIRIZ-FACILITY", to_utf8(s.facility));
      if (*s.place != '\0') add_x(event, "X-ZIRIZ-PLACE", to_utf8(s.place));
    }
    if (*s.priority != '\0') add_x(event, "X-ZIRIZ-PRIORITY", to_utf8(s.priority));
    if (s.alarm != 0) add_x(event, "X-ZIRIZ-ALARM", std::to_string(s.alarm));
    // Written as one value, "N/KIND": repetition 2 of kind 3 gives "2/3". It is left out when both
    // are 0, which is also what the reader's zeroed record holds.
    if (s.repetition != 0 || s.repetitionKind != 0) {
      add_x(event, "X-ZIRIZ-REPETITION", std::to_string(s.repetition) + "/" + std::to_string(s.repetitionKind));
    }
    if (has_value(s.repetitionStart)) add_x(event, "X-ZIRIZ-REPETITION-START", stamp_text(s.repetitionStart));
    if (has_value(s.repetitionEnd)) add_x(event, "X-ZIRIZ-REPETITION-END", stamp_text(s.repetitionEnd));
    // From here the calendar owns the event.
    icalcomponent_add_component(cal, event);
  }
  // The _r form hands over a string that the caller must free, hence the copy into `result` first.
  char* text = icalcomponent_as_ical_string_r(cal);
  std::string result = text;
  std::free(text);
  return result;
}

// Takes exactly one calendar, then its owner, then its events in file order. A Refusal thrown for
// any event leaves the function without a result, so the caller never gets part of a file.
CalendarFile read_calendar(const std::string& text, const std::string& file) {
  CalendarFile result;
  Component root(icalparser_parse_string(text.c_str()));
  if (root == nullptr) throw Refusal(file + ": no iCalendar data");
  icalcomponent* cal = root.get();
  // The parser wraps several top-level components in an XROOT; a single calendar comes as the root
  // itself. The search for a second one continues from the position that the search for the first
  // left in the root.
  if (icalcomponent_isa(cal) == ICAL_XROOT_COMPONENT) {
    cal = icalcomponent_get_first_component(cal, ICAL_VCALENDAR_COMPONENT);
    if (icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT) != nullptr)
      throw Refusal(file + ": holds more than one calendar; import one calendar per file");
  }
  if (cal == nullptr || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) throw Refusal(file + ": no VCALENDAR");

  bool found = false;
  std::string owner = x_value(cal, "X-ZIRIZ-OWNER", &found);
  if (found) {
    result.has_owner = true;
    result.owner = to_sjis(owner, file + ", the calendar's owner");
  } else if (x_value(cal, "X-ZIRIZ-NOBODY", &found) == "TRUE" && found) {
    result.has_owner = true;
  }

  int number = 0;
  for (icalcomponent* event = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); event != nullptr;
       event = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    ++number;
    std::string uid = text_of(icalcomponent_get_uid(event));
    // Names the event in messages: its number in the file, counted from 1, then its UID, and
    // further down its summary once that is read.
    std::string entry = file + ", event " + std::to_string(number) + (uid.empty() ? "" : " (" + shown(uid) + ")");
    // libical keeps what it could not parse as X-LIC-ERROR properties.
    if (icalproperty* error = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY))
      throw Refusal(entry + ": " + text_of(icalproperty_get_xlicerror(error)));
    Imported<DB_SCHEDULE> item;
    DB_SCHEDULE& s = item.record;
    // Only a UID that begins with the prefix gives a number; any other leaves source_id at 0.
    if (uid.rfind(kUidPrefix, 0) == 0) item.source_id = std::atoi(uid.c_str() + std::strlen(kUidPrefix));
    std::string summary = text_of(icalcomponent_get_summary(event));
    entry += summary.empty() ? "" : " \"" + shown(summary) + "\"";

    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start_property == nullptr) throw Refusal(entry + ": has no DTSTART");
    icaltimetype start = icalcomponent_get_dtstart(event);
    icaltimetype end = icalcomponent_get_dtend(event);  // also from DURATION
    s.start = local_time(start);
    if (start.is_date) {
      s.allDay = 1;
      // The last day is the one before DTEND's (DTEND of a date is exclusive).
      icaltimetype last = icaltime_is_null_time(end) ? start : end;
      // DTEND 6 May makes 5 May the last day. A DTEND equal to DTSTART would give the day before
      // the start, so the next line puts it back to the start; without a DTEND the start is the
      // last day already.
      if (!icaltime_is_null_time(end)) icaltime_adjust(&last, -1, 0, 0, 0);
      if (icaltime_compare_date_only(last, start) < 0) last = start;
      s.end = library_time(last.year, last.month, last.day, 23, 59, 0);
    } else {
      // A timed event without an end is given its start as its end.
      s.end = icaltime_is_null_time(end) ? s.start : local_time(end);
    }
    // Set to the library's "no value" first, and replaced below only when the file has the
    // properties.
    s.repetitionStart = no_time();
    s.repetitionEnd = no_time();

    put_field(s.subject, sizeof s.subject, to_sjis(summary, entry + ", SUMMARY"), entry, "SUMMARY");
    std::string description = text_of(icalcomponent_get_description(event));
    put_field(s.comment, sizeof s.comment, to_sjis(description, entry + ", DESCRIPTION"), entry, "DESCRIPTION");
    std::string location = text_of(icalcomponent_get_location(event));
    std::string facility = x_value(event, "X-ZIRIZ-FACILITY", &found);
    // With X-ZIRIZ-FACILITY present, LOCATION only repeats the facility and is passed over, so the
    // place comes from its own property. Otherwise, as in calendars of other programs, LOCATION is
    // the place.
    std::string place = found ? x_value(event, "X-ZIRIZ-PLACE") : location;
    put_field(s.facility, sizeof s.facility, to_sjis(facility, entry + ", X-ZIRIZ-FACILITY"), entry, "X-ZIRIZ-FACILITY");
    put_field(s.place, sizeof s.place, to_sjis(place, entry + ", LOCATION"), entry, "LOCATION");

    icalproperty* class_property = icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY);
    // A missing CLASS counts as public, which is iCalendar's default; any class other than PUBLIC,
    // such as CONFIDENTIAL, makes the schedule unpublished.
    s.published = class_property == nullptr || icalproperty_get_class(class_property) == ICAL_CLASS_PUBLIC ? 1 : 0;
    put_field(s.priority, sizeof s.priority, to_sjis(x_value(event, "X-ZIRIZ-PRIORITY"), entry + ", X-ZIRIZ-PRIORITY"),
              entry, "X-ZIRIZ-PRIORITY");
    std::string alarm = x_value(event, "X-ZIRIZ-ALARM", &found);
    // Without the property the alarm stays 0, as write_calendar leaves an alarm of 0 out.
    if (found) s.alarm = parse_int(alarm, entry, "X-ZIRIZ-ALARM");
    std::string repetition = x_value(event, "X-ZIRIZ-REPETITION", &found);
    if (found) {
      // Splits at the first slash: "2/3" gives 2 and 3, while "1/2/3" is refused, since parse_int
      // does not accept "2/3" as the kind.
      std::size_t slash = repetition.find('/');
      if (slash == std::string::npos) throw Refusal(entry + ": X-ZIRIZ-REPETITION \"" + repetition + "\" is not N/KIND");
      s.repetition = parse_int(repetition.substr(0, slash), entry, "X-ZIRIZ-REPETITION");
      s.repetitionKind = parse_int(repetition.substr(slash + 1), entry, "X-ZIRIZ-REPETITION");
    }
    std::string from = x_value(event, "X-ZIRIZ-REPETITION-START", &found);
    if (found) s.repetitionStart = parse_stamp(from, entry + ", X-ZIRIZ-REPETITION-START");
    std::string to = x_value(event, "X-ZIRIZ-REPETITION-END", &found);
    if (found) s.repetitionEnd = parse_stamp(to, entry + ", X-ZIRIZ-REPETITION-END");
    result.schedules.push_back(std::move(item));
  }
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
