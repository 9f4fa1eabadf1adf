// Where a site's data lives: the module-global CDataLocation, the module
// name, the data folder beside the library and the owners' PersonalDatabases.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace ziriz {

// The current user and the SharedDatabase path of this process.
struct CDataLocation {
  std::string user_name;        // written in every ErrorLog line; may be empty
  std::string shared_db_path;   // where the site's engine keeps it (a file of the data folder)
};

// The CDataLocation, or null while there is none.
CDataLocation* data_location();

// Creates the CDataLocation when missing (user NULL taken as empty); with one
// present, a non-empty user replaces its user name. 1 when one exists afterwards,
// 0 when the library's folder is unknown.
int ensure_data_location(const char* user);

// Destroys the CDataLocation (dbClose).
void release_data_location();

// The module name of every ErrorLog line: at most 99 bytes, cut on a character
// boundary. It survives dbClose.
const std::string& module_name();
void set_module_name(const char* module);

// The data folder, ending in '/' (library folder + "data/"; the existing folder
// of that name in any ASCII case), or empty when the library's folder is unknown.
std::string data_folder();

// The data folder as the folder below which the library follows no symbolic
// link (see platform::SiteFolder); not open when the data folder is unknown.
// The site folder and the data folder themselves may be links.
platform::SiteFolder data_site();
// The library folder the same way (ziriz.conf, Log/, the maintenance files).
platform::SiteFolder library_site();

// When the last operation of `site` met a symbolic link where a file or
// folder of the site belongs, writes an ErrorLog line that says where and
// answers true.
bool log_link_found(const platform::SiteFolder& site, const char* log_name, const char* context);

// The SharedDatabase path (where the site's engine keeps it): the
// CDataLocation's, or without one the same path computed from the library's
// folder; empty when that is unknown.
std::string shared_db_path();

// The board name of an owner name "\Board\<board>" (prefix in any ASCII
// case), or nothing for a user's owner name.
std::optional<std::string_view> board_of_owner(std::string_view owner);

// True when `owner` names a user ("taro") or a board ("\Board\news", prefix
// in any ASCII case) whose folder stays inside the data folder: not empty, no
// '/', no NUL, no "." or ".." name, no backslash but the one board prefix.
bool is_valid_owner_name(std::string_view owner);

// The folder of an owner's PersonalDatabase and user.ini, ending in '/'
// (data/USER/<user>/ or data/Board/<board>/, folders matched without regard to
// ASCII case); empty when the owner name is refused or the data folder unknown.
std::string owner_folder(std::string_view owner);

// owner_folder() for the site whose data folder is `data` (ending in '/').
std::string owner_folder_in(const std::string& data, std::string_view owner);

// Creates the owner's folder (and data/USER or data/Board when missing); true
// when it exists afterwards. False for a refused owner name.
bool make_owner_folder(std::string_view owner);
// make_owner_folder() for the site whose data folder is `data` (ending in '/').
bool make_owner_folder_in(const std::string& data, std::string_view owner);

// Makes the owner's PersonalDatabase from the template unless it exists (its
// folder first); false when the owner name is refused or it cannot be made.
// Throws StoreError when the store cannot be reached.
bool ensure_personal_database(std::string_view owner);

// The owner's PersonalDatabase path (where the site's engine keeps it). A
// missing one is provisioned from the template (never overwriting, never
// visible half-copied); a failed
// provisioning is not reported here: the open that follows fails. Empty when
// the owner name is refused or the data folder unknown.
std::string personal_db_path(std::string_view owner);

}  // namespace ziriz
