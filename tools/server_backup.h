// Backup and restore of a server site: its office database through the
// server's own tools (pg_dump and pg_restore, custom format), with ziriz.conf.
#pragma once

#include <string>

#include "command_line.h"
#include "site_files.h"

namespace ziriz::admin {

// The file of a server site's backup that holds the office database.
inline constexpr const char* kOfficeDump = "office.dump";

// The lines of a site description text naming its engine (Store,
// StoreConnection), and the rest, each line ended by a newline.
void split_description(const std::string& text, std::string& engine, std::string& rest);

// True when the site's description names the server engine.
bool is_server_site(const SiteFiles& site);
// True when the folder holds a server site's backup.
bool is_server_backup(const std::string& dir);

// `backup` of a server site into the new folder `dest`: the office database
// as one consistent snapshot (pg_dump) and ziriz.conf. The exit status.
int backup_server_site(const CommandSpec& spec, const SiteFiles& site, const std::string& dest, bool progress);

// `restore` of such a backup into the site `dir`, whose ziriz.conf (or the
// backup's, when it has none) names the office database: the dump checked
// first (pg_restore --list), a database that holds an office refused unless
// `force` (then its office is kept beside, in schemas renamed *_replaced_N),
// every host's requests kept away by the office's maintenance lock while it
// runs, the whole restore one transaction. The exit status.
int restore_server_site(const CommandSpec& spec, const std::string& backup, const std::string& dir, bool force,
                        bool progress);

}  // namespace ziriz::admin
