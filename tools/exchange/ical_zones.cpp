/*
 * Resolves a TZID to a libical zone by trying sources in turn and returning at the first that
 * knows the name. The calendar's own definitions come first, then libical's built-in zones, and
 * the table of Windows names only after those, so a table row cannot override a name found
 * earlier. The zones returned stay the property of libical or of the calendar: the caller does not
 * free them, and one found in the calendar lives no longer than the calendar.
 */
#include "ical_zones.h"

#include <map>

namespace ziriz::admin::exchange {
namespace {

// Windows zone names and the display names Outlook shows for them (without
// the "(UTC+09:00) " in front), with the zone of the zone database each
// stands for: the zones of the Unicode CLDR mapping an office meets most.
const std::map<std::string, std::string>& windows_zones() {
  // Built once, on the first call, and only read afterwards, so iterators into it stay valid from
  // one call to the next. Keys are compared byte for byte, so another spelling needs its own row.
  // A key listed twice would silently keep its first zone.
  static const std::map<std::string, std::string> zones = {
      {"Tokyo Standard Time", "Asia/Tokyo"},
      {"Osaka, Sapporo, Tokyo", "Asia/Tokyo"},
      {"Korea Standard Time", "Asia/Seoul"},
      {"Seoul", "Asia/Seoul"},
      {"China Standard Time", "Asia/Shanghai"},
      {"Beijing, Chongqing, Hong Kong, Urumqi", "Asia/Shanghai"},
      {"Taipei Standard Time", "Asia/Taipei"},
      {"Taipei", "Asia/Taipei"},
      {"Singapore Standard Time", "Asia/Singapore"},
      {"Kuala Lumpur, Singapore", "Asia/Singapore"},
      {"SE Asia Standard Time", "Asia/Bangkok"},
      {"Bangkok, Hanoi, Jakarta", "Asia/Bangkok"},
      {"India Standard Time", "Asia/Kolkata"},
      {"Chennai, Kolkata, Mumbai, New Delhi", "Asia/Kolkata"},
      {"Arabian Standard Time", "Asia/Dubai"},
      {"Israel Standard Time", "Asia/Jerusalem"},
      {"Russian Standard Time", "Europe/Moscow"},
      {"GMT Standard Time", "Europe/London"},
      {"Dublin, Edinburgh, Lisbon, London", "Europe/London"},
      {"Greenwich Standard Time", "Atlantic/Reykjavik"},
      {"W. Europe Standard Time", "Europe/Berlin"},
      {"Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "Europe/Berlin"},
      {"Romance Standard Time", "Europe/Paris"},
      {"Brussels, Copenhagen, Madrid, Paris", "Europe/Paris"},
      {"Central Europe Standard Time", "Europe/Budapest"},
      {"Central European Standard Time", "Europe/Warsaw"},
      {"E. Europe Standard Time", "Europe/Chisinau"},
      {"FLE Standard Time", "Europe/Kiev"},
      {"GTB Standard Time", "Europe/Bucharest"},
      {"South Africa Standard Time", "Africa/Johannesburg"},
      {"Eastern Standard Time", "America/New_York"},
      {"Eastern Time (US & Canada)", "America/New_York"},
      {"Central Standard Time", "America/Chicago"},
      {"Central Time (US & Canada)", "America/Chicago"},
      {"Mountain Standard Time", "America/Denver"},
      {"Mountain Time (US & Canada)", "America/Denver"},
      {"US Mountain Standard Time", "America/Phoenix"},
      {"Pacific Standard Time", "America/Los_Angeles"},
      {"Pacific Time (US & Canada)", "America/Los_Angeles"},
      {"Alaskan Standard Time", "America/Anchorage"},
      {"Hawaiian Standard Time", "Pacific/Honolulu"},
      {"Atlantic Standard Time", "America/Halifax"},
      {"Newfoundland Standard Time", "America/St_Johns"},
      {"Canada Central Standard Time", "America/Regina"},
      {"Central Standard Time (Mexico)", "America/Mexico_City"},
      {"E. South America Standard Time", "America/Sao_Paulo"},
      {"Argentina Standard Time", "America/Argentina/Buenos_Aires"},
      {"AUS Eastern Standard Time", "Australia/Sydney"},
      {"Canberra, Melbourne, Sydney", "Australia/Sydney"},
      {"E. Australia Standard Time", "Australia/Brisbane"},
      {"Cen. Australia Standard Time", "Australia/Adelaide"},
      {"AUS Central Standard Time", "Australia/Darwin"},
      {"W. Australia Standard Time", "Australia/Perth"},
      {"New Zealand Standard Time", "Pacific/Auckland"},
      {"Auckland, Wellington", "Pacific/Auckland"},
      {"UTC", "UTC"},
      {"Coordinated Universal Time", "UTC"},
  };
  return zones;
}

// "(UTC+09:00) Osaka, Sapporo, Tokyo" without its offset in front.
std::string without_offset(const std::string& tzid) {
  // The size test comes first because tzid[0] is read next. "(GMT+09:00) Seoul" has its ") " at
  // 10, so the text from 12 on, "Seoul", is what gets looked up.
  if (tzid.size() > 2 && tzid[0] == '(' && (tzid.compare(1, 3, "UTC") == 0 || tzid.compare(1, 3, "GMT") == 0)) {
    std::size_t close = tzid.find(") ");
    if (close != std::string::npos) return tzid.substr(close + 2);
  }
  // A name without such an offset, or with nothing after the bracket, goes to the lookup
  // unchanged.
  return tzid;
}

}  // namespace

icaltimezone* zone_named(icalcomponent* calendar, const std::string& tzid) {
  if (tzid.empty()) return nullptr;
  // The calendar is asked before anything else because it may define its own rules under a name
  // that is also known elsewhere. Without a calendar only the general sources are tried.
  if (calendar != nullptr)
    if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid.c_str())) return own;
  if (tzid == "UTC") return icaltimezone_get_utc_timezone();
  if (icaltimezone* system = icaltimezone_get_builtin_timezone(tzid.c_str())) return system;
  if (icaltimezone* prefixed = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str())) return prefixed;
  auto windows = windows_zones().find(without_offset(tzid));
  if (windows == windows_zones().end()) return nullptr;
  if (windows->second == "UTC") return icaltimezone_get_utc_timezone();
  // Still null when the zone database on this machine lacks the zone the table names, so a table
  // hit is no promise of a zone.
  return icaltimezone_get_builtin_timezone(windows->second.c_str());
}

}  // namespace ziriz::admin::exchange
