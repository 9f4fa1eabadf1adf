#include "frame/store_engine.h"

#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/settings.h"
#include "platform/library_path.h"
#include "store/sqlite/engine.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

constexpr const char* kDefaultEngine = "sqlite";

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

std::string site_database_file(const std::string& data_folder, const store::DatabaseName& name) {
  switch (name.role) {
    case store::DatabaseName::Role::kShared:
      return data_folder + "ziriz.d";
    case store::DatabaseName::Role::kTemplate:
      return data_folder + "ziriz.u";
    case store::DatabaseName::Role::kPersonal: {
      std::string folder = owner_folder_in(data_folder, name.owner);
      return folder.empty() ? std::string() : folder + "ziriz.u";
    }
  }
  return {};
}

std::unique_ptr<store::Engine> make_store_engine(const std::string& data_folder, const std::string& choice) {
  if (choice != kDefaultEngine) return nullptr;
  return store::sqlite::make_engine(
      data_folder, [data_folder](const store::DatabaseName& name) { return site_database_file(data_folder, name); },
      [](const std::string& message) { write_error_log("Store", "Open Error:", message.c_str()); });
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
  if (data.empty()) store::fail(store::kFileNotFound, "ziriz.d");
  std::string choice = deployment_setting("Store").value_or(kDefaultEngine);
  engine = make_store_engine(data, choice);
  if (!engine) {
    static bool logged = false;
    if (!logged) write_error_log("Store", "Open Error:", ("unknown record store engine '" + choice + "' in ziriz.conf").c_str());
    logged = true;
    store::fail(store::kCannotOpen, "ziriz.conf");
  }
  return *engine;
}

void close_store() {
  if (auto& engine = engine_slot()) engine->close_all();
  ++generation_slot();
}

uint64_t store_generation() { return generation_slot(); }

}  // namespace ziriz
