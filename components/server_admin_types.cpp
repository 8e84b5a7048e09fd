#include "components/server_admin_types.h"

#include "components/engine_text.h"

namespace qdb {

TEventTimetable EngineTimetable(const TEventSchedule& schedule) {
  TEventTimetable timetable;
  timetable.Description = ToEngineText(schedule.Description);
  timetable.RunType = schedule.RunType;
  timetable.StartDate = schedule.StartDate;
  timetable.EndDate = schedule.EndDate;
  timetable.StartTime = schedule.StartTime;
  timetable.EndTime = schedule.EndTime;
  timetable.Interval = schedule.Interval;
  timetable.Days = schedule.Days;
  timetable.DayOfMonth = static_cast<uint8_t>(schedule.DayOfMonth + 1);
  timetable.DayOfWeek = static_cast<uint8_t>(schedule.DayOfWeek + 1);
  timetable.Months = schedule.Months;
  return timetable;
}

TEventSchedule ComponentSchedule(const TEventTimetable& timetable) {
  TEventSchedule schedule;
  schedule.Description = FromEngineText(timetable.Description);
  schedule.RunType = timetable.RunType;
  schedule.StartDate = timetable.StartDate;
  schedule.EndDate = timetable.EndDate;
  schedule.StartTime = timetable.StartTime;
  schedule.EndTime = timetable.EndTime;
  schedule.Interval = timetable.Interval;
  schedule.Days = timetable.Days;
  schedule.DayOfMonth = static_cast<TEventDayOfMonth>(static_cast<uint8_t>(timetable.DayOfMonth - 1));
  schedule.DayOfWeek = static_cast<TEventDayOfWeek>(static_cast<uint8_t>(timetable.DayOfWeek - 1));
  schedule.Months = timetable.Months;
  return schedule;
}

}  // namespace qdb
