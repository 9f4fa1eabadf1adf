// The site description: ziriz.conf in the library folder, lines "Key=Value".
// Read by this parser alone, for the library and the operations tool alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziriz {

// The keys a site description may give.
inline constexpr std::string_view kStoreKey = "Store";                          // the record store's engine
inline constexpr std::string_view kStoreConnectionKey = "StoreConnection";      // how the engine reaches its databases
inline constexpr std::string_view kPasswordScrambleKey = "PasswordScrambleKey";  // 20 printable ASCII characters

struct SiteDescription {
  // Every key given once, with its value (text after the first '=', a
  // trailing CR removed).
  std::map<std::string, std::string, std::less<>> values;
  // What is wrong with the file, one line each (a key given more than once:
  // such a key has no value).
  std::vector<std::string> problems;

  // Every key given more than once.
  std::vector<std::string> repeated;

  // The value of `key`; nothing when the key is missing or given twice.
  std::optional<std::string> value(std::string_view key) const;
  // True when `key` is given more than once.
  bool is_repeated(std::string_view key) const;
  // The record store's engine named by `Store`, empty for the default.
  std::string store() const { return value(kStoreKey).value_or(""); }
  // `StoreConnection`, empty when not given.
  std::string store_connection() const { return value(kStoreConnectionKey).value_or(""); }
};

// The description in the text of a ziriz.conf. Lines starting with '#' or ';'
// are comments, lines without '=' are ignored, as are empty ones.
SiteDescription parse_site_description(std::string_view text);

// The description of the site in the library folder `dir` (ending in '/');
// an empty one when it has no ziriz.conf.
SiteDescription read_site_description(const std::string& dir);

// The description of the library's own site: read once, and again only when
// ziriz.conf is replaced or changes its size; empty while the library's
// folder is unknown.
SiteDescription site_description();

}  // namespace ziriz
