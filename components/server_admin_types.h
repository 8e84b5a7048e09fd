// The forms the components give the database server's administration: the day of month and
// day of week of a scheduled event, an event's schedule, the server settings, and their
// conversions to and from the engine's forms, with those of name lists and user settings. The
// engine numbers both days from 1, the components from 0; rights travel as the masks of
// engine_conversions.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/server_control.h"
#include "platform/rtl/date_time.h"

class TStringList;

namespace qdb {

using TEventDays = TConfigDays;
using TEventMonths = TConfigMonths;

enum TEventDayOfMonth : uint8_t {
  md1st, md2nd, md3rd, md4th, md5th, md6th, md7th, md8th, md9th, md10th, md11th, md12th, md13th,
  md14th, md15th, md16th, md17th, md18th, md19th, md20th, md21st, md22nd, md23rd, md24th, md25th,
  md26th, md27th, md28th, md29th, md30th, md31st, mdFirstDayOfWeek, mdSecondDayOfWeek,
  mdThirdDayOfWeek, mdFourthDayOfWeek, mdLastDayOfWeek,
};

enum TEventDayOfWeek : uint8_t {
  wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday,
};

// A scheduled event as the components set and read it.
struct TEventSchedule {
  std::string Description{};
  TEventRunType RunType = rtOnce;
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  uint16_t Interval = 0;
  TEventDays Days{};
  TEventDayOfMonth DayOfMonth = md1st;
  TEventDayOfWeek DayOfWeek = wdSunday;
  TEventMonths Months{};
};

// The server's general settings; the two address lists go beside them.
struct TServerConfig {
  bool DenyLogins = false;
  uint16_t MaxConnections = 0;
  uint16_t ConnectTimeout = 0;
  uint16_t DeadSessionInterval = 0;
  uint16_t DeadSessionExpires = 0;
  uint16_t MaxDeadSessions = 0;
  std::string TempDirectory{};
};

// Texts become the engine's code page; the day numbers gain one.
TEventTimetable EngineTimetable(const TEventSchedule& schedule);
// Texts become UTF-8; the day numbers lose one.
TEventSchedule ComponentSchedule(const TEventTimetable& timetable);

// The list holds the engine's names, turned into UTF-8, in their order and nothing else.
void FillFromEngineNames(TStringList& list, const std::vector<std::string>& names);
// The list's texts in the engine's code page.
std::vector<std::string> EngineTexts(const TStringList& list);
// A user's settings with the texts in the engine's code page.
TUserSettings EngineUser(const std::string& password, const std::string& description,
                         bool administrator, uint16_t maxConnections);
// The server's settings with the texts in UTF-8; the address lists are left out.
TServerConfig ComponentConfig(const TServerSettings& settings);
// The server's settings with the texts, addresses among them, in the engine's code page.
TServerSettings EngineSettings(const TServerConfig& config, const TStringList& authorized,
                               const TStringList& blocked);

}  // namespace qdb
