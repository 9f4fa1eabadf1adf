// ziriz-admin import DIR FILE...: adds schedules, tasks and diary entries
// (iCalendar), address entries (vCard), board posts and a user's mail (mbox)
// to a site through the library's families. Every file is read and checked whole
// before the first row is added; the rows then go in one unit per database
// (see run_import), so that a failure part-way leaves no half of a
// database's share. Each file's summary tells what was added, expanded,
// converted and not kept.
#include <getopt.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>

#include "admin_commands.h"
#include "command_line.h"
#include "exchange/formats.h"
#include "exchange/site_exchange.h"
#include "frame/owner_data.h"
#include "frame/store_engine.h"
#include "messaging/board_registry.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "site_files.h"
#include "store/connection.h"
#include "store/store_error.h"
#include "ziriz.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;
using namespace exchange;

// kNone means that no format was given or the name is unknown. run_import refuses such a file
// before making a job for it, so read_job's kNone case has nothing to do.
enum class Format { kNone, kCalendar, kVCard, kMbox };

// Serves both --format values and file name extensions without their dot. The match is exact, so a
// file called X.ICS yields kNone and needs --format=ics.
Format format_named(const std::string& name) {
  if (name == "ics" || name == "ical" || name == "icalendar") return Format::kCalendar;
  if (name == "vcf" || name == "vcard") return Format::kVCard;
  if (name == "mbox") return Format::kMbox;
  return Format::kNone;
}

// One file to import and what it holds, once read.
struct Job {
  // The path as it was named or found in an export folder. It also opens the refusal messages, and
  // its stem may supply the board's or the mail folder's name.
  std::string path;
  Format format = Format::kNone;
  std::string board;  // mbox: the board (Shift-JIS)
  std::string mail_owner;   // mbox into a user's mail: the user (Shift-JIS), else empty
  std::string mail_folder;  // and the folder (Shift-JIS)
  bool from_export = false; // a file of an export folder: names its own owner and folder
  // Only the container that matches the format is filled and the others stay empty, which is why
  // the counting and collecting loops in run_import go over all of them without asking for the
  // format.
  CalendarFile calendar;
  std::vector<Imported<DB_ADDRESS>> entries;
  std::vector<Imported<DB_BOARD>> posts;
  std::vector<Imported<DB_MAIL>> messages;
  // Written in two stages: read_job records what reading found, and the storing steps add the
  // reservations that were lost and the mail folders that were made. It is therefore printed only
  // after the file's rows are committed, except in a dry run.
  FileReport report;
};

// The parsed command line. Text stays in UTF-8 here and is converted by to_sjis where it goes into
// a job.
struct Options {
  std::string format;
  std::string owner;   // UTF-8
  // Kept apart from the text because --owner="" is a valid choice (nobody) and differs from
  // leaving the option out, when the calendar's own owner counts.
  bool has_owner = false;
  std::string board;   // UTF-8
  bool has_board = false;
  std::string folder;  // UTF-8
  bool has_folder = false;
  bool dry_run = false;
  // Carries --replace and the end of the expansion to the readers. Its until is a time derived
  // from the text below, which is kept for the messages.
  ReadOptions read;
  std::string until;   // the horizon's last day, YYYY-MM-DD
};

// The codes start above 255 so that they cannot collide with the characters getopt_long returns,
// such as 'h', ':' and '?'.
constexpr int kHelp = 0x100, kFormat = 0x101, kOwner = 0x102, kBoard = 0x103, kDryRun = 0x104, kReplace = 0x105,
              kUntil = 0x106, kFolder = 0x107;

// The start of the day after `day` (YYYY-MM-DD) in local time; 0 when
// `day` is no date.
std::time_t after_day(const std::string& day) {
  // The %c catches anything after the date: "2026-02-28" fills three values and passes, while
  // "2026-02-28x" fills four and is refused.
  int year = 0, month = 0, date = 0;
  char tail = 0;
  // The month is tested before get_month_size is called, so that function sees only 1 to 12. With
  // it, 2025-02-29 is refused and 2024-02-29 passes.
  if (std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &year, &month, &date, &tail) != 3 || month < 1 || month > 12 || date < 1 ||
      date > get_month_size(year, month) || year < 1970 || year > 9999)
    return 0;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  // The day may run past the month's end, since mktime normalizes it: 2025-12-31 gives day 32 of
  // December, which becomes 2026-01-01 00:00.
  local.tm_mday = date + 1;
  // A negative value lets mktime work out whether summer time holds on that day. Zero would claim
  // standard time and shift the result by an hour in summer.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Today two years on (29 February: 28 February), YYYY-MM-DD.
