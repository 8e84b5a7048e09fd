/*
 * Carries event schedules, user settings, server settings and name lists between the components
 * and the engine, building a fresh value on each conversion of a structure. Texts pass through
 * ToEngineText on the way in and FromEngineText on the way out, while dates, masks and counts are
 * copied as they are. The two schedule functions mirror each other field by field, so a field
 * added to one belongs in the other too. No ranges are checked here.
 */
#include "components/server_admin_types.h"

#include "components/engine_text.h"
#include "platform/rtl/string_list.h"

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
  // The enumeration runs on past the days of the month: md1st (0) becomes 1, md31st (30) becomes
  // 31, mdFirstDayOfWeek (31) becomes 32 and mdLastDayOfWeek (35) becomes 36.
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
  // The subtraction is done in int, and the inner cast brings it back to the byte the enumeration
  // is stored in. An engine value of 0 therefore turns into 255, which matches no enumerator.
  schedule.DayOfMonth = static_cast<TEventDayOfMonth>(static_cast<uint8_t>(timetable.DayOfMonth - 1));
  schedule.DayOfWeek = static_cast<TEventDayOfWeek>(static_cast<uint8_t>(timetable.DayOfWeek - 1));
  schedule.Months = timetable.Months;
  return schedule;
}

void FillFromEngineNames(TStringList& list, const std::vector<std::string>& names) {
  list.BeginUpdate();
  // Without the Clear a second fill would append to the names of the first.
  list.Clear();
  for (const std::string& name : names) list.Add(FromEngineText(name));
  list.EndUpdate();
}

std::vector<std::string> EngineTexts(const TStringList& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.Count(); ++i) texts.push_back(ToEngineText(list[i]));
  return texts;
}

TUserSettings EngineUser(const std::string& password, const std::string& description,
                         bool administrator, uint16_t maxConnections) {
  // Designated initializers have to follow the order in which TUserSettings declares its members.
  return {.Password = ToEngineText(password),
          .Description = ToEngineText(description),
          .Administrator = administrator,
          .MaxConnections = maxConnections};
}

TServerConfig ComponentConfig(const TServerSettings& settings) {
  return {.DenyLogins = settings.DenyLogins,
          .MaxConnections = settings.MaxConnections,
          .ConnectTimeout = settings.Timeout,
          .DeadSessionInterval = settings.DeadSessionInterval,
          .DeadSessionExpires = settings.DeadSessionExpires,
          .MaxDeadSessions = settings.MaxDeadSessions,
          .TempDirectory = FromEngineText(settings.TemporaryDirectory)};
}

TServerSettings EngineSettings(const TServerConfig& config, const TStringList& authorized,
                               const TStringList& blocked) {
  TServerSettings settings;
  settings.DenyLogins = config.DenyLogins;
  settings.MaxConnections = config.MaxConnections;
  settings.Timeout = config.ConnectTimeout;
  settings.DeadSessionInterval = config.DeadSessionInterval;
  settings.DeadSessionExpires = config.DeadSessionExpires;
  settings.MaxDeadSessions = config.MaxDeadSessions;
  settings.TemporaryDirectory = ToEngineText(config.TempDirectory);
  // TServerConfig has no place for addresses, so both lists come in as arguments of their own. An
  // empty list gives an empty vector; nothing is carried over from earlier settings.
  settings.AuthorizedAddresses = EngineTexts(authorized);
  settings.BlockedAddresses = EngineTexts(blocked);
  return settings;
}

}  // namespace qdb
