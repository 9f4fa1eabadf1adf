// ziriz-admin import DIR FILE...: adds schedules (iCalendar), address entries
// (vCard) and board posts (mbox) to a site through the library's families.
// Every file is read and checked whole before the first row is added; the
// rows then go in one unit per database (see run_import), so that a failure
// part-way leaves no half of a database's share.
#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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

enum class Format { kNone, kCalendar, kVCard, kMbox };

Format format_named(const std::string& name) {
  if (name == "ics" || name == "ical" || name == "icalendar") return Format::kCalendar;
  if (name == "vcf" || name == "vcard") return Format::kVCard;
  if (name == "mbox") return Format::kMbox;
  return Format::kNone;
}

// One file to import and what it holds, once read.
struct Job {
  std::string path;
  Format format = Format::kNone;
  std::string board;  // mbox: the board (Shift-JIS)
  CalendarFile calendar;
  std::vector<Imported<DB_ADDRESS>> entries;
  std::vector<Imported<DB_BOARD>> posts;
};

struct Options {
  std::string format;
  std::string owner;   // UTF-8
  bool has_owner = false;
  std::string board;   // UTF-8
  bool has_board = false;
};

constexpr int kHelp = 0x100, kFormat = 0x101, kOwner = 0x102, kBoard = 0x103;

CommandSpec import_spec() {
  return CommandSpec{kImportCommand.name, kImportCommand.operands, kImportCommand.summary, {}, 2, SIZE_MAX};
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: ziriz-admin import [OPTION]... DIR FILE...\n%s\n\n"
               "FILE is an .ics (iCalendar), .vcf (vCard) or .mbox file, or a folder that ziriz-admin export made\n"
               "(its addresses.vcf, schedules/*.ics and boards/*.mbox). Nothing is added when any file is refused.\n\n"
               "  %-20s %s\n  %-20s %s\n  %-20s %s\n  %-20s %s\n",
               kImportCommand.summary, "--format=FORMAT", "read every FILE as ics, vcf or mbox, whatever its name",
               "--owner=NAME", "the owner of the schedules (\"\": nobody); default: the calendar's X-ZIRIZ-OWNER",
               "--board=NAME", "the board that gets the posts; default: the mbox file's name without .mbox",
               "-h, --help", "print this help and exit");
}

int misuse(const std::string& message) {
  print_error(import_spec(), message);
  usage(stderr);
  return 2;
}

std::string read_whole(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) throw Refusal(path + ": cannot be read");
  if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);  // a byte order mark some programs write
  return *text;
}

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

// Reads `job.path` in its format.
void read_job(Job& job, const Options& options) {
  std::string text = read_whole(job.path);
  switch (job.format) {
    case Format::kCalendar: {
      job.calendar = read_calendar(text, job.path);
      if (options.has_owner) {
        job.calendar.has_owner = true;
        job.calendar.owner = to_sjis(options.owner, "--owner");
      }
      if (!job.calendar.has_owner)
        throw Refusal(job.path + ": the calendar names no owner (X-ZIRIZ-OWNER); name one with --owner");
      for (auto& s : job.calendar.schedules) {
        put_field(s.record.owner, sizeof s.record.owner, job.calendar.owner, job.path, "the owner");
      }
      break;
    }
    case Format::kVCard:
      job.entries = read_vcards(text, job.path);
      break;
    case Format::kMbox: {
      std::string board = options.has_board ? options.board : name_of_stem(stem_of(job.path));
      job.board = to_sjis(board, job.path + ", the board's name");
      job.posts = read_mbox(text, job.path);
      break;
    }
    case Format::kNone:
      break;
  }
}

// The library's rules that an append would not tell before rows are added.
void check_against_site(const Job& job) {
  if (job.format == Format::kCalendar) {
    const std::string& owner = job.calendar.owner;
    if (!owner.empty() && owner_exists(owner) == 0)
      throw Refusal(job.path + ": the owner " + to_utf8(owner) + " is no user of the site");
    for (const auto& s : job.calendar.schedules) {
      if (*s.record.facility != '\0' && dbRoomListFind(s.record.facility, nullptr) != 1)
        throw Refusal(job.path + ": \"" + to_utf8(s.record.subject) + "\" reserves the facility " +
                      to_utf8(s.record.facility) + ", which the site does not have");
    }
  } else if (job.format == Format::kVCard) {
    for (const auto& a : job.entries) {
      std::string owner = a.record.owner;
      if (!owner.empty() && owner != "_Common_" && owner_exists(owner) == 0)
        throw Refusal(job.path + ": \"" + to_utf8(a.record.title) + "\" belongs to " + to_utf8(owner) +
                      ", who is no user of the site");
    }
  } else if (job.format == Format::kMbox) {
    DB_BOARDINFO info{};
    if (dbBoardInfoGet(job.board.c_str(), &info) != 1)
      throw Refusal(job.path + ": there is no board " + to_utf8(job.board) + " (name one with --board)");
  }
}

