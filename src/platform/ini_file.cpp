#include "platform/ini_file.h"

#include <vector>

#include "platform/files.h"
#include "base/sjis.h"

namespace ziriz::platform {
namespace {

// Spaces, tabs and line ends around names and values are not part of them.
// None of these bytes is ever the second byte of a double-byte character.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  std::string fa, fb;
  fold_text(trim(a), fa);
  fold_text(trim(b), fb);
  return fa == fb;
}

// The lines of a file, each with its own line end ("\n" or "\r\n"; the last
// one may have none).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::size_t length = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string_view line_end(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return {};
}

// The name of a section header line "[name]", or nothing for any other line.
// A ']' is never the first byte of a character, so the first ']' byte that is
// not the second byte of a double-byte character closes the name.
std::optional<std::string_view> header_name(std::string_view line) {
  line = trim(line);
  if (line.empty() || line[0] != '[') return std::nullopt;
  for (std::size_t i = 1; i < line.size(); i += char_length(line, i))
    if (line[i] == ']') return trim(line.substr(1, i - 1));
  return std::nullopt;
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line, or nothing for a comment, a header
// or a line without '='. '=' is never a byte of a double-byte character.
std::optional<Entry> entry_of(std::string_view line) {
  line = trim(line);
  if (line.empty() || line[0] == ';' || line[0] == '[') return std::nullopt;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Entry{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// The lines of the first section named `section`: its header's index and the
// index just past its last line.
struct SectionSpan {
  std::size_t header;
  std::size_t end;
};

std::optional<SectionSpan> find_section(const std::vector<std::string_view>& lines,
                                        std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = header_name(lines[i]);
    if (!name || !same_name(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !header_name(lines[end])) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_ini_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty() || trimmed[0] == ';') return false;
  if (name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string_view::npos) return false;
  // '[' and ']' are common second bytes of double-byte characters ("ー" is
  // 0x81 0x5B): only single-byte brackets could start or end a header, so
  // the walk steps over whole characters. For the same reason a name may not
  // end in a lead byte without its second byte: the ']' written after a
  // section's name would be read as that second byte, and the header would
  // never close.
  for (std::size_t i = 0; i < trimmed.size(); i += char_length(trimmed, i)) {
    if (trimmed[i] == '[' || trimmed[i] == ']') return false;
    if (i + 1 == trimmed.size() && is_lead_byte(static_cast<unsigned char>(trimmed[i]))) return false;
  }
  return true;
}

bool is_valid_ini_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> read_ini_value(const std::string& path, std::string_view section,
                                          std::string_view key) {
  const auto text = read_file(path);
  if (!text) return std::nullopt;
  return ini_value_in(*text, section, key);
}

std::optional<std::string> ini_value_in(std::string_view text, std::string_view section, std::string_view key) {
  const auto lines = split_lines(text);
  const auto span = find_section(lines, section);
  if (!span) return std::nullopt;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const auto entry = entry_of(lines[i]);
    if (entry && same_name(entry->key, key))
      return std::string(entry->value.substr(0, kMaxIniValueBytes));
  }
  return std::nullopt;
}

bool write_ini_value(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view value) {
  if (!is_valid_ini_name(section) || !is_valid_ini_name(key) || !is_valid_ini_value(value))
    return false;
  std::string old;
  if (auto text = read_file(path)) {
    old = std::move(*text);
  } else if (is_file(path) || is_folder(path)) {
    return false;  // there but unreadable: rewriting it would lose its content
  }
  std::optional<std::string> out = with_ini_value(old, section, key, value);
  return out && replace_file(path, *out);
}

std::optional<std::string> with_ini_value(std::string_view old, std::string_view section, std::string_view key,
                                          std::string_view value) {
  if (!is_valid_ini_name(section) || !is_valid_ini_name(key) || !is_valid_ini_value(value))
    return std::nullopt;
  const auto lines = split_lines(old);
  // New lines follow the file's own line ends.
  const std::string_view nl = !lines.empty() && line_end(lines[0]) == "\r\n" ? "\r\n" : "\n";
  std::string entry = std::string(trim(key)) + "=" + std::string(value);

  std::string out;
  out.reserve(old.size() + entry.size() + section.size() + 8);
  const auto span = find_section(lines, section);
  if (!span) {
    out = old;
    if (!out.empty() && out.back() != '\n') out += nl;
    out += "[" + std::string(trim(section)) + "]";
    out += nl;
    out += entry;
    out += nl;
    return out;
  }

  // The key's line is replaced where it stands; a new key goes after the
  // section's last non-blank line, before the blank lines that part it from
  // the next section.
  std::optional<std::size_t> match;
  std::size_t last = span->header;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const auto existing = entry_of(lines[i]);
    if (existing && same_name(existing->key, key)) {
      match = i;
      break;
    }
    if (!trim(lines[i]).empty()) last = i;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (match && i == *match) {
      out += entry;
      out += line_end(lines[i]);
      continue;
    }
    out += lines[i];
    if (!match && i == last) {
      if (line_end(lines[i]).empty()) out += nl;
      out += entry;
      out += nl;
    }
  }
  return out;
}

}  // namespace ziriz::platform
