// Care of a site's databases by the operations tool: checking each against
// the schema catalogue, and copying each while request processes keep
// writing it. Databases are named as the engine names them.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/engine.h"

namespace ziriz::store {

// Told as a copy advances: `done` of `total` bytes of the database.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What a copy of a site's data copied.
struct SiteCopy {
  int databases = 0;        // databases copied
  int settings = 0;         // owners' settings copied
  std::uint64_t bytes = 0;  // bytes of the databases copied
};

// Why a copy of a site's data stopped: what() says it; `path` names the
// file or folder it was about (where a link stood, the folder not made, the
// database as `where` names it), for the caller's report.
class SiteCopyError : public std::runtime_error {
 public:
  enum class Kind {
    kSettingsLink,  // a symbolic link stands where an owner's settings belong: never followed
    kDatabaseLink,  // the same where a database belongs
    kMakeFolder,    // a folder of the copy cannot be made
    kRead,          // the site's owner data cannot be read
    kWrite,         // the copy's owner data cannot be written
    kNotSupported,  // this engine cannot copy a site's data: `detail` says so
    kDatabase,      // a database cannot be copied: `detail` is the store's description
  };
  SiteCopyError(Kind kind, std::string path, std::string detail = {})
      : std::runtime_error(path + (detail.empty() ? "" : ": " + detail)),
        kind(kind),
        path(std::move(path)),
        detail(std::move(detail)) {}
  Kind kind;
  std::string path;
  std::string detail;
};

// A file that a write stopped half-way left in the site's data.
struct Leftover {
  std::string path;      // where it is
  bool removed = false;  // false when it could not be removed
};

class Maintenance {
 public:
  virtual ~Maintenance() = default;

  // What is wrong with the database, one finding per entry in UTF-8 (tables,
  // columns and indexes named as the schema spells them); empty when it is
  // sound: its storage passes the engine's own integrity check, it holds
  // every table of its kind with the catalogue's columns (names, order,
  // kinds) and indexes and nothing else, and its Version row is there. A
  // database that is missing or cannot be read is one finding. Never throws.
  virtual std::vector<std::string> check(const DatabaseName& name) = 0;

  // True when the database exists.
  virtual bool exists(const DatabaseName& name) = 0;

  // The owners whose PersonalDatabase exists (as Engine::personal_owners).
  virtual std::vector<std::string> personal_owners() = 0;

  // How a report names the database: where the engine keeps it (a file's
  // path, for an engine that keeps files). Shift-JIS bytes as the site's
  // names are.
  virtual std::string where(const DatabaseName& name) = 0;

  // The database's size in bytes now, the scale of a copy's progress.
  virtual std::uint64_t size(const DatabaseName& name) = 0;

  // Copies the database `name` as one consistent snapshot, taken at the start
  // of the copy while other processes go on writing it, to the database of
  // the same name of `into` (a Maintenance of the same engine), which must
  // not exist. Throws StoreError; then `into` has no database of that name.
  virtual void copy(const DatabaseName& name, Maintenance& into, const CopyProgress& progress) = 0;

  // Copies the site's data into `into` (a Maintenance of the same engine for
  // a new site, whose folders of each kind of owner exist): the
  // SharedDatabase, the template and every owner's PersonalDatabase, each as
  // a consistent snapshot as `copy` takes it, and every owner's settings as
  // they are, readable by whom they are readable now. The owners are listed
  // before the SharedDatabase is copied, so an owner added meanwhile leaves
  // no data without a row in the copy. The caller keeps renames from running
  // meanwhile (the rename lock): no rename is half done in the copy.
  // `progress` is told the bytes done of the whole copy, with a total that
  // may grow as databases do. Throws SiteCopyError; `into` may then hold a
  // partial copy, which the caller removes.
  // (An engine that cannot copy a site says so.)
  virtual SiteCopy copy_site(Maintenance& into, const CopyProgress& progress) {
    (void)into;
    (void)progress;
    throw SiteCopyError(SiteCopyError::Kind::kNotSupported, {}, "this engine cannot copy a site's data yet");
  }

  // Makes anew, where the engine keeps the site in a server that its
  // administrators query with the server's own tools, views of every table
  // with the texts readable there; how to reach them (UTF-8), or empty when
  // the engine has none (its databases are files). Throws StoreError.
  virtual std::string make_readable_views() { return {}; }

  // Removes what writes of the site's data that stopped half-way left
  // behind (the temporary files of settings and records) more than
  // `older_than` seconds ago: a write in progress is younger. Every such
  // file found, removed or not.
  // (An engine that keeps no files leaves none.)
  virtual std::vector<Leftover> remove_leftovers(std::time_t older_than) {
    (void)older_than;
    return {};
  }
};

}  // namespace ziriz::store
