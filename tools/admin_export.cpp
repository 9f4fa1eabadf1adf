// ziriz-admin export DIR OUT: the schedules, the address book, the boards'
// posts and the users' mail of a site as iCalendar, vCard and mbox files,
// written beside OUT and renamed into it once complete.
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
#include "frame/data_location.h"
#include "frame/store_engine.h"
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

  // Schedules, tasks and diary entries, one calendar per owner, each in ID order.
  struct Calendar {
    std::vector<DB_SCHEDULE> schedules;
    std::vector<DB_TASK> tasks;
    std::vector<DB_DIARY> diary;
  };
  std::map<std::string, Calendar> calendars;
  if (dbSchaduleOpen(nullptr, nullptr) != 1) return "the schedules cannot be listed";
  int schedules = 0;
  for (auto s = std::make_unique<DB_SCHEDULE>();; ++schedules) {
    std::memset(s.get(), 0, sizeof *s);  // Get leaves the facility of an unreserved schedule as it finds it
    if (dbSchaduleGet(s.get(), 1) != 1) break;
    calendars[s->owner].schedules.push_back(*s);
  }
  dbSchaduleClose();
  int tasks = 0;
  if (dbTaskOpen(nullptr, nullptr, 0) != 1) return "the tasks cannot be listed";
  for (auto t = std::make_unique<DB_TASK>(); std::memset(t.get(), 0, sizeof *t), dbTaskGet(t.get(), 1) == 1; ++tasks)
    calendars[t->owner].tasks.push_back(*t);
  dbTaskClose();
  // The diaries of the users that have a PersonalDatabase (a listing would
  // make one for the others).
  int diary_entries = 0;
  for (const OwnerFolder& folder : site.owner_folders()) {
    if (folder.area != "USER" || !store_engine().exists(store::DatabaseName::personal(folder.owner))) continue;
    if (dbDiaryOpenID(folder.owner.c_str(), 0) != 1) return "the diary of " + to_utf8(folder.owner) + " cannot be listed";
    for (auto d = std::make_unique<DB_DIARY>(); std::memset(d.get(), 0, sizeof *d), dbDiaryGet(d.get(), 1) == 1;
         ++diary_entries)
      calendars[folder.owner].diary.push_back(*d);
    dbDiaryClose();
  }
  std::time_t stamp = export_stamp();
  for (auto& [owner, calendar] : calendars) {
    auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(calendar.schedules.begin(), calendar.schedules.end(), by_id);
    std::sort(calendar.tasks.begin(), calendar.tasks.end(), by_id);
    std::sort(calendar.diary.begin(), calendar.diary.end(), by_id);
    std::string stem = owner.empty() ? kNobodyStem : file_stem(to_utf8(owner));
    std::string file = out + "/" + kScheduleFolder + "/" + stem + ".ics";
    if (std::string e = write_file(file, write_calendar(owner, calendar.schedules, calendar.tasks, calendar.diary, stamp));
        !e.empty())
      return e;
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

  // Every user's mail folders, one file each: mail/USER/FOLDER.mbox. A folder
  // of the new database's own (the five folder words) is written when it
  // holds messages; any other folder also when empty, so that it comes back.
  std::vector<std::string> users;
  if (dbUserOpen(nullptr, nullptr, nullptr) != 1) return "the users cannot be listed";
  for (auto u = std::make_unique<DB_USER>(); std::memset(u.get(), 0, sizeof *u), dbUserGet(u.get(), 1) == 1;)
    users.emplace_back(u->name);
  dbUserClose();
  static const char* const kOwnFolders[] = {"受信トレイ", "送信トレイ", "送信済みトレイ", "削除済み", "消去待ち"};
  int messages = 0, mail_folders = 0;
  for (const std::string& user : users) {
    // A user whose database was never made has no mail (and gets no database here).
    if (!is_valid_owner_name(user) || !store_engine().exists(store::DatabaseName::personal(user))) continue;
    std::error_code ec;
    std::map<std::string, std::string> mboxes;  // folder name → the file's text
    if (dbMailFolderOpen(user.c_str()) != 1) return "the mail folders of " + to_utf8(user) + " cannot be listed";
    for (char name[256]; dbMailFolderGet(name) == 1;)
      if (std::find(std::begin(kOwnFolders), std::end(kOwnFolders), std::string(name)) == std::end(kOwnFolders))
        mboxes[name];
    dbMailFolderClose();
    if (dbMailOpenID(user.c_str(), 0) != 1) return "the mail of " + to_utf8(user) + " cannot be listed";
    for (auto m = std::make_unique<DB_MAIL>(); std::memset(m.get(), 0, sizeof *m), dbMailGet(m.get(), 1) == 1; ++messages)
      mboxes[m->folder] += write_mail_folder({*m});
    dbMailClose();
    if (mboxes.empty()) continue;
    std::string dir = out + "/" + kMailFolder + "/" + file_stem(to_utf8(user));
    fs::create_directories(dir, ec);
    if (ec) return "cannot make " + dir + ": " + ec.message();
    for (const auto& [folder, text] : mboxes) {
      std::string stem = folder.empty() ? kNobodyStem : file_stem(to_utf8(folder));  // messages of no folder
      if (std::string e = write_file(dir + "/" + stem + ".mbox", text); !e.empty()) return e;
      ++mail_folders;
    }
  }
  char text[400];
  std::snprintf(text, sizeof text,
                "%d schedule%s, %d task%s and %d diary entr%s in %zu calendar%s, %zu address entr%s, %d post%s of %zu "
                "board%s and %d mail message%s in %d folder%s",
                schedules, schedules == 1 ? "" : "s", tasks, tasks == 1 ? "" : "s", diary_entries,
                diary_entries == 1 ? "y" : "ies", calendars.size(), calendars.size() == 1 ? "" : "s", entries.size(),
                entries.size() == 1 ? "y" : "ies", posts, posts == 1 ? "" : "s", boards.size(), boards.size() == 1 ? "" : "s",
                messages, messages == 1 ? "" : "s", mail_folders, mail_folders == 1 ? "" : "s");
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
    "write the schedules, tasks and diary entries (OUT/schedules/OWNER.ics, iCalendar), the address book "
    "(OUT/addresses.vcf, vCard 4.0), every board's posts (OUT/boards/BOARD.mbox) and every user's mail folders "
    "(OUT/mail/USER/FOLDER.mbox) of the site in DIR into the new folder OUT",
    run_export};

}  // namespace ziriz::admin
