// The time zone a TZID names, for the calendars other programs write.
#pragma once

#include <libical/ical.h>

#include <string>

namespace ziriz::admin::exchange {

// The zone of `tzid` in `calendar`: the calendar's own VTIMEZONE of that
// name, else the zone of that name in the system's zone database (also with
// the "/freeassociation.sourceforge.net/" prefix Evolution writes), else the
// zone a Windows zone name stands for, as Outlook and Exchange write them
// without a VTIMEZONE ("Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo,
// Tokyo"). Null when none is known.
icaltimezone* zone_named(icalcomponent* calendar, const std::string& tzid);

}  // namespace ziriz::admin::exchange
