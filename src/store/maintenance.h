// Care of a site's databases by the operations tool: checking each against
// the schema catalogue, and copying each while request processes keep
// writing it. Databases are named as the engine names them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/engine.h"

namespace ziriz::store {

// Told as a copy advances: `done` of `total` bytes of the database.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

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
};

}  // namespace ziriz::store