std::string two_years_on() {
  // Uses local time, as after_day does, so that "today" is the user's day and not the UTC one.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = local.tm_year + 1900 + 2, month = local.tm_mon + 1;
  // Clamps the day to the target month's length: from 2024-02-29 the year becomes 2026, whose
  // February has 28 days, so the result is 2026-02-28.
  int day = std::min(local.tm_mday, get_month_size(year, month));
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// Built from kImportCommand at each call, so the name, operands and summary are kept in one place.
// In this command the spec serves print_error; the options themselves are parsed by getopt_long in
// run_import.
CommandSpec import_spec() {
  return CommandSpec{kImportCommand.name, kImportCommand.operands, kImportCommand.summary, {}, 2, SIZE_MAX};
}

// The format string has one %s for the summary and then eight pairs of option and description. A
// new option needs a further pair in the format as well as its two arguments, or the arguments no
// longer match.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: ziriz-admin import [OPTION]... DIR FILE...\n%s\n\n"
               "FILE is an .ics (iCalendar), .vcf (vCard) or .mbox file, or a folder that ziriz-admin export made\n"
               "(its addresses.vcf, schedules/*.ics, boards/*.mbox and mail/USER/*.mbox). Nothing is added when any\n"
               "file is refused.\n\n"
               "  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n",
               kImportCommand.summary, "--format=FORMAT", "read every FILE as ics, vcf or mbox, whatever its name",
               "--owner=NAME", "the owner of the schedules, tasks and diary entries (\"\": nobody); default: the "
               "calendar's X-ZIRIZ-OWNER; with an mbox file, the user whose mail it is",
               "--board=NAME", "the board that gets the posts; default: the mbox file's name without .mbox",
               "--folder=NAME", "with --owner, the mail folder that gets an mbox file's messages (made when missing); "
               "default: the file's name without .mbox",
               "--until=DATE", "expand repeating events up to DATE (YYYY-MM-DD, included); default: two years from today",
               "--replace", "store a character without a Shift-JIS form as \xE3\x80\x93 (reported) instead of refusing the file",
               "--dry-run", "read and check every FILE and print what the import would do; add nothing",
               "-h, --help", "print this help and exit");
}

// For errors in the command line: prints the message and the usage to stderr and yields 2.
// Failures of the site, the files or the storing yield 1 instead.
int misuse(const std::string& message) {
  print_error(import_spec(), message);
  usage(stderr);
  return 2;
}

// Throws Refusal for an unreadable file, which run_import turns into "nothing was imported", as
// reading happens before any row is stored.
std::string read_whole(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) throw Refusal(path + ": cannot be read");
  // The mark has to go before parsing, because it would otherwise stand in front of the first
  // line's text. Only a mark at the very start is removed.
  if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);  // a byte order mark some programs write
  return *text;
}

// Drops only the last extension: boards/a.b.mbox gives "a.b".
std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

// An export folder's mail/USER/FOLDER.mbox: the user's name, from the folder the file is in.
std::string mail_owner_of(const std::string& path) { return name_of_stem(fs::path(path).parent_path().filename().string()); }

