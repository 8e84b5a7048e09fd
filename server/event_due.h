// Whether a scheduled event is due: a pure function of its timetable, its last completed run and
// the moment asked about, so the server's check and its tests read the same clock.
//
// Windows: now's time of day lies within the start and end times (to the millisecond) and its
// date within the start and end dates. Run types: once (never completed), every n hours, days,
// weeks (on the days set) or minutes since the last run, and monthly (in the months set, on a day
// of the month or on the first to fourth or last given weekday, not twice a day).
#pragma once

#include "platform/rtl/date_time.h"
#include "server/config_objects.h"

namespace qdb {

bool EventIsDue(const TEventTimetable& event, TDateTime lastRun, TDateTime now);

}  // namespace qdb
