/*
 * Turns the counts and notes of a FileReport into indented lines for one file; counts come out in
 * key order, and an empty group is left out, except that no additions read "added nothing".
 */
#include "import_report.h"

namespace ziriz::admin::exchange {
namespace {

// Counts of 2 "tasks" and 10 "schedules" give "10 schedules, 2 tasks".
std::string listed(const std::map<std::string, long>& counts) {
  std::string text;
  for (const auto& [what, n] : counts) {
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + what;
  }
  return text;
}

}  // namespace

std::string summary(const FileReport& report) {
  std::string text = report.file + ": added " + (report.added.empty() ? std::string("nothing") : listed(report.added)) + "\n";
  for (const std::string& line : report.notes) text += "  " + line + "\n";
  if (!report.converted.empty()) text += "  converted: " + listed(report.converted) + "\n";
  if (!report.not_kept.empty()) text += "  not kept: " + listed(report.not_kept) + "\n";
  return text;
}

}  // namespace ziriz::admin::exchange