// Reads `job.path` in its format.
void read_job(Job& job, const Options& options) {
  // A read failure ends here with a Refusal, before anything in the job but its path, format and
  // mail owner has been set.
  std::string text = read_whole(job.path);
  job.report.file = job.path;
  switch (job.format) {
    case Format::kCalendar: {
      job.calendar = read_calendar(text, job.path, options.read, job.report);
      // --owner overrides the owner the calendar names, even with an empty name. It is applied
      // before the check for a missing owner, so it also rescues a calendar without X-ZIRIZ-OWNER.
      if (options.has_owner) {
        job.calendar.has_owner = true;
        job.calendar.owner = to_sjis(options.owner, "--owner");
      }
      if (!job.calendar.has_owner)
        throw Refusal(job.path + ": the calendar names no owner (X-ZIRIZ-OWNER); name one with --owner");
      // The owner belongs to the calendar as a whole, so it is copied into each schedule and task
      // here. put_field gets the field's size along with the text, and the path and label for its
      // message.
      for (auto& s : job.calendar.schedules) {
        put_field(s.record->owner, sizeof s.record->owner, job.calendar.owner, job.path, "the owner");
      }
      for (auto& t : job.calendar.tasks) put_field(t.record.owner, sizeof t.record.owner, job.calendar.owner, job.path, "the owner");
      // This must run after the owner is settled. It also guarantees that the diary step in
      // run_import, which opens one diary per owner, does not meet an empty owner.
      if (job.calendar.owner.empty() && !job.calendar.diary.empty()) {
        // A diary is a user's: a calendar of nobody has none to add to.
        job.report.drop("journal entries (a calendar of nobody has no diary)", static_cast<long>(job.calendar.diary.size()));
        // Cleared only after its size went into the report; the other order would report 0
        // entries.
        job.calendar.diary.clear();
      }
      break;
    }
    case Format::kVCard:
      job.entries = read_vcards(text, job.path, options.read, job.report);
      break;
    case Format::kMbox: {
      // A mail owner decides where an mbox file goes: with one, its messages go to that user's
      // mail, without one, its posts go to a board. run_import sets it before this call.
      if (!job.mail_owner.empty()) {
        std::string stem = stem_of(job.path);
        // Three sources in turn. --folder wins for a file named on the command line. In an export,
        // the stem kNobodyStem stands for messages without a folder and gives an empty name.
        // Otherwise the stem is turned into the name by name_of_stem. Files of an export keep
        // their own folders even when --folder is given.
        std::string folder = options.has_folder && !job.from_export ? options.folder
                             : job.from_export && stem == kNobodyStem ? std::string()  // messages of no folder
                                                                      : name_of_stem(stem);
        job.mail_folder = to_sjis(folder, job.path + ", the folder's name");
        job.messages = read_mail_folder(text, job.path, options.read, job.report);
        // The folder chosen here is written into each message, so it has to be the same name that
        // run_import later looks up or creates from job.mail_folder.
        for (auto& m : job.messages) put_field(m.record.folder, sizeof m.record.folder, job.mail_folder, job.path, "the folder");
        break;
      }
      // A name from --board applies to each mbox file that goes to a board, so several files can
      // feed the same one. Without it, boards/news.mbox is matched through the stem "news".
      std::string board = options.has_board ? options.board : name_of_stem(stem_of(job.path));
      job.board = to_sjis(board, job.path + ", the board's name");
      job.posts = read_mbox(text, job.path, options.read, job.report);
      break;
    }
    case Format::kNone:
      break;
  }
}

// The library's rules that an append would not tell before rows are added.
void check_against_site(const Job& job) {
  // Runs after read_job, whose results it reads, and needs the library open. The facility test
  // also needs the room list, which run_import opens beforehand.
  if (job.format == Format::kCalendar) {
    const std::string& owner = job.calendar.owner;
    if (!owner.empty() && owner_exists(owner) == 0)
      throw Refusal(job.path + ": the owner " + to_utf8(owner) + " is no user of the site");
    // Schedules with an empty facility reserve nothing and are skipped. Whether the facility is
    // free at that time is not tested here; that shows only when the schedule is appended.
    for (const auto& s : job.calendar.schedules) {
      if (*s.record->facility != '\0' && dbRoomListFind(s.record->facility, nullptr) != 1)
        throw Refusal(job.path + ": \"" + to_utf8(s.record->subject) + "\" reserves the facility " +
                      to_utf8(s.record->facility) + ", which the site does not have");
    }
  } else if (job.format == Format::kVCard) {
    for (const auto& a : job.entries) {
      // An empty owner and "_Common_" belong to no single user, so they pass without a lookup.
      std::string owner = a.record.owner;
      if (!owner.empty() && owner != "_Common_" && owner_exists(owner) == 0)
        throw Refusal(job.path + ": \"" + to_utf8(a.record.title) + "\" belongs to " + to_utf8(owner) +
                      ", who is no user of the site");
    }
  } else if (job.format == Format::kMbox && !job.mail_owner.empty()) {
    if (owner_exists(job.mail_owner) == 0 || job.mail_owner.rfind("\\Board\\", 0) == 0)
      throw Refusal(job.path + ": the owner " + to_utf8(job.mail_owner) + " is no user of the site");
    // An empty folder name is accepted only from an export, where it stands for messages of no
    // folder.
    if (job.mail_folder.empty() && !job.from_export) throw Refusal(job.path + ": a mail folder needs a name");
  } else if (job.format == Format::kMbox) {
    // The board must exist already: unlike a missing mail folder, it is not created. The record
    // fetched into info is not used further.
    DB_BOARDINFO info{};
    if (dbBoardInfoGet(job.board.c_str(), &info) != 1)
      throw Refusal(job.path + ": there is no board " + to_utf8(job.board) + " (name one with --board)");
  }
}

