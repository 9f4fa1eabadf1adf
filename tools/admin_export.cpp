// ziriz-admin export DIR OUT: the schedules, the address book and the boards'
// posts of a site as iCalendar, vCard and mbox files, written beside OUT and
// renamed into it once complete.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "admin_commands.h"
#include "command_line.h"
#include "exchange/formats.h"
#include "exchange/site_exchange.h"
#include "platform/library_path.h"
#include "site_copy.h"
#include "site_files.h"
#include "ziriz.h"

namespace ziriz::admin {
namespace {

namespace fs = std::filesystem;
using namespace exchange;

// The DTSTAMP of the events: SOURCE_DATE_EPOCH when set (reproducible
// exports), else now.
std::time_t export_stamp() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') return static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  return std::time(nullptr);
}

// "" when `path` now holds `text`, else what failed.
std::string write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out ? std::string() : "cannot write " + path;
}

// Closes the library's families and data location when the export ends.
struct LibrarySession {
  ~LibrarySession() { dbClose(); }
};

// Writes the export of `site` into the new folder `out`: "" when done, else
// what failed.
std::string export_site(const SiteFiles& site, const std::string& out, std::string& summary) {
  std::error_code ec;
  fs::create_directories(out + "/" + kScheduleFolder, ec);
  if (!ec) fs::create_directories(out + "/" + kBoardFolder, ec);
  if (ec) return "cannot make " + out + ": " + ec.message();

  platform::set_library_folder(site.dir());
  LibrarySession session;
  if (dbOpen("", "ziriz-admin") != 1) return "the library cannot open the site in " + site.dir();

  // Schedules, one calendar per owner, each in ID order.
  std::map<std::string, std::vector<DB_SCHEDULE>> calendars;
  if (dbSchaduleOpen(nullptr, nullptr) != 1) return "the schedules cannot be listed";
  int schedules = 0;
  for (auto s = std::make_unique<DB_SCHEDULE>();; ++schedules) {
    std::memset(s.get(), 0, sizeof *s);  // Get leaves the facility of an unreserved schedule as it finds it
    if (dbSchaduleGet(s.get(), 1) != 1) break;
    calendars[s->owner].push_back(*s);
  }
  dbSchaduleClose();
  std::time_t stamp = export_stamp();
  for (auto& [owner, list] : calendars) {
    std::sort(list.begin(), list.end(), [](const DB_SCHEDULE& a, const DB_SCHEDULE& b) { return a.id < b.id; });
    std::string stem = owner.empty() ? kNobodyStem : file_stem(to_utf8(owner));
    std::string file = out + "/" + kScheduleFolder + "/" + stem + ".ics";
    if (std::string e = write_file(file, write_calendar(owner, list, stamp)); !e.empty()) return e;
  }

  // The address book in ID order.
  std::vector<DB_ADDRESS> entries;
  if (dbAddressOpen(nullptr, 0, nullptr, 0, 0) != 1) return "the address book cannot be listed";
  for (auto a = std::make_unique<DB_ADDRESS>(); std::memset(a.get(), 0, sizeof *a), dbAddressGet(a.get(), 1) == 1;)
    entries.push_back(*a);
  dbAddressClose();
  std::sort(entries.begin(), entries.end(), [](const DB_ADDRESS& a, const DB_ADDRESS& b) { return a.id < b.id; });
  if (std::string e = write_file(out + "/" + kAddressFile, write_vcards(entries)); !e.empty()) return e;

  // Every board's posts.
  std::vector<std::string> boards;
  if (dbBoardGroupOpen() != 1) return "the boards cannot be listed";
  for (char name[256]; dbBoardGroupGet(name, nullptr) == 1;) boards.emplace_back(name);
  dbBoardGroupClose();
  int posts = 0;
  for (const std::string& board : boards) {
    std::vector<DB_BOARD> list;
    if (dbBoardOpen(board.c_str(), 0) != 1)
      return "the posts of board " + to_utf8(board) + " cannot be listed: " + to_utf8(dbGetErrorMsg());
    for (auto p = std::make_unique<DB_BOARD>(); std::memset(p.get(), 0, sizeof *p), dbBoardGet(p.get(), 1) == 1;)
      list.push_back(*p);
    dbBoardClose();
    posts += static_cast<int>(list.size());
    std::string file = out + "/" + kBoardFolder + "/" + file_stem(to_utf8(board)) + ".mbox";
    if (std::string e = write_file(file, write_mbox(list)); !e.empty()) return e;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%d schedule%s in %zu calendar%s, %zu address entr%s and %d post%s of %zu board%s",
                schedules, schedules == 1 ? "" : "s", calendars.size(), calendars.size() == 1 ? "" : "s", entries.size(),
                entries.size() == 1 ? "y" : "ies", posts, posts == 1 ? "" : "s", boards.size(), boards.size() == 1 ? "" : "s");
  summary = text;
  return {};
}

int run_export(int argc, char** argv) {
  CommandSpec spec{kExportCommand.name, kExportCommand.operands, kExportCommand.summary, {}, 2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  std::string out = line.operands[1];
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(out, ec)) && !(fs::is_directory(out, ec) && fs::is_empty(out, ec))) {
    print_error(spec, out + " exists and is not an empty folder: an export goes into a new folder");
    return 1;
  }
  // Written beside OUT and renamed into it, so OUT never holds half an export.
  std::string partial = unused_name_beside(out, "partial");
  std::string summary_of_export;
  std::string problem = export_site(site, partial, summary_of_export);
  if (problem.empty()) {
    fs::rename(partial, out, ec);
    if (ec) problem = "cannot rename " + partial + " to " + out + ": " + ec.message();
  }
  if (!problem.empty()) {
    print_error(spec, problem + "; no export was made" + remove_partial(partial));
    return 1;
  }
  std::printf("exported %s into %s\n", summary_of_export.c_str(), out.c_str());
  return 0;
}

}  // namespace

const CommandInfo kExportCommand = {
    "export", "DIR OUT",
    "write the schedules (OUT/schedules/OWNER.ics, iCalendar), the address book (OUT/addresses.vcf, vCard 4.0) and "
    "every board's posts (OUT/boards/BOARD.mbox) of the site in DIR into the new folder OUT",
    run_export};

}  // namespace ziriz::admin
