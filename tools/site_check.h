// The check of a whole site: every database against the catalogue, and the
// owners' folders against the User table.
#pragma once

#include <string>
#include <vector>

#include "site_files.h"

namespace ziriz::admin {

struct SiteReport {
  int databases = 0;                // databases checked
  int owner_folders = 0;            // folders in data/USER and data/Board
  int owners = 0;                   // user and board rows
  std::vector<std::string> damage;  // a database that fails its check, one line each
  std::vector<std::string> strays;  // folders and rows that do not match, one line each
  std::vector<std::string> notes;   // worth knowing, not damage

  bool sound() const { return damage.empty() && strays.empty(); }
};

// Checks the site: the SharedDatabase, the template, every owner's
// PersonalDatabase; orphan folders (no user or board row of their name), rows
// whose name no folder can carry, duplicate and half-renamed rows. Lines are
// UTF-8 and name the file, table, folder or owner they are about.
SiteReport check_site(const SiteFiles& site);

// Checks only the databases (what a restore must be able to trust).
SiteReport check_databases(const SiteFiles& site);

// Prints the report's lines on standard output and a closing line.
void print_report(const SiteFiles& site, const SiteReport& report);

}  // namespace ziriz::admin
