#include "frame/data_location.h"

#include <map>
#include <memory>
#include <utility>

#include "platform/files.h"
#include "platform/library_path.h"
#include "base/sjis.h"
#include "frame/error_log.h"
#include "frame/owner_identity.h"
#include "frame/store_engine.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

std::unique_ptr<CDataLocation>& location_slot() {
  static std::unique_ptr<CDataLocation> location;
  return location;
}

// The data folder found without a CDataLocation, and the library folder it
// was found in: looking it up costs a file-system call per open, and the
// folder of a site does not move while its library runs. Forgotten at
// dbClose; a folder not found yet is looked up again at every call.
struct FoundDataFolder {
  std::string library;
  std::string data;
};

FoundDataFolder& found_data_folder() {
  static FoundDataFolder found;
  return found;
}

// The same for the folders of the owners' areas (data/USER, data/Board),
// by the data folder and area name they were found for.
std::map<std::pair<std::string, std::string_view>, std::string>& found_areas() {
  static std::map<std::pair<std::string, std::string_view>, std::string> found;
  return found;
}

// The area folder `name` of the data folder `data`, ending in '/'.
std::string area_folder(const std::string& data, std::string_view name) {
  auto& found = found_areas();
  auto key = std::make_pair(data, name);
  if (auto it = found.find(key); it != found.end()) return it->second;
  platform::SiteFolder site(data);
  std::string area = site.child_path(data, name) + "/";
  if (site.is_folder(area)) found.emplace(std::move(key), area);
  return area;
}

std::string& module_slot() {
  static std::string module;
  return module;
}

constexpr std::size_t kModuleNameBytes = 99;

// True when every character of `name` is a space, single-byte or full-width
// (0x8140): such a name is blank wherever it is shown, and trimmed by forms
// and by some file systems.
bool is_blank(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); i += char_length(name, i)) {
    if (char_length(name, i) == 2 ? name.substr(i, 2) == "\x81\x40" : name[i] == ' ') continue;
    return false;
  }
  return true;
}

// A single path component that stays where it is put: not "." or "..", no
// '/' or NUL byte anywhere, no '\\' outside double-byte characters, no
// control byte (a tab or line break would end a line of every listing and
// log that shows the folder), and not blank.
bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || is_blank(name)) return false;
  // No trail byte of Shift-JIS is below 0x40 or 0x7F, so control bytes are
  // refused byte by byte.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  // The file system splits at every '/' byte and stops at every NUL, also
  // where a lead byte before one would make it the second byte of a
  // character (neither is ever a real trail byte), so those are refused
  // byte by byte. A trail byte may be 0x5C, so '\\' is refused only as a
  // character of its own. A lead byte at the very end stands alone and is
  // harmless.
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size(); i += char_length(name, i))
    if (char_length(name, i) == 1 && name[i] == '\\') return false;
  return true;
}

}  // namespace

CDataLocation* data_location() { return location_slot().get(); }

int ensure_data_location(const char* user) {
  auto& location = location_slot();
  if (location) {
    if (user != nullptr && *user != '\0') location->user_name = user;
    return 1;
  }
  const std::string& folder = platform::library_folder();
  if (folder.empty()) return 0;
  location = std::make_unique<CDataLocation>();
  location->user_name = user != nullptr ? user : "";
  location->shared_db_path = database_where(store::DatabaseName::shared());
  return 1;
}

void release_data_location() {
  location_slot().reset();
  found_data_folder() = {};
  found_areas().clear();
}

const std::string& module_name() { return module_slot(); }

void set_module_name(const char* module) {
  module_slot() = std::string(cut_at_char(module != nullptr ? module : "", kModuleNameBytes));
}

std::string data_folder() {
  const std::string& folder = platform::library_folder();
  if (folder.empty()) return {};
  FoundDataFolder& found = found_data_folder();
  if (!found.data.empty() && found.library == folder) return found.data;
  std::string data = platform::child_path(folder, "data") + "/";
  if (platform::is_folder(data)) found = {folder, data};
  return data;
}

platform::SiteFolder data_site() { return platform::SiteFolder(data_folder()); }

platform::SiteFolder library_site() { return platform::SiteFolder(platform::library_folder()); }

bool log_link_found(const platform::SiteFolder& site, const char* log_name, const char* context) {
  if (site.link_found().empty()) return false;
  write_error_log(log_name, context,
                  store::error_description(store::kLinkInSite, site.link_found()).c_str());
  return true;
}

std::string shared_db_path() {
  if (const CDataLocation* location = data_location()) return location->shared_db_path;
  std::string data = data_folder();
  return data.empty() ? std::string() : database_where(store::DatabaseName::shared());
}

std::optional<std::string_view> board_of_owner(std::string_view owner) {
  if (owner.size() < kBoardPrefix.size()) return std::nullopt;
  std::string given, prefix;
  fold_text(owner.substr(0, kBoardPrefix.size()), given);
  fold_text(kBoardPrefix, prefix);
  if (given != prefix) return std::nullopt;
  return owner.substr(kBoardPrefix.size());
}

bool is_valid_owner_name(std::string_view owner) { return is_plain_component(board_of_owner(owner).value_or(owner)); }

std::string owner_folder(std::string_view owner) { return owner_folder_in(data_folder(), owner); }

std::string owner_folder_in(const std::string& data, std::string_view owner) {
  if (!is_valid_owner_name(owner) || data.empty()) return {};
  std::optional<std::string_view> board = board_of_owner(owner);
  std::string area = area_folder(data, board ? "Board" : "USER");
  return platform::SiteFolder(data).child_path(area, board.value_or(owner)) + "/";
}

bool make_owner_folder(std::string_view owner) { return make_owner_folder_in(data_folder(), owner); }

bool make_owner_folder_in(const std::string& data, std::string_view owner) {
  std::string folder = owner_folder_in(data, owner);
  if (folder.empty()) return false;
  std::string area = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
  // A link in place of either is never followed (the open that follows
  // says so in its line).
  platform::SiteFolder site(data);
  return site.make_folder(area) && site.make_folder(folder);
}

bool ensure_personal_database(std::string_view owner) {
  if (!is_valid_owner_name(owner)) return false;
  store::Engine& engine = store_engine();
  if (engine.exists(store::DatabaseName::personal(owner))) return true;
  // The engine makes what it needs of an owner beside the database (a site
  // of files: the owner's folder). A site of the server engine keeps the
  // folder for what the tools find there, but needs none.
  if (!engine.owners().prepare_owner(owner)) return false;
  make_owner_folder(owner);
  return engine.ensure_personal(owner);
}

std::string personal_db_path(std::string_view owner) {
  std::string folder = owner_folder(owner);
  if (folder.empty()) return {};
  try {
    ensure_personal_database(owner);
  } catch (const store::StoreError&) {
    // The open that follows fails and says why.
  }
  return database_where(store::DatabaseName::personal(owner));
}

}  // namespace ziriz
