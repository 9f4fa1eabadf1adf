#include "frame/site_description.h"

#include <optional>

#include "platform/files.h"
#include "platform/library_path.h"

namespace ziriz {

std::optional<std::string> SiteDescription::value(std::string_view key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool SiteDescription::is_repeated(std::string_view key) const {
  for (const std::string& k : repeated)
    if (k == key) return true;
  return false;
}

SiteDescription parse_site_description(std::string_view text) {
  SiteDescription description;
  std::map<std::string, int, std::less<>> given;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    int times = ++given[key];
    if (times == 1) {
      description.values.emplace(key, std::string(line.substr(eq + 1)));
    } else if (times == 2) {
      description.values.erase(key);
      description.repeated.push_back(key);
      description.problems.push_back(key + " is given more than once");
    }
  }
  return description;
}

SiteDescription read_site_description(const std::string& dir) {
  std::optional<std::string> text = platform::read_file(dir + "ziriz.conf");
  return text ? parse_site_description(*text) : SiteDescription{};
}

SiteDescription site_description() {
  struct Read {
    std::string folder;
    std::optional<platform::FileIdentity> identity;
    long long size = -1;
    SiteDescription description;
  };
  static auto* read = new Read{"", std::nullopt, -2, {}};
  const std::string& folder = platform::library_folder();
  if (folder.empty()) return {};
  long long size = -1;
  std::optional<platform::FileIdentity> identity = platform::file_identity(folder + "ziriz.conf", &size);
  if (!identity) size = -1;
  if (read->folder != folder || read->identity != identity || read->size != size)
    *read = Read{folder, identity, size, read_site_description(folder)};
  return read->description;
}

}  // namespace ziriz
