/*
 * Checks a site and prints what it finds. check_site first has check_databases test the databases,
 * then adds links, problems of ziriz.conf and stray files, and last calls check_owners, which
 * matches the rows of the user table with the owners' folders in both directions. The findings
 * gather in one SiteReport, where damage and strays make the site unsound and notes do not. A user
 * table that cannot be read becomes a line of damage instead of ending the check.
 */
#include "site_check.h"

#include <cstdio>
#include <map>

#include "frame/data_location.h"
#include "frame/owner_data.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "store/cursor.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

// A row of the user table reduced to what the matching needs; `board` is set when the type column
// equals kBoardType, and otherwise the row counts as a user.
struct OwnerRow {
  std::string name;  // Shift-JIS
  bool board;
};

void check_database(const SiteFiles& site, store::Maintenance& maintenance, const store::DatabaseName& name,
                    SiteReport& report) {
  ++report.databases;
  for (const std::string& finding : maintenance.check(name)) report.damage.push_back(site.shown(name) + ": " + finding);
}

// Every user and board row of the SharedDatabase. Throws StoreError.
std::vector<OwnerRow> owner_rows(const SiteFiles& site) {
  std::unique_ptr<store::Engine> engine = site.engine();
  if (!engine) store::fail(store::kCannotOpen, "ziriz.conf");
  const store::TableDef& users = store::table_def(u8"ユーザー情報", store::DatabaseKind::kShared);
  int name = users.column_index(u8"ユーザー名"), type = users.column_index(u8"タイプ");
  std::vector<OwnerRow> rows;
  try {
    store::Cursor cursor(engine->connect(store::DatabaseName::shared()), store::Query{&users, nullptr, {}});
    while (!cursor.eof()) {
      const store::Value& n = cursor.value(name);
      const store::Value& t = cursor.value(type);
      // A value that holds no text reads as an empty string instead of making std::get throw.
      auto text = [](const store::Value& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string(); };
      rows.push_back(OwnerRow{text(n), text(t) == kBoardType});
      cursor.move_next();
    }
  } catch (...) {
    // The cursor lives inside the try block, so on both paths it is gone before the engine closes
    // its connections.
    engine->close_all();
    throw;
  }
  engine->close_all();
  return rows;
}

void check_owners(const SiteFiles& site, SiteReport& report) {
  std::vector<OwnerRow> rows;
  try {
    rows = owner_rows(site);
  } catch (const std::exception& error) {
    report.damage.push_back(site.shown(store::DatabaseName::shared()) + ": cannot read the users: " + error.what());
    // Without the rows every folder would look like an orphan, so the matching is left out and
    // both counts stay 0.
    return;
  }
  report.owners = static_cast<int>(rows.size());

  // Folder names match without regard to ASCII case, as the library finds them.
  std::map<std::string, const OwnerFolder*> folders;
  std::vector<OwnerFolder> found = site.owner_folders();
  report.owner_folders = static_cast<int>(found.size());
  // The map points into `found`, which must neither change nor go away while the map is used.
  for (const OwnerFolder& folder : found) folders.emplace(owner_key(folder.owner), &folder);

  std::map<std::string, int> seen;
  for (const OwnerRow& row : rows) {
    std::string owner = owner_of_row(row.name, row.board);
    std::string who = shown_owner(owner);
    if (row.name == kRenamingName) {
      report.strays.push_back("a user row is named " + std::string(kRenamingName) +
                              ": a rename did not finish; give the row its name back with the folder it names");
      // The row claims no folder, so the folder of the unfinished rename can show up below as an
      // orphan, which tells what name to give back.
      continue;
    }
    if (!is_valid_owner_name(owner)) {
      report.strays.push_back(who + ": the name cannot name a folder ('/', '\\', a control byte, '.', '..', blank or empty)");
      continue;
    }
    // Equal to 2, not above 1: three rows of one name give a single line, at the second row.
    if (++seen[owner_key(owner)] == 2) report.strays.push_back(who + ": more than one row has this name");
    auto it = folders.find(owner_key(owner));
    if (it == folders.end()) {
      report.notes.push_back(who + " has no folder yet (it is made at the first use of personal data)");
    } else {
      // Cleared instead of erased, so that a second row of the same name still finds the entry and
      // is not noted as having no folder.
      it->second = nullptr;  // claimed
    }
  }
  for (const auto& [key, folder] : folders) {
    if (folder == nullptr) continue;
    bool board = board_of_owner(folder->owner).has_value();
    report.strays.push_back("orphan folder " + site.shown(folder->path.substr(0, folder->path.size() - 1)) + ": no " +
                            (board ? "board" : "user") + " of that name");
  }
}

}  // namespace

SiteReport check_databases(const SiteFiles& site) {
  SiteReport report;
  std::unique_ptr<store::Maintenance> maintenance = site.maintenance();
  if (!maintenance) {
    report.damage.push_back("ziriz.conf names no record store engine this tool can open: " + site.engine_problem());
    return report;
  }
  check_database(site, *maintenance, store::DatabaseName::shared(), report);
  check_database(site, *maintenance, store::DatabaseName::personal_template(), report);
  for (const OwnerFolder& folder : site.owner_folders()) {
    if (!is_valid_owner_name(folder.owner)) {
      report.strays.push_back("folder " + site.shown(folder.path) + " cannot belong to any owner");
      continue;
    }
    store::DatabaseName name = store::DatabaseName::personal(folder.owner);
    // An owner's folder may stand without a database; that is passed over and not counted.
    if (maintenance->exists(name)) check_database(site, *maintenance, name, report);
  }
  return report;
}

SiteReport check_site(const SiteFiles& site) {
  SiteReport report = check_databases(site);
  for (const std::string& link : site.links())
    report.damage.push_back("symbolic link " + site.shown(link) +
                            ": the library follows no link inside a site and fails where one stands (put the file or "
                            "folder itself there)");
  for (const std::string& problem : site.description().problems) report.damage.push_back("ziriz.conf: " + problem);
  for (const std::string& file : site.stray_files()) report.notes.push_back("stray file " + site.shown(file));
  if (!platform::is_file(site.dir() + "ziriz.conf")) report.notes.push_back("ziriz.conf is missing: passwords cannot be read or stored");
  check_owners(site, report);
  return report;
}

void print_report(const SiteFiles& site, const SiteReport& report) {
  for (const auto* lines : {&report.damage, &report.strays}) {
    for (const std::string& line : *lines) std::printf("%s\n", line.c_str());
  }
  for (const std::string& line : report.notes) std::printf("note: %s\n", line.c_str());
  // One line of damage and two strays close with "3 problems"; notes are printed but not counted,
  // so a site with notes alone is "sound".
  std::size_t problems = report.damage.size() + report.strays.size();
  std::printf("%s: %d databases, %d owner folders, %d users and boards: %s\n", site.dir().c_str(), report.databases,
              report.owner_folders, report.owners,
              problems == 0 ? "sound" : (std::to_string(problems) + (problems == 1 ? " problem" : " problems")).c_str());
}

}  // namespace ziriz::admin