template <typename Record>
void in_source_order(std::vector<Imported<Record>*>& list) {
  // Ours in the exporting site's order; others after them, in file order.
  std::stable_sort(list.begin(), list.end(), [](const Imported<Record>* a, const Imported<Record>* b) {
    return (a->source_id > 0 ? a->source_id : INT32_MAX) < (b->source_id > 0 ? b->source_id : INT32_MAX);
  });
}

struct LibrarySession {
  ~LibrarySession() { dbClose(); }
};

int run_import(int argc, char** argv) {
  static const option kLongs[] = {
      {"help", no_argument, nullptr, kHelp},       {"format", required_argument, nullptr, kFormat},
      {"owner", required_argument, nullptr, kOwner}, {"board", required_argument, nullptr, kBoard},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  bool help = false;
  opterr = 0;
  optind = 0;
  for (int c; (c = getopt_long(argc, argv, ":h", kLongs, nullptr)) != -1;) {
    if (c == 'h' || c == kHelp) help = true;
    else if (c == kFormat) options.format = optarg;
    else if (c == kOwner) options.owner = optarg, options.has_owner = true;
    else if (c == kBoard) options.board = optarg, options.has_board = true;
    else if (c == ':') return misuse(std::string("option '") + argv[optind - 1] + "' needs a value");
    else return misuse("unknown option '" + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) + "'");
  }
  if (help) {
    usage(stdout);
    return 0;
  }
  std::vector<std::string> operands(argv + optind, argv + argc);
  for (const std::string& operand : operands)
    if (operand.empty() || operand == "-") return misuse("'" + operand + "' names no folder or file");
  if (operands.size() < 2) return misuse("missing operand");
  Format forced = Format::kNone;
  if (!options.format.empty() && (forced = format_named(options.format)) == Format::kNone)
    return misuse("unknown format '" + options.format + "' (ics, vcf or mbox)");
  CommandSpec spec = import_spec();

  SiteFiles site(operands[0]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  // The files: named ones, and the files of export folders.
  std::vector<std::unique_ptr<Job>> jobs;
  auto add_job = [&](const std::string& path, Format format) {
    auto job = std::make_unique<Job>();
    job->path = path;
    job->format = format;
    jobs.push_back(std::move(job));
  };
  for (std::size_t k = 1; k < operands.size(); ++k) {
    const std::string& path = operands[k];
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::string folder = path.back() == '/' ? path : path + "/";
      std::size_t before = jobs.size();
      if (fs::is_regular_file(folder + kAddressFile, ec)) add_job(folder + kAddressFile, Format::kVCard);
      for (const auto& [sub, format, ext] : {std::tuple{kScheduleFolder, Format::kCalendar, ".ics"},
                                             std::tuple{kBoardFolder, Format::kMbox, ".mbox"}}) {
        std::vector<std::string> files;
        if (fs::is_directory(folder + sub, ec))
          for (const auto& e : fs::directory_iterator(folder + sub, ec))
            if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) add_job(file, format);
      }
      if (jobs.size() == before) {
        print_error(spec, path + " is a folder without exported files (addresses.vcf, schedules/, boards/)");
        return 1;
      }
      continue;
    }
    std::string ext = fs::path(path).extension().string();
    Format format = forced != Format::kNone ? forced : format_named(ext.empty() ? "" : ext.substr(1));
    if (format == Format::kNone) return misuse("cannot tell the format of " + path + ": name it with --format");
    add_job(path, format);
  }

  platform::set_library_folder(site.dir());
  LibrarySession session;
  if (dbOpen("", "ziriz-admin") != 1) {
    print_error(spec, "the library cannot open the site in " + site.dir());
    return 1;
  }
  // Everything read and checked before the first row is added.
  try {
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
    print_error(spec, std::string(error.what()) + "; nothing was imported");
    return 1;
  }

  std::vector<Imported<DB_ADDRESS>*> entries;
  std::vector<Imported<DB_SCHEDULE>*> schedules;
  for (auto& job : jobs) {
    for (auto& a : job->entries) entries.push_back(&a);
    for (auto& s : job->calendar.schedules) schedules.push_back(&s);
  }
  in_source_order(entries);
  in_source_order(schedules);

  // Each database's share is added in one unit of its own, committed after
  // its last row: the address entries and schedules of every file together
  // (the SharedDatabase), then each board's posts. A failure part-way takes
  // back the whole unit; what earlier units added stays and is told.
  int added_entries = 0, added_schedules = 0, added_posts = 0;
  std::vector<std::string> warnings;  // printed once their unit is committed
  auto stopped = [&](const std::string& what) {
    std::string done = added_entries + added_schedules + added_posts == 0
                           ? std::string("nothing was imported")
                           : "imported before it: " + std::to_string(added_entries) + " address entries, " +
                                 std::to_string(added_schedules) + " schedules, " + std::to_string(added_posts) +
                                 " posts; nothing else";
    print_error(spec, what + "; " + done);
    return 1;
  };
  if (!entries.empty() || !schedules.empty()) {
    // Both listings stay open until the unit ends: they keep the
    // process's connection to the SharedDatabase, which the unit is on.
    if (dbAddressOpen(nullptr, 0, nullptr, 0, 0) != 1) return stopped("the address book cannot be opened");
    if (dbSchaduleOpen(nullptr, nullptr) != 1) return stopped("the schedules cannot be opened");
    try {
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::shared()));
      for (auto* a : entries) {
        if (dbAddressAppend(&a->record) != 1)
          return stopped("the library refused the address entry \"" + to_utf8(a->record.title) + "\"");
      }
      for (auto* s : schedules) {
        int32_t reservation = 0;
        if (dbSchaduleAppend(&s->record, &reservation) == 0)
          return stopped("the library refused the schedule \"" + to_utf8(s->record.subject) + "\"");
        if (reservation < 0)
          warnings.push_back("\"" + to_utf8(s->record.subject) + "\" is imported without its reservation: " +
                             to_utf8(s->record.facility) + " is taken at that time");
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped(std::string("the address entries and schedules could not be stored: ") + error.description());
    }
    added_entries = static_cast<int>(entries.size());
    added_schedules = static_cast<int>(schedules.size());
    dbAddressClose();
    dbSchaduleClose();
    for (const std::string& warning : warnings) std::fprintf(stderr, "ziriz-admin import: %s\n", warning.c_str());
  }
  for (auto& job : jobs) {
    if (job->format != Format::kMbox) continue;
    std::vector<Imported<DB_BOARD>*> posts;
    for (auto& p : job->posts) posts.push_back(&p);
    in_source_order(posts);
    if (dbBoardOpen(job->board.c_str(), 0) != 1)
      return stopped("the board " + to_utf8(job->board) + " cannot be opened: " + to_utf8(dbGetErrorMsg()));
    try {
      store::Connection::Unit unit(store_engine().connect(store::DatabaseName::personal(board_owner(job->board))));
      for (auto* p : posts) {
        if (dbBoardAppend(&p->record) != 1)
          return stopped("the library refused the post \"" + to_utf8(p->record.title) + "\": " + to_utf8(dbGetErrorMsg()));
      }
      unit.commit();
    } catch (const store::StoreError& error) {
      return stopped("the posts of board " + to_utf8(job->board) + " could not be stored: " + error.description());
    }
    added_posts += static_cast<int>(posts.size());
    dbBoardClose();
  }
  std::printf("imported %d address entr%s, %d schedule%s and %d post%s into %s\n", added_entries,
              added_entries == 1 ? "y" : "ies", added_schedules, added_schedules == 1 ? "" : "s", added_posts,
              added_posts == 1 ? "" : "s", site.dir().c_str());
  return 0;
}

}  // namespace

const CommandInfo kImportCommand = {
    "import", "DIR FILE...",
    "add the schedules, address entries and posts of iCalendar, vCard and mbox files (or of an export folder) to the "
    "site in DIR through the library, each checked first",
    run_import};

}  // namespace ziriz::admin