// Sorts pointers, so the rows stay where their jobs hold them. Ids 7, 0, 3, 0 come out as 3, 7, 0,
// 0: an id of zero or less counts as the largest value, and the stable sort keeps such rows in the
// order they were read.
template <typename Item>
void in_source_order(std::vector<Item*>& list) {
  // Ours in the exporting site's order; others after them, in file order.
  std::stable_sort(list.begin(), list.end(), [](const Item* a, const Item* b) {
    return (a->source_id > 0 ? a->source_id : INT32_MAX) < (b->source_id > 0 ? b->source_id : INT32_MAX);
  });
}

// Closes the library on each way out of run_import once the session is declared, so the many early
// returns there need no cleanup of their own for it.
struct LibrarySession {
  ~LibrarySession() { dbClose(); }
};

// Returns 0 on success, help or a dry run, 1 when the site, a file or the storing fails, and 2 for
// misuse. The order matters: options, then the list of jobs, then the library, then reading and
// checking, and only then storing.
int run_import(int argc, char** argv) {
  static const option kLongs[] = {
      {"help", no_argument, nullptr, kHelp},       {"format", required_argument, nullptr, kFormat},
      {"owner", required_argument, nullptr, kOwner}, {"board", required_argument, nullptr, kBoard},
      {"dry-run", no_argument, nullptr, kDryRun},    {"replace", no_argument, nullptr, kReplace},
      {"until", required_argument, nullptr, kUntil},  {"folder", required_argument, nullptr, kFolder},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  bool help = false;
  // Silences getopt_long's own messages; the texts passed to misuse take their place.
  opterr = 0;
  // With glibc, zero makes getopt_long start afresh, which matters if the process has already
  // parsed another argument list.
  optind = 0;
  // The leading colon in ":h" makes a missing value come back as ':' rather than '?', so the two
  // mistakes get different messages.
  for (int c; (c = getopt_long(argc, argv, ":h", kLongs, nullptr)) != -1;) {
    if (c == 'h' || c == kHelp) help = true;
    else if (c == kFormat) options.format = optarg;
    else if (c == kOwner) options.owner = optarg, options.has_owner = true;
    else if (c == kBoard) options.board = optarg, options.has_board = true;
    else if (c == kDryRun) options.dry_run = true;
    else if (c == kReplace) options.read.replace = true;
    else if (c == kUntil) options.until = optarg;
    else if (c == kFolder) options.folder = optarg, options.has_folder = true;
    else if (c == ':') return misuse(std::string("option '") + argv[optind - 1] + "' needs a value");
    else return misuse("unknown option '" + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) + "'");
  }
  // Acts only after the whole command line is parsed, so a bad option still ends in misuse, while
  // missing operands do not keep the help from being shown.
  if (help) {
    usage(stdout);
    return 0;
  }
  // getopt_long moves the operands behind the options, so everything from optind on is DIR
  // followed by the FILEs, even when options stood between them.
  std::vector<std::string> operands(argv + optind, argv + argc);
  for (const std::string& operand : operands)
    if (operand.empty() || operand == "-") return misuse("'" + operand + "' names no folder or file");
  // At least DIR and one FILE are needed; the loop over the files below starts at index 1.
  if (operands.size() < 2) return misuse("missing operand");
  if (options.has_folder && !options.has_owner) return misuse("--folder names a mail folder of the user that --owner names");
  if (options.has_folder && options.has_board) return misuse("--folder and --board: an mbox file goes to a mail folder or a board");
  Format forced = Format::kNone;
  // The assignment inside the condition runs only when --format was given. Otherwise forced stays
  // kNone and each file's extension decides.
  if (!options.format.empty() && (forced = format_named(options.format)) == Format::kNone)
    return misuse("unknown format '" + options.format + "' (ics, vcf or mbox)");
  if (options.until.empty()) options.until = two_years_on();
  // The bound is the start of the following day so that DATE itself is included:
  // --until=2026-02-28 gives 2026-03-01 00:00 local time.
  if ((options.read.until = after_day(options.until)) == 0)
    return misuse("--until '" + options.until + "' is no date (YYYY-MM-DD)");
  CommandSpec spec = import_spec();

  // The folder is checked before the library is opened on it, so a wrong DIR gets its own message.
  SiteFiles site(operands[0]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  // The files: named ones, and the files of export folders.
  std::vector<std::unique_ptr<Job>> jobs;
  // Adds at the end, so callers can reach the new job as jobs.back() to set its mail owner.
  auto add_job = [&](const std::string& path, Format format) {
    auto job = std::make_unique<Job>();
    job->path = path;
    job->format = format;
    jobs.push_back(std::move(job));
  };
  // An mbox file named on the command line with --owner (and no --board) is mail of that user.
  auto mail_of = [&](Job& job, const std::string& owner_utf8, bool from_export) {
    job.mail_owner = to_sjis(owner_utf8, job.path + ", the owner's name");
    job.from_export = from_export;
  };
  for (std::size_t k = 1; k < operands.size(); ++k) {
    const std::string& path = operands[k];
    // With an error code is_directory answers false instead of throwing, so a path that does not
    // exist is handled as a file and refused when read_whole cannot read it.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::string folder = path.back() == '/' ? path : path + "/";
      // Remembered to tell afterwards whether this folder contributed any file at all.
      std::size_t before = jobs.size();
      if (fs::is_regular_file(folder + kAddressFile, ec)) add_job(folder + kAddressFile, Format::kVCard);
      // Inside an export folder the subfolder fixes the format, so --format has no influence here.
      // Files with another extension are passed over.
      for (const auto& [sub, format, ext] : {std::tuple{kScheduleFolder, Format::kCalendar, ".ics"},
                                             std::tuple{kBoardFolder, Format::kMbox, ".mbox"}}) {
        std::vector<std::string> files;
        if (fs::is_directory(folder + sub, ec))
          for (const auto& e : fs::directory_iterator(folder + sub, ec))
            if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path().string());
        // Directory iteration has no defined order. Sorting makes repeated runs handle the files,
        // and therefore equal or missing source ids, in the same order.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) add_job(file, format);
      }
      // mail/USER/FOLDER.mbox: each user's mail folders.
      std::vector<std::string> mail;
      // Mail lies one level deeper than schedules and boards. Only real subfolders are entered,
      // not symbolic links to folders, and mbox files directly in the mail folder are not taken.
      if (fs::is_directory(folder + kMailFolder, ec))
        for (const auto& user : fs::directory_iterator(folder + kMailFolder, ec))
          if (user.is_directory() && !user.is_symlink())
            for (const auto& e : fs::directory_iterator(user.path(), ec))
              if (e.is_regular_file() && e.path().extension() == ".mbox") mail.push_back(e.path().string());
      std::sort(mail.begin(), mail.end());
      for (const std::string& file : mail) {
        add_job(file, Format::kMbox);
        // The owner comes from the USER folder in the path, so --owner does not redirect exported
        // mail. The conversion can throw a Refusal, and this lies outside the try block around the
        // reading, so it is caught here.
        try {
          mail_of(*jobs.back(), mail_owner_of(file), true);
        } catch (const Refusal& refusal) {
          print_error(spec, std::string(refusal.what()) + "; nothing was imported");
          return 1;
        }
      }
      if (jobs.size() == before) {
        print_error(spec, path + " is a folder without exported files (addresses.vcf, schedules/, boards/, mail/)");
        return 1;
      }
      continue;
    }
    // The extension comes with its dot, so ".vcf" is looked up as "vcf". An empty extension is
    // passed on as an empty name, since substr(1) would throw on it.
    std::string ext = fs::path(path).extension().string();
    Format format = forced != Format::kNone ? forced : format_named(ext.empty() ? "" : ext.substr(1));
    if (format == Format::kNone) return misuse("cannot tell the format of " + path + ": name it with --format");
    add_job(path, format);
    // --board takes precedence over --owner for mbox files: with both, the posts go to the board
    // and the owner applies to the calendars alone.
    if (format == Format::kMbox && options.has_owner && !options.has_board) {
      try {
        mail_of(*jobs.back(), options.owner, false);
      } catch (const Refusal& refusal) {
        print_error(spec, std::string(refusal.what()) + "; nothing was imported");
        return 1;
      }
    }
  }

  // Has to come before dbOpen, which is given no folder of its own and so depends on this setting.
  platform::set_library_folder(site.dir());
  LibrarySession session;
  if (dbOpen("", "ziriz-admin") != 1) {
    print_error(spec, "the library cannot open the site in " + site.dir());
    return 1;
  }
  // Everything read and checked before the first row is added.
  try {
    // Opened once for all jobs because check_against_site looks up facilities in it, and closed
    // when the last job has passed.
    if (dbRoomListOpen() != 1) throw Refusal("the facility list cannot be read");
    for (auto& job : jobs) {
      read_job(*job, options);
      check_against_site(*job);
    }
    dbRoomListClose();
  } catch (const Refusal& refusal) {
    print_error(spec, std::string(refusal.what()) + "; nothing was imported");
    return 1;
  } catch (const std::exception& error) {
    // Catches failures other than a Refusal, such as running out of memory, so they too end with a
    // message and no row stored.
    print_error(spec, std::string(error.what()) + "; nothing was imported");
    return 1;
  }

  bool any_calendar = std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->format == Format::kCalendar; });
  if (any_calendar) std::printf("repeating events are expanded up to %s (--until)\n", options.until.c_str());

  // What each file adds, counted before anything is stored: a dry run
  // prints it as it is, an import once the file's rows are in.
  for (auto& job : jobs) {
    FileReport& report = job->report;
    // Leaves out kinds with no rows, so an address file's summary does not list zero schedules or
    // posts.
    auto count = [&](const char* what, std::size_t n) {
      if (n > 0) report.added[what] = static_cast<long>(n);
    };
    count("schedules", job->calendar.schedules.size());
    count("tasks", job->calendar.tasks.size());
    count("diary entries", job->calendar.diary.size());
    count("address entries", job->entries.size());
    count("posts", job->posts.size());
    count("mail messages", job->messages.size());
  }
  // Stops after all checks but before any unit. Reservations lost to a taken facility and mail
  // folders to be made are found out only while storing, so a dry run does not tell them.
  if (options.dry_run) {
    for (const auto& job : jobs) std::fputs(summary(job->report).c_str(), stdout);
    std::printf("dry run: nothing was added to %s\n", site.dir().c_str());
    return 0;
  }

  // These lists point into the jobs' own vectors. From here on those vectors must not grow, shrink
  // or be reordered, or the pointers and the keys of report_of go stale.
  std::vector<Imported<DB_ADDRESS>*> entries;
  std::vector<ImportedSchedule*> schedules;
  std::vector<Imported<DB_TASK>*> tasks;
  // Sorting mixes the schedules of several files, so this map leads from a schedule back to the
  // report of its file.
  std::map<const ImportedSchedule*, FileReport*> report_of;
  for (auto& job : jobs) {
    for (auto& a : job->entries) entries.push_back(&a);
    for (auto& s : job->calendar.schedules) schedules.push_back(&s), report_of[&s] = &job->report;
    for (auto& t : job->calendar.tasks) tasks.push_back(&t);
  }
  // Each kind is ordered across all files together, not file by file.
  in_source_order(entries);
  in_source_order(schedules);
  in_source_order(tasks);

  // Each database's share is added in one unit of its own, committed after
  // its last row: the address entries, schedules and tasks of every file
  // together (the SharedDatabase), then each owner's diary entries, then
  // each board's posts. A failure part-way takes back the whole unit; what
  // earlier units added stays and is told.
  long added_entries = 0, added_schedules = 0, added_tasks = 0, added_diary = 0, added_posts = 0, added_messages = 0;
  std::vector<std::string> warnings;  // printed once their unit is committed
  // The counters rise only after a commit, so this text names rows that are really stored and not
  // those of the unit that failed. Yielding 1 lets callers write return stopped(...), which inside
  // a try block also destroys the uncommitted unit.
  auto stopped = [&](const std::string& what) {
    std::string done = added_entries + added_schedules + added_tasks + added_diary + added_posts + added_messages == 0
                           ? std::string("nothing was imported")
                           : "imported before it: " + std::to_string(added_entries) + " address entries, " +
                                 std::to_string(added_schedules) + " schedules, " + std::to_string(added_tasks) +
                                 " tasks, " + std::to_string(added_diary) + " diary entries, " +
                                 std::to_string(added_posts) + " posts, " + std::to_string(added_messages) +
                                 " mail messages; nothing else";
    print_error(spec, what + "; " + done);
    return 1;
  };
  if (!entries.empty() || !schedules.empty() || !tasks.empty()) {
    // The listings stay open until the unit ends: they keep the process's
    // connection to the SharedDatabase, which the unit is on.
    if (dbAddressOpen(nullptr, 0, nullptr, 0, 0) != 1) return stopped("the address book cannot be opened");
    if (dbSchaduleOpen(nullptr, nullptr) != 1) return stopped("the schedules cannot be opened");
    if (dbTaskOpen(nullptr, nullptr, 0) != 1) return stopped("the tasks cannot be opened");
    try {
      // Spans the appends of all three kinds. Leaving the block before commit, by a return or an
      // exception, takes all of them back, so a refused task also undoes the address entries.
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::shared()));
      for (auto* a : entries) {
        if (dbAddressAppend(&a->record) != 1)
          return stopped("the library refused the address entry \"" + to_utf8(a->record.title) + "\"");
      }
      // One record on the heap is reused; fill writes each schedule into it just before its
      // append, and the messages below read the same record.
      auto record = std::make_unique<DB_SCHEDULE>();
      for (auto* s : schedules) {
        int32_t reservation = 0;
        s->fill(*record);
        if (dbSchaduleAppend(record.get(), &reservation) == 0)
          return stopped("the library refused the schedule \"" + to_utf8(record->subject) + "\"");
        // A negative value means the schedule was stored but its facility was taken. That is a
        // warning and no failure, so the unit goes on.
        if (reservation < 0) {
          // The year counts from 1900 and the month from 0, so 124, 0, 5 with 9 and 30 prints as
          // 2024-01-05 09:30.
          const DB_TM& at = record->start;
          char when[40];
          std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday,
                        at.tm_hour, at.tm_min);
          warnings.push_back("\"" + to_utf8(record->subject) + "\" is imported without its reservation: " +
                             to_utf8(record->facility) + " is taken on " + when);
          report_of[s]->drop("reservations (the facility was taken)");
        }
      }
      for (auto* t : tasks) {
        if (dbTaskAppend(&t->record) != 1)
          return stopped("the library refused the task \"" + to_utf8(t->record.title) + "\"");
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped(std::string("the address entries, schedules and tasks could not be stored: ") + error.description());
    }
    // Set after the commit and not while appending, because stopped relies on these numbers to
    // tell what stays in the site.
    added_entries = static_cast<long>(entries.size());
    added_schedules = static_cast<long>(schedules.size());
    added_tasks = static_cast<long>(tasks.size());
    // The unit ended with the try block above, so the listings that kept its connection may be
    // closed now.
    dbAddressClose();
    dbSchaduleClose();
    dbTaskClose();
    for (const std::string& warning : warnings) std::fprintf(stderr, "ziriz-admin import: %s\n", warning.c_str());
  }
  // The diary entries, one unit per owner's PersonalDatabase.
  std::map<std::string, std::vector<Imported<DB_DIARY>*>> diaries;
  // Calendars of the same owner are merged here, so each diary is opened once and its entries are
  // sorted and stored together.
  for (auto& job : jobs)
    for (auto& d : job->calendar.diary) diaries[job->calendar.owner].push_back(&d);
  for (auto& [owner, list] : diaries) {
    in_source_order(list);
    if (dbDiaryOpen(owner.c_str(), nullptr) != 1) return stopped("the diary of " + to_utf8(owner) + " cannot be opened");
    try {
      // A unit covers one owner. If the second owner's entries fail, the first owner's diary stays
      // imported and is counted in the message.
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::personal(owner)));
      for (auto* d : list) {
        if (dbDiaryAppend(&d->record) != 1)
          return stopped("the library refused the diary entry \"" + to_utf8(d->record.title) + "\" of " + to_utf8(owner));
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped("the diary entries of " + to_utf8(owner) + " could not be stored: " + error.description());
    }
    added_diary += static_cast<long>(list.size());
    dbDiaryClose();
  }
  // Printed only now because a calendar's rows are spread over the shared unit and a diary unit.
  // The mbox files follow after their own units.
  for (const auto& job : jobs)
    if (job->format != Format::kMbox) std::fputs(summary(job->report).c_str(), stdout);

  // Each board file gets a unit of its own, so two files for one board are stored one after the
  // other, and source order holds only within each file.
  for (auto& job : jobs) {
    if (job->format != Format::kMbox || !job->mail_owner.empty()) continue;
    std::vector<Imported<DB_BOARD>*> posts;
    for (auto& p : job->posts) posts.push_back(&p);
    in_source_order(posts);
    if (dbBoardOpen(job->board.c_str(), 0) != 1)
      return stopped("the board " + to_utf8(job->board) + " cannot be opened: " + to_utf8(dbGetErrorMsg()));
    try {
      // The posts lie in the personal database of the owner that board_owner gives for the board,
      // not in the shared one.
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::personal(board_owner(job->board))));
      for (auto* p : posts) {
        if (dbBoardAppend(&p->record) != 1)
          return stopped("the library refused the post \"" + to_utf8(p->record.title) + "\": " + to_utf8(dbGetErrorMsg()));
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped("the posts of board " + to_utf8(job->board) + " could not be stored: " + error.description());
    }
    added_posts += static_cast<long>(posts.size());
    dbBoardClose();
    std::fputs(summary(job->report).c_str(), stdout);
  }
  // Each user's mail in one unit: the folders that are missing, then the
  // messages of all the user's files in the exporting site's order.
  std::map<std::string, std::vector<Job*>> mail;
  // Groups the files by user, as one unit covers all of a user's folders.
  for (auto& job : jobs)
    if (job->format == Format::kMbox && !job->mail_owner.empty()) mail[job->mail_owner].push_back(job.get());
  for (const auto& [owner, owner_jobs] : mail) {
    std::string who = to_utf8(owner);
    std::vector<Imported<DB_MAIL>*> messages;
    for (Job* job : owner_jobs)
      for (auto& m : job->messages) messages.push_back(&m);
    in_source_order(messages);
    // Both stay open until the unit ends (the connection the unit is on).
    if (dbMailFolderOpen(owner.c_str()) != 1) return stopped("the mail folders of " + who + " cannot be opened");
    std::set<std::string> folders;
    // Collects the folders the user already has, in the library's encoding, so that they compare
    // directly with job->mail_folder. The loop ends at the first answer other than 1.
    for (char name[256]; dbMailFolderGet(name) == 1;) folders.insert(name);
    if (dbMailOpen(owner.c_str(), nullptr, nullptr, nullptr) != 1) return stopped("the mail of " + who + " cannot be opened");
    try {
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::personal(owner)));
      for (Job* job : owner_jobs) {
        // Nothing is made for a folder that exists or for messages of no folder. Inserting each
        // new name below keeps a second file for the same folder from appending it again.
        if (folders.count(job->mail_folder) != 0 || job->mail_folder.empty()) continue;
        if (dbMailFolderAppend(job->mail_folder.c_str()) != 1)
          return stopped("the library refused the mail folder " + to_utf8(job->mail_folder) + " of " + who);
        folders.insert(job->mail_folder);
        // Recorded before the commit, but the report is printed only after it, so a rolled back
        // folder is not announced.
        job->report.add("mail folders");
      }
      // A message of our own export gets its read-out date and keyword
      // counts back, which an append sets anew.
      for (auto* m : messages) {
        // Here the append signals success by a value above 0, not by exactly 1. The update must
        // follow the append of the same record, and it is skipped for messages without a source
        // id.
        if (dbMailAppend(&m->record) <= 0 || (m->source_id > 0 && dbMailUpdate(&m->record) != 1))
          return stopped("the library refused the message \"" + to_utf8(m->record.title) + "\" of " + who);
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped("the mail of " + who + " could not be stored: " + error.description());
    }
    // As with the shared listings, both are closed only after the unit's block has ended.
    dbMailClose();
    dbMailFolderClose();
    added_messages += static_cast<long>(messages.size());
    for (Job* job : owner_jobs) std::fputs(summary(job->report).c_str(), stdout);
  }
  // Gives "1 post" but "0 posts" and "2 posts". The closing line names all six kinds, including
  // those with nothing added.
  auto plural = [](long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  std::printf("imported %s, %s, %s, %s, %s and %s into %s\n", plural(added_entries, "address entry", "address entries").c_str(),
              plural(added_schedules, "schedule", "schedules").c_str(), plural(added_tasks, "task", "tasks").c_str(),
              plural(added_diary, "diary entry", "diary entries").c_str(), plural(added_posts, "post", "posts").c_str(),
              plural(added_messages, "mail message", "mail messages").c_str(), site.dir().c_str());
  return 0;
}

}  // namespace

// Stands last because it needs run_import, while import_spec and usage above already read it by
// name when they are called.
const CommandInfo kImportCommand = {
    "import", "DIR FILE...",
    "add the schedules, tasks and diary entries of iCalendar files, the address entries of vCard files and the posts "
    "of mbox files (or of an export folder) to the site in DIR through the library, each checked first, and tell per "
    "file what was added, converted and not kept",
    run_import};

}  // namespace ziriz::admin
