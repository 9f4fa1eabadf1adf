#include "frame/settings.h"

#include <string_view>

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
  // Line by line without a stream: the library uses no iostreams, so that
  // none of their machinery is loaded and initialised in a request process.
  std::string_view rest(*text);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (line.substr(0, eq) == key) return std::string(line.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace ziriz
