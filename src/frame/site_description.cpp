#include "frame/site_description.h"

#include <optional>

#include "frame/data_location.h"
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

namespace {

// The description in ziriz.conf of the site folder `site`: never read
// through a link; when `log_link` and a link stands there, an ErrorLog line
// says where.
SiteDescription read_in(const platform::SiteFolder& site, bool log_link) {
  std::optional<std::string> text = site.read_file(site.path() + "ziriz.conf");
  if (!text && log_link) log_link_found(site, "Settings", "Read Error:");
  return text ? parse_site_description(*text) : SiteDescription{};
}

}  // namespace

SiteDescription read_site_description(const std::string& dir) { return read_in(platform::SiteFolder(dir), false); }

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
  platform::SiteFolder site(folder);
  long long size = -1;
  std::optional<platform::FileIdentity> identity = site.file_identity(folder + "ziriz.conf", &size);
  if (!identity) size = -1;
  if (read->folder != folder || read->identity != identity || read->size != size)
    *read = Read{folder, identity, size, read_in(site, true)};
  return read->description;
}

}  // namespace ziriz
