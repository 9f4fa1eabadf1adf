// ziriz-admin export DIR OUT: the schedules, the address book and the boards'
// posts of a site as iCalendar, vCard and mbox files.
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

bool write_file(const CommandSpec& spec, const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    print_error(spec, "cannot write " + path);
    return false;
  }
  return true;
}

// Closes the library's families and data location when the export ends.
struct LibrarySession {
  ~LibrarySession() { dbClose(); }
};

int run_export(int argc, char** argv) {
  CommandSpec spec{kExportCommand.name, kExportCommand.operands, kExportCommand.summary, {}, 2, 2};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  std::string out = line.operands[1];
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!site.has_shared_database()) {
    print_error(spec, site.dir() + " holds no site: there is no data/ziriz.d");
    return 1;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(out, ec)) && !(fs::is_directory(out, ec) && fs::is_empty(out, ec))) {
    print_error(spec, out + " exists and is not an empty folder: an export goes into a new folder");
    return 1;
  }
  fs::create_directories(out + "/" + kScheduleFolder, ec);
  if (!ec) fs::create_directories(out + "/" + kBoardFolder, ec);
  if (ec) {
    print_error(spec, "cannot make " + out + ": " + ec.message());
    return 1;
  }

  platform::set_library_folder(site.dir());
  LibrarySession session;
  if (dbOpen("", "ziriz-admin") != 1) {
    print_error(spec, "the library cannot open the site in " + site.dir());
    return 1;
  }

  // Schedules, one calendar per owner, each in ID order.
  std::map<std::string, std::vector<DB_SCHEDULE>> calendars;
  if (dbSchaduleOpen(nullptr, nullptr) != 1) {
    print_error(spec, "the schedules cannot be listed");
    return 1;
  }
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
    if (!write_file(spec, out + "/" + kScheduleFolder + "/" + stem + ".ics", write_calendar(owner, list, stamp))) return 1;
  }

  // The address book in ID order.
  std::vector<DB_ADDRESS> entries;
  if (dbAddressOpen(nullptr, 0, nullptr, 0, 0) != 1) {
    print_error(spec, "the address book cannot be listed");
    return 1;
  }
  for (auto a = std::make_unique<DB_ADDRESS>(); std::memset(a.get(), 0, sizeof *a), dbAddressGet(a.get(), 1) == 1;)
    entries.push_back(*a);
  dbAddressClose();
  std::sort(entries.begin(), entries.end(), [](const DB_ADDRESS& a, const DB_ADDRESS& b) { return a.id < b.id; });
  if (!write_file(spec, out + "/" + kAddressFile, write_vcards(entries))) return 1;

  // Every board's posts.
  std::vector<std::string> boards;
  if (dbBoardGroupOpen() != 1) {
    print_error(spec, "the boards cannot be listed");
    return 1;
  }
  for (char name[256]; dbBoardGroupGet(name, nullptr) == 1;) boards.emplace_back(name);
  dbBoardGroupClose();
  int posts = 0;
  for (const std::string& board : boards) {
    std::vector<DB_BOARD> list;
    if (dbBoardOpen(board.c_str(), 0) != 1) {
      print_error(spec, "the posts of board " + to_utf8(board) + " cannot be listed: " + to_utf8(dbGetErrorMsg()));
      return 1;
    }
    for (auto p = std::make_unique<DB_BOARD>(); std::memset(p.get(), 0, sizeof *p), dbBoardGet(p.get(), 1) == 1;)
      list.push_back(*p);
    dbBoardClose();
    posts += static_cast<int>(list.size());
    if (!write_file(spec, out + "/" + kBoardFolder + "/" + file_stem(to_utf8(board)) + ".mbox", write_mbox(list))) return 1;
  }
  std::printf("exported %d schedule%s in %zu calendar%s, %zu address entr%s and %d post%s of %zu board%s into %s\n",
              schedules, schedules == 1 ? "" : "s", calendars.size(), calendars.size() == 1 ? "" : "s", entries.size(),
              entries.size() == 1 ? "y" : "ies", posts, posts == 1 ? "" : "s", boards.size(), boards.size() == 1 ? "" : "s",
              out.c_str());
  return 0;
}

}  // namespace

const CommandInfo kExportCommand = {
    "export", "DIR OUT",
    "write the schedules (OUT/schedules/OWNER.ics, iCalendar), the address book (OUT/addresses.vcf, vCard 4.0) and "
    "every board's posts (OUT/boards/BOARD.mbox) of the site in DIR into the new folder OUT",
    run_export};

}  // namespace ziriz::admin
