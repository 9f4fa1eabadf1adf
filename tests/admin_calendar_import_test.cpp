// ziriz-admin import of calendars other programs write: repeating events
// expanded into one schedule per occurrence, times of every kind of zone in
// the site's local time, ends from DTEND or DURATION, what libical cannot
// read reported or refused, texts never changed silently, to-dos as tasks,
// journals as diary entries, and a summary per file. The site's local time
// is Asia/Tokyo throughout.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin_run.h"
#include "frame/data_location.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using testing::AdminRun;
using testing::run_admin;
using testing::TempFolder;

bool write(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes as given, so LF and CR LF calendars reach the importer unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first makes a failed write of buffered text show in the result.
  return static_cast<bool>(out.flush());
}

// A missing file reads as empty text, so a caller that compares two files has to check that one of
// them is not empty.
std::string read(const std::string& path) { return platform::read_file(path).value_or(""); }

// A calendar of these components (UTF-8, LF line ends as many programs write).
std::string calendar(const std::string& components) {
  // The components are inserted as they are and must end with a line break of their own, or
  // END:VCALENDAR would run into their last line.
  return u8"BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example Corp.//Test Calendar//EN\n" + components + u8"END:VCALENDAR\n";
}

// "20260105T1000-20260105T1100".
std::string shown_times(const DB_TM& start, const DB_TM& end) {
  // DB_TM counts as struct tm does, years from 1900 and months from 0, so both are shifted for
  // display. Seconds are left out.
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d-%04d%02d%02dT%02d%02d", start.tm_year + 1900, start.tm_mon + 1,
                start.tm_mday, start.tm_hour, start.tm_min, end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour,
                end.tm_min);
  return text;
}

// "20260105T1000-20260105T1100 subject"; "D" after the times for an all-day
// schedule.
std::string shown_schedule(const DB_SCHEDULE& s) {
  return shown_times(s.start, s.end) + (s.allDay != 0 ? "D " : " ") + s.subject;
}

