// Making a site's engine and its maintenance from the site description: the
// one factory of the library and the operations tool. Which engines exist
// is the factory's; everything above it names none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/engine.h"
#include "store/maintenance.h"

namespace ziriz::store {

// What the site tells its engine.
struct EngineSettings {
  // The engine, as the site description names it (`Store`); empty for the
  // default engine.
  std::string engine;
  // How the engine reaches its databases (`StoreConnection`); engines that
  // keep their databases in the site's folders need none.
  std::string connection;
  // The site's folder for a database, ending in '/': the data folder for the
  // SharedDatabase and the template, the owner's folder for a
  // PersonalDatabase; empty for an owner name that is refused. Engines that
  // keep files keep them there.
  std::function<std::string(const DatabaseName&)> folder_of;
  // The owners the site has folders for (users and boards, as the library
  // spells them), for engines that find their databases in those folders.
  std::function<std::vector<std::string>()> owner_folders;
  // Makes the site's folder of an owner (and of its kind of owners); true
  // when it is there afterwards. For engines that keep owners' data in files.
  std::function<bool(std::string_view owner)> make_owner_folder;
  // Makes what an owner's settings need: before the settings lock, a user's
  // folders above its own; under the lock, its own folder (a board's only
  // inside the site's existing folder of boards); true when it is there.
  std::function<void(std::string_view owner)> prepare_settings_folder;
  std::function<bool(std::string_view owner)> make_settings_folder;
  // Told of every database found replaced or removed under this process's
  // connection (the ErrorLog's business, not the store's); may be empty.
  std::function<void(const std::string& message)> report;
};

// True when the engine named `engine` (empty: the default) is one this
// library can make.
bool knows_engine(std::string_view engine);

// The engine of the site, or null for an engine this library cannot make.
std::unique_ptr<Engine> make_engine(const EngineSettings& settings);

// The maintenance of the same databases as make_engine's engine, or null as
// there.
std::unique_ptr<Maintenance> make_maintenance(const EngineSettings& settings);

// How long connections made from now on wait for another writer before they
// give up (3260): tests of a locked store wait less than a request does;
// 0 gives back the engine's own wait.
void set_lock_wait_for_testing(int ms);

}  // namespace ziriz::store
