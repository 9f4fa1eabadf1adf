// The SQLite engine: one database file per database of the site.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/engine.h"
#include "store/sqlite/connection.h"

namespace ziriz::store::sqlite {

// Where the engine keeps a database: its file path, or empty when the name
// has no file (an owner name that is refused). The site's layout of folders
// is the caller's; the engine makes no folder.
using FileLocator = std::function<std::string(const DatabaseName&)>;

// The files of a site's databases in the folders `folder_of` gives (see
// EngineSettings): data/ziriz.d, data/ziriz.u and ziriz.u in each owner's
// folder.
FileLocator site_files(std::function<std::string(const DatabaseName&)> folder_of);

// The owners that have a folder of the site (see EngineSettings).
using OwnerFolders = std::function<std::vector<std::string>()>;

// What the engine reports about a database file that changed under a
// connection of this process (the ErrorLog's business, not the store's).
using LostFileReport = std::function<void(const std::string& message)>;

// The owners of `owners` whose database file `locate` finds below the folder
// `root` (a link there is no database).
std::vector<std::string> owners_with_file(const std::string& root, const OwnerFolders& owners,
                                          const FileLocator& locate);

// The engine of the site whose files `locate` names, all below the folder
// `root` (ending in '/'). Every file of the engine lies there, and no
// symbolic link below it is followed: a link where a database or its
// temporary file belongs fails the operation with kLinkInSite, and SQLite
// opens each file under its resolved name without following links
// (SQLITE_OPEN_NOFOLLOW), its journal files included.
// `owners` lists the owners that may have a database (may be empty: none).
// `report`, when given, hears of every database file found replaced or
// removed under this process's connection.
// `owner_store` is the site's owner data (when null, an owner store that
// keeps nothing: for the store's own tests).
std::unique_ptr<Engine> make_engine(std::string root, FileLocator locate, OwnerFolders owners = nullptr,
                                    LostFileReport report = nullptr, std::unique_ptr<OwnerStore> owner_store = nullptr);

// The process's connection to the database file `path`, opened on first use
// and closed by the engine's close_all (the store's own tests and benchmarks,
// which look at files directly; no link is followed below the file's own
// folder). Throws StoreError (3024 when it is missing).
SqliteConnection& connection_at(const std::string& path);
// The same for a file below the folder `site`.
SqliteConnection& connection_at(const platform::SiteFolder& site, const std::string& path);
// Closes the process's connection to `path` unless a cursor uses it.
void close_file(const std::string& path);
// Closes every connection of the process.
void close_all_files();

// Creates a new database file at `path` (which must not exist) with every
// table of `kind` and its indexes in WAL mode, and one Version row. Throws
// StoreError; a partly made file is removed.
void create_database(const platform::SiteFolder& site, const std::string& path, DatabaseKind kind);

// Copies the database at `from` (with what its write-ahead log holds) to `to`,
// replacing a file there: made under a temporary name and renamed into place,
// so `to` is never seen half-written. Throws StoreError.
void copy_database(const platform::SiteFolder& site, const std::string& from, const std::string& to);

// Removes a database file with its write-ahead log and shared-memory index
// (a link there is removed itself, never what it points to).
void remove_database(const platform::SiteFolder& site, const std::string& path);

}  // namespace ziriz::store::sqlite
