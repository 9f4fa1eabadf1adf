#include "frame/settings.h"

#include <sstream>

#include "frame/data_location.h"
#include "platform/files.h"
#include "platform/library_path.h"

namespace ziriz {

std::optional<std::string> deployment_setting(std::string_view key) {
  const std::string& folder = platform::library_folder();
  if (folder.empty()) return std::nullopt;
  platform::SiteFolder site(folder);
  auto text = site.read_file(folder + "ziriz.conf");
  if (!text) {
    log_link_found(site, "Settings", "Read Error:");  // never read through a link
    return std::nullopt;
  }
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(line).substr(0, eq) == key) return line.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace ziriz
