#include "frame/store_engine.h"

#include <algorithm>

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/owner_identity.h"
#include "platform/files.h"
#include "platform/library_path.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

std::unique_ptr<store::Engine>& engine_slot() {
  // Never destroyed, like the connections it holds: family cursors may
  // outlive everything else at the end of a program without dbClose.
  static auto* engine = new std::unique_ptr<store::Engine>;
  return *engine;
}

uint64_t& generation_slot() {
  static uint64_t generation = 0;
  return generation;
}

}  // namespace

std::vector<std::string> owner_folders_in(const std::string& data) {
  std::vector<std::string> owners;
  if (data.empty()) return owners;
  for (bool board : {false, true}) {
    std::string area = platform::child_path(data, board ? "Board" : "USER") + "/";
    std::vector<std::string> names = platform::folder_entries(area);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (platform::is_folder(area + name)) owners.push_back(owner_of_row(name, board));
  }
  return owners;
}

store::EngineSettings engine_settings(const std::string& data, const SiteDescription& description) {
  store::EngineSettings settings;
  settings.engine = description.store();
  settings.connection = description.store_connection();
  settings.folder_of = [data](const store::DatabaseName& name) {
    return name.role == store::DatabaseName::Role::kPersonal ? owner_folder_in(data, name.owner) : data;
  };
  settings.owner_folders = [data] { return owner_folders_in(data); };
  settings.make_owner_folder = [data](std::string_view owner) { return make_owner_folder_in(data, owner); };
  // A user's folders are made as needed; a board's folder only inside an
  // existing data/Board: without it this fails, and so does the write.
  settings.prepare_settings_folder = [data](std::string_view owner) {
    std::string folder = owner_folder_in(data, owner);
    if (folder.empty() || board_of_owner(owner)) return;
    platform::make_folder(data);
    platform::make_folder(folder.substr(0, folder.rfind('/', folder.size() - 2) + 1));
  };
  settings.make_settings_folder = [data](std::string_view owner) {
    std::string folder = owner_folder_in(data, owner);
    return !folder.empty() && platform::make_folder(folder);
  };
  settings.report = [](const std::string& message) { write_error_log("Store", "Open Error:", message.c_str()); };
  return settings;
}

namespace {

// A site description that names its engine unambiguously.
bool names_one_engine(const SiteDescription& description) {
  return !description.is_repeated(kStoreKey) && !description.is_repeated(kStoreConnectionKey);
}

}  // namespace

std::string engine_problem(const SiteDescription& description) {
  if (!names_one_engine(description)) return "the record store engine or its connection is given more than once";
  if (!store::knows_engine(description.store())) return "unknown record store engine '" + description.store() + "'";
  return {};
}

std::string database_where(const store::DatabaseName& name) {
  try {
    return store_engine().where(name);
  } catch (const store::StoreError&) {
    return {};  // no site, or an engine this library cannot make (logged)
  }
}

std::unique_ptr<store::Engine> make_store_engine(const std::string& data, const SiteDescription& description) {
  if (!names_one_engine(description)) return nullptr;
  return store::make_engine(engine_settings(data, description));
}

std::unique_ptr<store::Maintenance> make_store_maintenance(const std::string& data, const SiteDescription& description) {
  if (!names_one_engine(description)) return nullptr;
  return store::make_maintenance(engine_settings(data, description));
}

store::Engine& store_engine() {
  auto& engine = engine_slot();
  // Chosen once per site: programs linked with the library's objects (tests,
  // tools) may point it at another library folder.
  static auto* made_for = new std::string;
  const std::string& site = platform::library_folder();
  if (engine && *made_for == site) return *engine;
  if (engine) engine->close_all();
  engine.reset();
  ++generation_slot();
  *made_for = site;
  std::string data = data_folder();
  if (data.empty()) store::fail(store::kFileNotFound, "the data folder");
  SiteDescription description = site_description();
  engine = make_store_engine(data, description);
  if (!engine) {
    static bool logged = false;
    if (!logged) write_error_log("Store", "Open Error:", (engine_problem(description) + " in ziriz.conf").c_str());
    logged = true;
    store::fail(store::kCannotOpen, "ziriz.conf");
  }
  return *engine;
}

store::OwnerStore* site_owners() {
  try {
    return &store_engine().owners();
  } catch (const store::StoreError&) {
    return nullptr;  // no site, or an engine this library cannot make (logged)
  }
}

void close_store() {
  // The engine object stays in its slot, and store_engine returns it again for the same folder.
  if (auto& engine = engine_slot()) engine->close_all();
  ++generation_slot();
}

uint64_t store_generation() { return generation_slot(); }

}  // namespace ziriz