// Each test starts with a site that has the users taro and hanako and one facility, in the Tokyo
// zone. The usual path is import(), which writes the text to a file and runs the command, followed
// by schedules() or first_schedule(), which read the result back through the C interface. A test
// that imports several calendars into the one site clears it between them with remove_schedules().
class CalendarImport : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    const char* zone = std::getenv("TZ");
    had_zone_ = zone != nullptr;
    // The text is copied because the pointer from getenv() may no longer hold the old value once
    // setenv() has run.
    if (had_zone_) old_zone_ = zone;
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    ASSERT_EQ(dbOpen("", "calendar-import"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
    // Imports run with taro as owner; the personal databases take the diary entries and similar
    // data of each user.
    for (const char* owner : {"taro", "hanako"}) {
      ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
      ASSERT_TRUE(ensure_personal_database(owner));
    }
    dbUserClose();
    ASSERT_EQ(dbRoomListOpen(), 1);
    // The facility that the reservation test books; its name must match the X-ZIRIZ-FACILITY lines
    // there.
    ASSERT_EQ(dbRoomListAppend("会議室A", 1), 1);
    dbRoomListClose();
    dbClose();
  }
  void TearDown() override {
    // Puts the zone back as it was, including not set at all, so that later tests in the same
    // process do not run in Tokyo time.
    if (had_zone_) ::setenv("TZ", old_zone_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    Site::TearDown();
  }

  // Imports `ics` as taro's calendar, with `options` before the operands.
  AdminRun import(const std::string& ics, const std::string& options = "") {
    // The file name is the same for each call and overwritten, and the refusal test looks for
    // "calendar.ics" in the messages.
    std::string file = files_.path() + "calendar.ics";
    EXPECT_TRUE(write(file, ics));
    // The options stand outside the quotes on purpose: "--dry-run --until 2026-01-07" has to reach
    // the command as separate arguments.
    return run_admin("import --owner taro " + options + " '" + site() + "' '" + file + "'");
  }

  // Removes every schedule, as the site's request programs would, before the
  // next case of a table imports its calendar.
  void remove_schedules() {
    // Points the library in this process at the site, as the import itself goes through the
    // command.
    platform::set_library_folder(site());
    dbOpen("", "calendar-import");
    dbSchaduleOpen(nullptr, nullptr);
    // Deletes the schedule at the cursor until a call no longer returns 1, which is also how an
    // empty site ends the loop at once.
    while (dbScheduleDelete(0) == 1) {
    }
    dbSchaduleClose();
    dbClose();
  }
  // Every schedule, earliest first.
  std::vector<std::string> schedules() {
    std::vector<std::string> rows;
    dbOpen("", "calendar-import");
    // No owner and no date are given, so the list is not limited to taro's schedules and a stray
    // one would show up too.
    dbSchaduleOpen(nullptr, nullptr);
    auto s = std::make_unique<DB_SCHEDULE>();
    // The record is cleared before each read, so no text of the previous schedule can pass for
    // part of the next. The argument 1 makes each call move on to the following row.
    for (std::memset(s.get(), 0, sizeof *s); dbSchaduleGet(s.get(), 1) == 1; std::memset(s.get(), 0, sizeof *s))
      rows.push_back(shown_schedule(*s));
    dbSchaduleClose();
    dbClose();
    return rows;
  }
  std::unique_ptr<DB_SCHEDULE> first_schedule() {
    auto s = std::make_unique<DB_SCHEDULE>();
    dbOpen("", "calendar-import");
    dbSchaduleOpen(nullptr, nullptr);
    // Null means that the site has no schedule; callers check for it before they look at a field.
    if (dbSchaduleGet(s.get(), 0) != 1) s.reset();
    dbSchaduleClose();
    dbClose();
    return s;
  }

 private:
  TempFolder files_;
  // Kept apart from the text, because an empty TZ and one that is not set are different states to
  // restore.
  bool had_zone_ = false;
  std::string old_zone_;
};

// The schedules a calendar gives, and what the summary says of it.
TEST_F(CalendarImport, EventsBecomeOneScheduleEachOccurrenceInTheSiteLocalTime) {
  struct Case {
    const char* what;
    std::string components;
    // The horizon limits repetitions only. With --until 2028-02-11 the yearly event keeps 2026,
    // 2027 and 2028, the last falling on the horizon itself. With --until 2026-12-31 a weekly
    // series starting in 2030 gives nothing, while a single event in 2030 is still imported.
    std::string options;
    // The complete list in order of time. In the first case COUNT=4 gives 5, 12, 19 and 26
    // January; the EXDATE removes the 12th and the RECURRENCE-ID event moves the 19th to the 20th
    // at 15:00, which leaves three.
    std::vector<std::string> schedules;
    // Counts refer to what remains after exceptions and moves. In the daily case UNTIL allows 1, 2
    // and 3 March and the RDATE adds the 10th, so the summary says 4.
    std::vector<std::string> told;  // in the summary
  };
  // Tokyo is UTC+9, so 10:00 at +0100 becomes 18:00 and 10:00 GMT 19:00. In the mixed case the
  // start has no zone and takes UTC from its end: 12:00 becomes 21:00. London at 09:00 is 18:00 in
  // Tokyo on 23 March but 17:00 on 30 March, after summer time began. An all-day DTEND is
  // exclusive: 12 February as the end is stored as 23:59 on the 11th.
  const Case cases[] = {
      {"weekly, COUNT, an EXDATE and a moved occurrence",
       u8"BEGIN:VEVENT\nUID:w1\nDTSTART:20260105T100000\nDTEND:20260105T110000\nRRULE:FREQ=WEEKLY;COUNT=4\n"
       u8"EXDATE:20260112T100000\nSUMMARY:週次\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:w1\nRECURRENCE-ID:20260119T100000\nDTSTART:20260120T150000\nDTEND:20260120T160000\n"
       u8"SUMMARY:週次（変更）\nEND:VEVENT\n",
       "",
       {"20260105T1000-20260105T1100 週次", "20260120T1500-20260120T1600 週次（変更）", "20260126T1000-20260126T1100 週次"},
       {"1 weekly event expanded into 3 schedules", "added 3 schedules"}},
      {"daily up to UNTIL, and an RDATE",
       u8"BEGIN:VEVENT\nUID:d1\nDTSTART:20260301T090000\nDTEND:20260301T091500\nRRULE:FREQ=DAILY;UNTIL=20260303T235959\n"
       u8"RDATE:20260310T090000\nSUMMARY:朝礼\nEND:VEVENT\n",
       "",
       {"20260301T0900-20260301T0915 朝礼", "20260302T0900-20260302T0915 朝礼", "20260303T0900-20260303T0915 朝礼",
        "20260310T0900-20260310T0915 朝礼"},
       {"1 daily event expanded into 4 schedules"}},
      {"yearly all-day, cut at the horizon (its day included)",
       u8"BEGIN:VEVENT\nUID:y1\nDTSTART;VALUE=DATE:20260211\nDTEND;VALUE=DATE:20260212\nRRULE:FREQ=YEARLY\n"
       u8"SUMMARY:建国記念の日\nEND:VEVENT\n",
       "--until 2028-02-11",
       {"20260211T0000-20260211T2359D 建国記念の日", "20270211T0000-20270211T2359D 建国記念の日",
        "20280211T0000-20280211T2359D 建国記念の日"},
       {"1 yearly event expanded into 3 schedules", "1 repeating event cut at the horizon"}},
      {"the horizon bounds repetitions only",
       u8"BEGIN:VEVENT\nUID:h1\nDTSTART:20300107T100000\nRRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:後の週次\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:h2\nDTSTART:20300105T100000\nSUMMARY:後の単発\nEND:VEVENT\n",
       "--until 2026-12-31",
       {"20300105T1000-20300105T1000 後の単発"},
       {"1 weekly event expanded into 0 schedules", "1 repeating event cut at the horizon"}},
      {"UTC, a VTIMEZONE of the file, Windows zone names, floating",
       u8"BEGIN:VTIMEZONE\nTZID:Office Time\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0100\n"
       u8"TZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n"
       u8"BEGIN:VEVENT\nUID:z1\nDTSTART:20260105T010000Z\nDTEND:20260105T020000Z\nSUMMARY:UTC\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:z2\nDTSTART;TZID=Office Time:20260105T100000\nDTEND;TZID=Office Time:20260105T103000\n"
       u8"SUMMARY:VTIMEZONE\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:z3\nDTSTART;TZID=GMT Standard Time:20260105T100000\n"
       u8"DTEND;TZID=GMT Standard Time:20260105T110000\nSUMMARY:Windows\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:z4\nDTSTART;TZID=\"(UTC+09:00) Osaka, Sapporo, Tokyo\":20260105T080000\n"
       u8"DTEND;TZID=\"(UTC+09:00) Osaka, Sapporo, Tokyo\":20260105T083000\nSUMMARY:Outlook\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:z5\nDTSTART:20260105T120000\nDTEND:20260105T130000Z\nSUMMARY:mixed\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:z6\nDTSTART:20260106T120000\nDURATION:PT45M\nSUMMARY:floating\nEND:VEVENT\n",
       "",
       {"20260105T0800-20260105T0830 Outlook", "20260105T1000-20260105T1100 UTC", "20260105T1800-20260105T1830 VTIMEZONE",
        "20260105T1900-20260105T2000 Windows", "20260105T2100-20260105T2200 mixed", "20260106T1200-20260106T1245 floating"},
       {"floating times read in the zone of the other end"}},
      {"a repeating event in a zone keeps its wall-clock time over a change of summer time",
       u8"BEGIN:VEVENT\nUID:s1\nDTSTART;TZID=Europe/London:20260323T090000\n"
       u8"DTEND;TZID=Europe/London:20260323T100000\nRRULE:FREQ=WEEKLY;COUNT=2\nSUMMARY:London\nEND:VEVENT\n",
       "",
       {"20260323T1800-20260323T1900 London", "20260330T1700-20260330T1800 London"},
       {"1 weekly event expanded into 2 schedules"}},
      {"DTEND beside DURATION (Force.com), DTEND with a leading space",
       u8"BEGIN:VEVENT\nUID:f1\nDTSTART:20260105T010000Z\nDTEND: 20260105T020000Z\nDURATION:PT60M\nSUMMARY:both\nEND:VEVENT\n",
       "",
       {"20260105T1000-20260105T1100 both"},
       {"added 1 schedules"}},
      {"an unreadable DTEND beside a DURATION",
       u8"BEGIN:VEVENT\nUID:f2\nDTSTART:20260105T100000\nDTEND:tomorrow\nDURATION:PT30M\nSUMMARY:broken end\nEND:VEVENT\n"
       u8"BEGIN:VEVENT\nUID:f3\nDTSTART:20260106T100000\nDTEND:2026-01-06\nDURATION:PT15M\nSUMMARY:date end\nEND:VEVENT\n",
       "",
       {"20260105T1000-20260105T1030 broken end", "20260106T1000-20260106T1015 date end"},
       {"2 ends taken from DURATION beside an unreadable DTEND"}},
      {"Google's empty DESCRIPTION and LOCATION",
       u8"BEGIN:VEVENT\nUID:g1\nDTSTART:20260105T010000Z\nDTEND:20260105T020000Z\nDESCRIPTION:\nLOCATION:\n"
       u8"SUMMARY:Google\nEND:VEVENT\n",
       "",
       {"20260105T1000-20260105T1100 Google"},
       {"2 empty properties read as no text"}},
      {"a malformed RDATE of a birthday calendar is left out and told",
       u8"BEGIN:VEVENT\nUID:b1\nDTSTART;VALUE=DATE:20261210\nDTEND;VALUE=DATE:20261211\nRRULE:FREQ=YEARLY;COUNT=2\n"
       u8"RDATE:20131210Z\nSUMMARY:誕生日\nEND:VEVENT\n",
       "",
       {"20261210T0000-20261210T2359D 誕生日", "20271210T0000-20271210T2359D 誕生日"},
       {"an RDATE cannot be read and is left out", "not kept: 1 unreadable RDATE dates"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one site, as SetUp() runs once for the whole test; without this the exact
    // comparison would also see the schedules of earlier cases.
    remove_schedules();
    AdminRun run = import(calendar(c.components), c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(schedules(), c.schedules);
    for (const std::string& line : c.told) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
}

// An entry whose stored times cannot be read, or give no length from a
// broken file, refuses the file: nothing is imported.
TEST_F(CalendarImport, AnEventWhoseTimesCannotBeReadRefusesTheFile) {
  struct Case {
    std::string event;  // the lines inside VEVENT after its UID
    // The part of the message that names the reason; it also labels the case in a failure.
    const char* told;
  };
  // A DURATION may stand in for an unreadable DTEND, but not when it is zero or unreadable itself.
  // The last case has no COUNT or UNTIL: at one occurrence a minute, 10000 are reached in just
  // under seven days.
  const Case cases[] = {
      {u8"DTSTART:20260105T100000\nDURATION:-PT1H\n", u8"DURATION is negative"},
      {u8"DTSTART:20260105T100000\nDTEND:20260105T090000\n", u8"DTEND is before DTSTART"},
      {u8"DTSTART:20260105T100000\nDTEND:tomorrow\nDURATION:PT0S\n", u8"gives a length of 0 seconds"},
      {u8"DTSTART:20260105T100000\nDTEND:tomorrow\nDURATION:soon\n", u8"neither DTEND nor DURATION can be read"},
      {u8"DTSTART;TZID=Nowhere/Atlantis:20260105T100000\n", u8"names the time zone \"Nowhere/Atlantis\""},
      {u8"DTSTART:2026xx\n", u8"Can't parse as DATE-TIME value in DTSTART property"},
      {u8"DTSTART:20260105T100000\nRRULE:FREQ=MINUTELY\n", u8"repeats more than 10000 times before the horizon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    // The second event is sound, so an empty site afterwards shows that one bad event holds back
    // the whole file.
    AdminRun run = import(calendar(u8"BEGIN:VEVENT\nUID:x1\nSUMMARY:壊れた予定\n" + c.event + u8"END:VEVENT\n"
                                   u8"BEGIN:VEVENT\nUID:x2\nDTSTART:20260106T100000\nSUMMARY:ok\nEND:VEVENT\n"));
    EXPECT_EQ(run.status, 1) << run.out;
    // The message has to lead the user to the entry: the file, the position in it, the UID and the
    // title.
    EXPECT_NE(run.err.find(u8"calendar.ics, event 1 (x1) \"壊れた予定\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    // Since a refused file leaves nothing behind, this loop needs no clearing between cases.
    EXPECT_TRUE(schedules().empty());
  }
}

// A character that code page 932 would store as another one is stored as a
// form that reads back as itself and told; one without a Shift-JIS form
// becomes 〓 with --replace, told with its entry.
TEST_F(CalendarImport, TextsAreNeverChangedSilently) {
  struct Case {
    const char* summary;  // UTF-8
    const char* options;
    // Compared byte for byte with the stored subject, so it is a plain literal while the calendar
    // text is a UTF-8 one.
    const char* stored;   // Shift-JIS
    const char* told;
  };
  // The first four cases need no option, because the stored form differs only slightly and is
  // merely reported. The last has two characters without any form, so the summary counts 2
  // characters, whereas the others count texts.
  const Case cases[] = {
      {u8"価格¥500", "", "価格￥500", u8"1 texts with ¥ stored as ￥"},
      {u8"a‾b", "", "a￣b", u8"1 texts with ‾ stored as ￣"},
      {u8"前—後", "", "前―後", u8"1 texts with — stored as ―"},
      {u8"波〜線", "", "波～線", u8"1 texts with 〜 stored as ～"},
      {u8"寿司🍣と𠮷", "--replace", "寿司〓と〓", u8"2 characters without a Shift-JIS form stored as 〓"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    remove_schedules();
    AdminRun run = import(calendar(u8"BEGIN:VEVENT\nUID:t1\nDTSTART:20260105T100000\nSUMMARY:" + std::string(c.summary) +
                                   u8"\nEND:VEVENT\n"),
                          c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    auto s = first_schedule();
    // Stops here when nothing was stored, as the next line reads through the pointer.
    ASSERT_TRUE(s != nullptr);
    EXPECT_STREQ(s->subject, c.stored);
    EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out;
  }
  AdminRun replaced = import(calendar(u8"BEGIN:VEVENT\nUID:t2\nDTSTART:20260105T100000\nSUMMARY:🍣\nEND:VEVENT\n"),
                             "--replace");
  // A replacement is reported with the entry, the property and the code point, since 〓 alone no
  // longer tells what stood there.
  const std::string replaced_told = u8"event 1 (t2) \"🍣\", SUMMARY: \"🍣\" (U+1F363) stored as 〓";
  EXPECT_NE(replaced.out.find(replaced_told), std::string::npos) << replaced.out;
  // The same character without --replace: the file is refused instead of being stored with a loss.
  AdminRun refused = import(calendar(u8"BEGIN:VEVENT\nUID:t3\nDTSTART:20260105T100000\nSUMMARY:🍣\nEND:VEVENT\n"));
  EXPECT_EQ(refused.status, 1);
  const std::string refused_told = u8"event 1 (t3) \"🍣\", SUMMARY: the character \"🍣\" (U+1F363) has no Shift-JIS form";
  EXPECT_NE(refused.err.find(refused_told), std::string::npos) << refused.err;
}

// A calendar that an older program wrote in its own code page is read in
// Shift-JIS when every byte is one, else in Windows-1252, and the summary
// says so; what then has no Shift-JIS form is refused or replaced as ever.
TEST_F(CalendarImport, ACalendarThatIsNotUtf8IsReadInItsCodePage) {
  struct Case {
    // Given as raw bytes, not as a UTF-8 literal; the rest of the calendar is ASCII, so these
    // bytes alone decide how the file is read.
    std::string summary;  // the file's bytes
    const char* options;
    const char* stored;   // Shift-JIS
    const char* told;
  };
  // The first text is two double-byte characters, valid throughout as Shift-JIS. In the second, E9
  // would start a double-byte character but a space cannot complete it, so Windows-1252 is used: é
  // has no Shift-JIS form and becomes 〓, while ± has one and stays.
  const Case cases[] = {
      {"\x89\xEF\x8B\x63", "", "会議", u8"1 files read as Shift-JIS (they are not UTF-8)"},
      {"Caf\xE9 \xB1", "--replace", "Caf〓 ±", u8"1 files read as Windows-1252 (they are not UTF-8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    remove_schedules();
    AdminRun run = import(calendar("BEGIN:VEVENT\nUID:c1\nDTSTART:20260105T100000\nSUMMARY:" + c.summary + "\nEND:VEVENT\n"),
                          c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    auto s = first_schedule();
    ASSERT_TRUE(s != nullptr);
    EXPECT_STREQ(s->subject, c.stored);
    EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out;
  }
  // E5 is followed by the line end and so cannot be Shift-JIS either. Read as Windows-1252 it is
  // å, which is refused without --replace.
  AdminRun refused = import(calendar("BEGIN:VEVENT\nUID:c2\nDTSTART:20260105T100000\nSUMMARY:Tv\xE5\nEND:VEVENT\n"));
  EXPECT_EQ(refused.status, 1);
  // C3 A5 is å in UTF-8: the message shows the character as decoded, not the byte from the file.
  EXPECT_NE(refused.err.find(u8"the character \"\xC3\xA5\" (U+00E5) has no Shift-JIS form"), std::string::npos) << refused.err;
}

// Organiser, attendees, categories and URL go into the comment with a
// label; alarms and other programs' properties are counted as not kept.
TEST_F(CalendarImport, WhatHasNoFieldGoesIntoTheCommentOrIsCounted) {
  AdminRun run = import(calendar(
      u8"BEGIN:VEVENT\nUID:m1\nDTSTART:20260105T100000\nDTEND:20260105T110000\nSUMMARY:打ち合わせ\nDESCRIPTION:資料を持参\n"
      u8"ORGANIZER;CN=山田:mailto:yamada@example.jp\nATTENDEE:mailto:a@example.jp\n"
      u8"ATTENDEE;CN=花子;ROLE=REQ-PARTICIPANT:mailto:hanako@example.jp\nCATEGORIES:会議\nURL:https://example.jp/m\n"
      u8"X-MICROSOFT-CDO-BUSYSTATUS:BUSY\n"
      u8"BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nDESCRIPTION:reminder\nEND:VALARM\nEND:VEVENT\n"));
  ASSERT_EQ(run.status, 0) << run.err;
  auto s = first_schedule();
  ASSERT_TRUE(s != nullptr);
  // The description comes first, then an empty line, then one labelled line for each kind of
  // property. The mailto: prefix is dropped, and an attendee without a CN appears as the bare
  // address.
  EXPECT_STREQ(s->comment,
               "資料を持参\r\n\r\n主催者: 山田 <yamada@example.jp>\r\n出席者: a@example.jp, 花子 <hanako@example.jp>\r\n"
               "分類: 会議\r\nURL: https://example.jp/m");
  // The alarm counts as one item, and its own DESCRIPTION, "reminder", must not turn up in the
  // comment.
  for (const char* told : {u8"2 attendees put into the remarks", u8"1 organizers put into the remarks",
                           u8"not kept: 1 alarms, 1 properties of other programs (X-...)"})
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
}

// A facility is booked for each occurrence; an occurrence whose time is
// taken is imported without it and told by its date.
TEST_F(CalendarImport, AFacilityIsBookedPerOccurrenceAndAClashIsToldByDate) {
  // Books the room on 12 January from 10:30 to 11:30, which overlaps the second weekly occurrence
  // at 10:00 to 11:00 below.
  ASSERT_EQ(import(calendar(u8"BEGIN:VEVENT\nUID:r0\nDTSTART:20260112T103000\nDTEND:20260112T113000\nSUMMARY:先約\n"
                            u8"X-ZIRIZ-FACILITY:会議室A\nEND:VEVENT\n"))
                .status,
            0);
  AdminRun run = import(calendar(u8"BEGIN:VEVENT\nUID:r1\nDTSTART:20260105T100000\nDTEND:20260105T110000\n"
                                 u8"RRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:定例\nX-ZIRIZ-FACILITY:会議室A\nEND:VEVENT\n"));
  // A clash over a room is a warning and not a refusal, so the command still ends with status 0.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(u8"\"定例\" is imported without its reservation: 会議室A is taken on 2026-01-12 10:00"),
            std::string::npos)
      << run.err;
  // The free dates must not be reported; 5 January stands for them here.
  EXPECT_EQ(run.err.find("2026-01-05"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(u8"not kept: 1 reservations (the facility was taken)"), std::string::npos) << run.out;
  // Reserved: the weeks before and after (Get names the facility of a reservation only).
  std::map<int, std::string> facility_by_day;
  dbOpen("", "calendar-import");
  dbSchaduleOpen(nullptr, nullptr);
  auto s = std::make_unique<DB_SCHEDULE>();
  // Only the weekly series is collected. The earlier booking also falls on the 12th and does hold
  // the room, so without the subject test it could take the place of the empty entry.
  for (std::memset(s.get(), 0, sizeof *s); dbSchaduleGet(s.get(), 1) == 1; std::memset(s.get(), 0, sizeof *s))
    if (std::strcmp(s->subject, "定例") == 0) facility_by_day[s->start.tm_mday] = s->facility;
  dbSchaduleClose();
  dbClose();
  // Keyed by day of the month, which is enough because all occurrences lie in January: 5 and 19
  // have the room, 12 is there without it.
  EXPECT_EQ(facility_by_day, (std::map<int, std::string>{{5, "会議室A"}, {12, ""}, {19, "会議室A"}}));
}

// VTODO becomes a task of the calendar's owner, VJOURNAL a diary entry of
// its day.
TEST_F(CalendarImport, ToDosBecomeTasksAndJournalsDiaryEntries) {
  AdminRun run = import(calendar(
      u8"BEGIN:VTODO\nUID:todo1\nDTSTART:20260105T090000\nDUE;VALUE=DATE:20260131\nSUMMARY:見積書を送る\n"
      u8"PRIORITY:1\nPERCENT-COMPLETE:40\nSTATUS:IN-PROCESS\nCATEGORIES:営業,至急\nDESCRIPTION:先方の担当は佐藤さん\n"
      u8"ORGANIZER;CN=部長:mailto:bucho@example.jp\nEND:VTODO\n"
      u8"BEGIN:VTODO\nUID:todo2\nSUMMARY:済んだこと\nSTATUS:COMPLETED\nEND:VTODO\n"
      u8"BEGIN:VJOURNAL\nUID:j1\nDTSTART:20260105T183000\nSUMMARY:初出社\nDESCRIPTION:挨拶回り\nDESCRIPTION:歓迎会\nEND:VJOURNAL\n"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("added 1 diary entries, 2 tasks"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 journal entries placed at 00:00 of their day"), std::string::npos) << run.out;

  platform::set_library_folder(site());
  ASSERT_EQ(dbOpen("", "calendar-import"), 1);
  ASSERT_EQ(dbTaskOpen("taro", nullptr, 0), 1);
  auto t = std::make_unique<DB_TASK>();
  // The argument 1 moves on after reading, so the next dbTaskGet() further down returns the second
  // to-do.
  ASSERT_EQ(dbTaskGet(t.get(), 1), 1);
  EXPECT_STREQ(t->title, "見積書を送る");
  EXPECT_STREQ(t->owner, "taro");
  // A task has a field for this, so the organizer goes there and not into the remarks as with an
  // event.
  EXPECT_STREQ(t->requester, "部長 <bucho@example.jp>");
  // DUE is a date without a time and is stored as 00:00 of that day.
  EXPECT_EQ(shown_times(t->startDate, t->dueDate), "20260105T0900-20260131T0000");
  EXPECT_STREQ(t->priority, "1");
  EXPECT_STREQ(t->progress, "40%");
  EXPECT_STREQ(t->category, "営業");
  // The category field takes the first of the two values; the second is kept in the remarks under
  // a label.
  EXPECT_STREQ(t->remarks, "先方の担当は佐藤さん\r\n\r\n分類: 至急");
  ASSERT_EQ(dbTaskGet(t.get(), 1), 1);
  // The second to-do has no PERCENT-COMPLETE; the 100% comes from STATUS:COMPLETED.
  EXPECT_STREQ(t->progress, "100%");
  EXPECT_EQ(t->dueDate.tm_year, -1901);  // no value
  dbTaskClose();

  ASSERT_EQ(dbDiaryOpen("taro", "2026/1/5"), 1);
  auto d = std::make_unique<DB_DIARY>();
  ASSERT_EQ(dbDiaryGet(d.get(), 1), 1);
  EXPECT_STREQ(d->title, "初出社");
  // Two DESCRIPTION properties become one text, separated by an empty line.
  EXPECT_STREQ(d->text, "挨拶回り\r\n\r\n歓迎会");
  // The journal says 18:30, but an imported entry is placed at the start of its day, as the
  // summary reported above.
  EXPECT_EQ(d->date.tm_hour, 0);
  dbDiaryClose();
  dbClose();
}

// --dry-run reads, checks and tells, and adds nothing; --until takes a date.
TEST_F(CalendarImport, ADryRunTellsAndAddsNothing) {
  std::string ics = calendar(u8"BEGIN:VEVENT\nUID:d1\nDTSTART:20260105T100000\nRRULE:FREQ=DAILY;COUNT=5\n"
                             u8"SUMMARY:朝会\nEND:VEVENT\n");
  // Five daily occurrences start on 5 January; a horizon of 7 January leaves the 5th, 6th and 7th.
  AdminRun run = import(ics, "--dry-run --until 2026-01-07");
  ASSERT_EQ(run.status, 0) << run.err;
  // The counts read as in a real import; only the last of these lines tells that nothing was
  // stored.
  for (const char* told : {"repeating events are expanded up to 2026-01-07 (--until)", "added 3 schedules",
                           "1 daily event expanded into 3 schedules", "dry run: nothing was added"})
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
  EXPECT_TRUE(schedules().empty());
  run = import(ics);
  EXPECT_NE(run.out.find("repeating events are expanded up to "), std::string::npos) << run.out;
  // Without --until a default horizon applies, and all five occurrences lie within it.
  EXPECT_EQ(schedules().size(), 5u);
  // 30 February has the right form but does not exist, so the date itself must be checked. Status
  // 2 marks a wrong command line, unlike the 1 for a refused file.
  for (const char* bad : {"--until 2026-02-30", "--until tomorrow"}) {
    run = import(ics, bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("is no date (YYYY-MM-DD)"), std::string::npos) << run.err;
  }
}

// A site's schedules, tasks and diary entries out, into a fresh site and
// out again: the same files, byte for byte, and the same rows.
TEST_F(CalendarImport, ExportImportExportOfSchedulesTasksAndDiariesGivesTheSameFiles) {
  // The data is entered through the C interface, exported, imported into a second site and
  // exported from there. Identical files show that neither direction loses or alters a field,
  // provided the values include the awkward ones, so the tables below are chosen for that.
  platform::set_library_folder(site());
  ASSERT_EQ(dbOpen("", "calendar-import"), 1);
  ASSERT_EQ(dbSchaduleOpen(nullptr, nullptr), 1);
  auto s = std::make_unique<DB_SCHEDULE>();
  std::strcpy(s->owner, "taro");
  std::strcpy(s->subject, "定例会議");
  s->start = testing::at(2026, 12, 22, 10, 0);
  s->end = testing::at(2026, 12, 22, 11, 30);
  // These values mean that there is no date, here no repetition. The time fields and the day are
  // -1; month -2 and year -1901 come out as -1 once 1 and 1900 are added.
  s->repetitionStart = s->repetitionEnd = DB_TM{-1, -1, -1, -1, -2, -1901, 0, 0, 0};
  ASSERT_GT(dbSchaduleAppend(s.get(), nullptr), 0);
  dbSchaduleClose();
  ASSERT_EQ(dbTaskOpen(nullptr, nullptr, 0), 1);
  struct TaskCase {
    const char* owner;
    const char* title;
    const char* requester;
    DB_TM start, due;
    const char* progress;
    const char* priority;
    const char* category;
    const char* remarks;
  };
  const DB_TM none{-1, -1, -1, -1, -2, -1901, 0, 0, 0};
  // The texts contain what iCalendar has to escape: semicolon, comma, backslash and line break.
  // "着手" and "高" are no numbers, so PERCENT-COMPLETE and PRIORITY cannot carry them, and
  // half-width kana must not become full-width. Missing start and due dates occur too.
  const TaskCase tasks[] = {
      {"taro", "見積書; 送付, 確認", "部長", testing::at(2026, 12, 1, 9), testing::at(2026, 12, 24), "50%", "1", "営業, 至急",
       "備考\r\n2行目\\終わり"},
      {"taro", "進捗が言葉の仕事", "", none, testing::at(2027, 1, 10, 17, 30), "着手", "高", "", ""},
      {"hanako", "ｶﾅ の 仕事", "", testing::at(2027, 2, 1), none, "", "", "", ""},
  };
  for (const TaskCase& c : tasks) {
    // A new record starts zeroed, so a field that is not filled in below is empty.
    auto t = std::make_unique<DB_TASK>();
    std::strcpy(t->owner, c.owner);
    std::strcpy(t->title, c.title);
    std::strcpy(t->requester, c.requester);
    t->startDate = c.start;
    t->dueDate = c.due;
    std::strcpy(t->progress, c.progress);
    std::strcpy(t->priority, c.priority);
    std::strcpy(t->category, c.category);
    std::strcpy(t->remarks, c.remarks);
    ASSERT_EQ(dbTaskAppend(t.get()), 1) << c.title;
  }
  dbTaskClose();
  struct DiaryCase {
    const char* owner;
    const char* title;
    DB_TM date;
    const char* text;
    const char* weather;
    // Includes 0 and a value below zero, which must survive the trip as well.
    int temperature;
  };
  // An entry at midnight is exported as a date alone and one at 21:15 with its time, so both forms
  // are present, as are an empty title and an empty text.
  const DiaryCase entries[] = {
      {"taro", "仕事納め", testing::at(2026, 12, 28), "大掃除\r\n忘年会", "晴れ", 8},
      {"taro", "夜のメモ", testing::at(2026, 12, 29, 21, 15), "", "", 0},
      {"hanako", "", testing::at(2027, 1, 4), "初日", "", -2},
  };
  for (const DiaryCase& c : entries) {
    auto d = std::make_unique<DB_DIARY>();
    std::strcpy(d->title, c.title);
    std::strcpy(d->text, c.text);
    std::strcpy(d->weather, c.weather);
    std::strcpy(d->occasion, *c.weather != '\0' ? "御用納め" : "");
    d->temperature = c.temperature;
    d->date = c.date;
    // The record is given no owner here; whose diary it goes into follows from the name passed to
    // the open call.
    ASSERT_EQ(dbDiaryOpen(c.owner, nullptr), 1);
    ASSERT_EQ(dbDiaryAppend(d.get()), 1);
    dbDiaryClose();
  }
  dbClose();

  TempFolder work;
  std::string first = work.path() + "first", second = work.path() + "second", fresh = work.path() + "fresh/";
  ::setenv("SOURCE_DATE_EPOCH", "1766397600", 1);
  // SOURCE_DATE_EPOCH is set for both exports, so a time stamp taken from the clock cannot make
  // the files differ.
  AdminRun run = run_admin("export '" + site() + "' '" + first + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Two calendars, because each owner has a file: taro's and hanako's.
  EXPECT_NE(run.out.find("1 schedule, 3 tasks and 3 diary entries in 2 calendars"), std::string::npos) << run.out;
  ASSERT_EQ(run_admin("init '" + fresh + "'").status, 0);
  platform::set_library_folder(fresh);
  ASSERT_EQ(dbOpen("", "calendar-import"), 1);
  ASSERT_EQ(dbUserOpen(nullptr, nullptr, "*"), 1);
  // The users must exist in the new site before the import, which gets the exported folder and no
  // --owner option.
  for (const char* owner : {"taro", "hanako"}) ASSERT_EQ(dbUserAppend(owner, "", "", 0, 1), 1);
  dbUserClose();
  dbClose();
  run = run_admin("import '" + fresh + "' '" + first + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("1 schedule, 3 tasks, 3 diary entries"), std::string::npos) << run.out;
  // The site's own export has to come back without loss, so neither a converted text nor a dropped
  // item may be mentioned.
  EXPECT_EQ(run.out.find("converted"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not kept"), std::string::npos) << run.out;
  run = run_admin("export '" + fresh + "' '" + second + "'");
  ::unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* file : {"/schedules/taro.ics", "/schedules/hanako.ics"}) {
    std::string before = read(first + file);
    // read() gives empty text for a missing file, so without this two missing files would count as
    // equal.
    EXPECT_FALSE(before.empty()) << file;
    EXPECT_EQ(read(second + file), before) << file;
  }
  std::string taro = read(first + "/schedules/taro.ics");
  // Comparing two exports cannot show an error made the same way twice, so some lines are checked
  // as such. "50%" becomes the number 50, the category text stays whole with its comma, and the
  // entry at midnight is a DATE while the evening one has its time.
  for (const char* line : {u8"BEGIN:VTODO\r\n", u8"UID:ziriz-task-1\r\n", u8"DUE:20261224T000000\r\n",
                           u8"PERCENT-COMPLETE:50\r\n", u8"PRIORITY:1\r\n", u8"X-ZIRIZ-CATEGORY:営業, 至急\r\n",
                           u8"BEGIN:VJOURNAL\r\n", u8"DTSTART;VALUE=DATE:20261228\r\n", u8"DTSTART:20261229T211500\r\n",
                           u8"X-ZIRIZ-WEATHER:晴れ\r\n", u8"X-ZIRIZ-TEMPERATURE:8\r\n"})
    EXPECT_NE(taro.find(line), std::string::npos) << line;

  // Another program reads the to-dos and journals as such.
  if (testing::run_command("/usr/bin/python3 -c 'import icalendar' 2>/dev/null") != 0) return;
  std::string script = work.path() + "parse.py", result = work.path() + "parsed";
  // A failed assertion makes Python exit with a status other than 0, which the call below checks.
  // The title has to come back unescaped and the CR LF inside the text as a plain line break.
  ASSERT_TRUE(write(script, u8R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
todos = cal.walk('VTODO')
journals = cal.walk('VJOURNAL')
assert str(todos[0].get('SUMMARY')) == '見積書; 送付, 確認', todos[0].get('SUMMARY')
assert str(todos[0].decoded('DUE')) == '2026-12-24 00:00:00' and int(todos[0].get('PERCENT-COMPLETE')) == 50
assert str(journals[0].decoded('DTSTART')) == '2026-12-28' and str(journals[0].get('DESCRIPTION')) == '大掃除\n忘年会'
print(len(cal.walk('VEVENT')), len(todos), len(journals))
)"));
  // Errors go into the result file too, so a failure here shows Python's traceback.
  EXPECT_EQ(testing::run_command("/usr/bin/python3 '" + script + "' '" + first + "/schedules/taro.ics' >'" + result + "' 2>&1"), 0)
      << read(result);
  // Taro's file holds the one schedule, two of the three tasks and two of the three diary entries;
  // the others are in hanako's.
  EXPECT_EQ(read(result), "1 2 2\n");
}

}  // namespace
}  // namespace ziriz
