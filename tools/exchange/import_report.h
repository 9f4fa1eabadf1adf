// What an import did with one file: what it added, what it expanded or
// converted, and what the file held that the site keeps nowhere. Readers
// count into it while they read; the command prints one summary per file
// once the file's rows are stored (or, with --dry-run, instead of storing).
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace ziriz::admin::exchange {

// How the readers treat what they cannot keep as it is.
struct ReadOptions {
  bool replace = false;    // a character without a Shift-JIS form becomes 〓 (reported) instead of refusing
  std::time_t until = 0;   // repeating events are expanded up to this time (exclusive); 0: no repetition read
};

struct FileReport {
  std::string file;                                // the file's path as named
  std::map<std::string, long> added;               // "schedules", "tasks", "address entries", "posts", ...
  std::map<std::string, long> converted;           // "¥ stored as ￥ in texts", "katakana readings made half-width", ...
  std::map<std::string, long> not_kept;            // "alarms", "attendees", "attachments", ...
  std::vector<std::string> notes;                  // whole lines: "1 weekly event expanded into 10 schedules"

  void add(const std::string& what, long n = 1) { added[what] += n; }
  void convert(const std::string& what, long n = 1) { converted[what] += n; }
  void drop(const std::string& what, long n = 1) { not_kept[what] += n; }
  void note(std::string line) { notes.push_back(std::move(line)); }
};

// The summary of `report` (UTF-8, several lines, each ending in '\n'):
// "FILE: added 10 schedules, 2 tasks; 1 weekly event expanded into 10
// schedules; converted: ¥ stored as ￥ in 2 texts; not kept: 3 alarms".
std::string summary(const FileReport& report);

}  // namespace ziriz::admin::exchange
