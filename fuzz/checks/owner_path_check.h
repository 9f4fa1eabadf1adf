// Owner names and the folders they resolve to. An input is one owner name,
// any bytes (NUL included, as a caller inside the library could pass one):
// - a refused name has no owner folder and reads no settings;
// - an accepted name's folder is data/USER/<one component>/ for a user and
//   data/Board/<one component>/ for a board ("\Board\" in any case): read as
//   text, and again as the file system resolves the folder once it is made.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "frame/data_location.h"
#include "base/sjis.h"
#include "utilities/user_ini.h"
#include "fuzz/checks/check.h"

namespace ziriz::fuzz {
namespace owner_path_detail {

inline bool names_board(std::string_view name) {
  std::string prefix;
  fold_text(name.substr(0, 7), prefix);
  return prefix == "\\BOARD\\";
}

// A name the file system keeps as one entry of its folder.
inline bool is_one_component(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// Makes the folder, resolves it and removes it again: the resolved path must
// be the owner area's own, followed by the one component.
inline void check_resolved(const std::string& folder, const std::string& area, const std::string& component,
                           std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::create_directory(folder, ec)) return;  // too long for the file system, say
  const fs::path resolved = fs::canonical(folder, ec);
  const fs::path expected = fs::canonical(area, ec) / component;
  fs::remove(folder, ec);
  if (resolved != expected)
    fail_check("owner " + escaped(name) + " resolves to " + escaped(resolved.string()) + ", not " +
               escaped(expected.string()));
}

}  // namespace owner_path_detail

inline void check_owner_path(const uint8_t* data, std::size_t size) {
  using namespace owner_path_detail;
  const std::string_view name = as_text(data, size);
  const bool valid = is_valid_owner_name(name);
  const std::string folder = owner_folder(name);
  const bool has_settings = read_user_ini(name, "key").has_value();
  if (!valid) {
    if (!folder.empty() || has_settings) fail_check("refused owner " + escaped(name) + " has a folder");
    return;
  }
  if (folder.empty()) fail_check("accepted owner " + escaped(name) + " has no folder");
  const std::string data_dir = data_folder();
  const std::string area = data_dir + (names_board(name) ? "Board" : "USER") + "/";
  const bool in_area = folder.size() > area.size() + 1 && folder.compare(0, area.size(), area) == 0 &&
                       folder.back() == '/';
  const std::string component = in_area ? folder.substr(area.size(), folder.size() - area.size() - 1) : "";
  if (!in_area || !is_one_component(component))
    fail_check("owner " + escaped(name) + " has the folder " + escaped(folder) + ", not one inside " + escaped(area));
  check_resolved(folder, area, component, name);
}

}  // namespace ziriz::fuzz
