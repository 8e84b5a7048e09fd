// TServerControl: what the engine asks of its database server. The server is built in its own
// module, which the engine never links; the engine holds it through this interface and forwards
// the listener control, the state queries and the administration of a server engine to it.
//
// TServerConfigStore is the server's stored configuration as the administration sees it: every
// operation answers False for an unknown name (or, for an Add, a name already there) and raises
// nothing; each runs under the store's re-entrant section, which a caller may also hold around
// several operations to make a check and a change one step. The rules and errors of the
// administration live once, in TServerAdministration (server_administration.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/critical_section.h"
#include "platform/rtl/date_time.h"

namespace qdb {

// One row of GetServerSessionInfo.
struct TServerSessionInfo {
  int32_t Handle = 0;
  TDateTime Created = 0;
  TDateTime LastConnected = 0;
  std::string UserName{};
  std::string UserAddress{};
  bool IsEncrypted = false;
  std::string LastAddress{};
};

// The server settings as GetServer reads and ModifyServer replaces them.
struct TServerSettings {
  bool DenyLogins = false;
  uint16_t MaxConnections = 100;
  uint16_t Timeout = 300;
  uint16_t DeadSessionInterval = 30;
  uint16_t DeadSessionExpires = 43200;
  uint16_t MaxDeadSessions = 64;
  std::string TemporaryDirectory;
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
};

// A user as AddUser, ModifyUser and GetUser take and give it.
struct TUserSettings {
  std::string Password;
  std::string Description;
  bool Administrator = false;
  uint16_t MaxConnections = 100;
};

enum TEventRunType : uint8_t {
  rtOnce = 0,
  rtHourly = 1,
  rtDaily = 2,
  rtWeekly = 3,
  rtMonthly = 4,
  rtMinute = 5,
};

using TConfigDays = std::array<bool, 7>;
using TConfigMonths = std::array<bool, 12>;

// What an administrator sets of a scheduled event. The day of month (1 to 31, then 32 to 36 for
// the first to fourth and the last weekday of the month) and the day of week (1 Sunday to 7
// Saturday) count from 1.
struct TEventTimetable {
  std::string Description{};
  TEventRunType RunType = rtOnce;
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  uint16_t Interval = 0;
  TConfigDays Days{};
  uint8_t DayOfMonth = 0;
  uint8_t DayOfWeek = 0;
  TConfigMonths Months{};
};

class TServerConfigStore {
 public:
  virtual ~TServerConfigStore() = default;

  // The section every operation takes; re-entrant.
  virtual TCriticalSection& Section() const = 0;

  virtual void GetUserList(std::vector<std::string>& list) const = 0;
  virtual void GetAllDatabaseList(std::vector<std::string>& list) const = 0;
  virtual void GetAllProcedureList(std::vector<std::string>& list) const = 0;
  virtual void GetEventList(std::vector<std::string>& list) const = 0;

  virtual bool AddUser(const std::string& userName, const TUserSettings& user) = 0;
  virtual bool ModifyUser(const std::string& userName, const TUserSettings& user) = 0;
  virtual bool ModifyUserPassword(const std::string& userName, const std::string& password) = 0;
  virtual bool DeleteUser(const std::string& userName) = 0;
  virtual bool GetUser(const std::string& userName, TUserSettings& user) const = 0;

  // directoryError: the path names a folder that can be neither found nor created.
  virtual bool AddDatabase(const std::string& databaseName, const std::string& description,
                           const std::string& dataPath, bool& directoryError) = 0;
  virtual bool ModifyDatabase(const std::string& databaseName, const std::string& description,
                              const std::string& dataPath, bool& directoryError) = 0;
  virtual bool DeleteDatabase(const std::string& databaseName) = 0;
  virtual bool GetDatabase(const std::string& databaseName, std::string& description,
                           std::string& dataPath) const = 0;
  virtual bool GetDatabaseUserList(const std::string& databaseName,
                                   std::vector<std::string>& list) const = 0;
  virtual bool AddDatabaseUser(const std::string& databaseName, const std::string& pattern,
                               uint32_t rights) = 0;
  virtual bool ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                  uint32_t rights) = 0;
  virtual bool DeleteDatabaseUser(const std::string& databaseName, const std::string& pattern) = 0;
  virtual bool GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                               uint32_t& rights) const = 0;

  virtual bool AddProcedure(const std::string& procedureName, const std::string& description) = 0;
  virtual bool ModifyProcedure(const std::string& procedureName,
                               const std::string& description) = 0;
  virtual bool DeleteProcedure(const std::string& procedureName) = 0;
  virtual bool GetProcedure(const std::string& procedureName, std::string& description) const = 0;
  virtual bool GetProcedureUserList(const std::string& procedureName,
                                    std::vector<std::string>& list) const = 0;
  virtual bool AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                                uint32_t rights) = 0;
  virtual bool ModifyProcedureUser(const std::string& procedureName, const std::string& pattern,
                                   uint32_t rights) = 0;
  virtual bool DeleteProcedureUser(const std::string& procedureName,
                                   const std::string& pattern) = 0;
  virtual bool GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                                uint32_t& rights) const = 0;

  virtual bool AddEvent(const std::string& eventName, const TEventTimetable& timetable) = 0;
  virtual bool ModifyEvent(const std::string& eventName, const TEventTimetable& timetable) = 0;
  virtual bool DeleteEvent(const std::string& eventName) = 0;
  virtual bool GetEvent(const std::string& eventName, TEventTimetable& timetable,
                        TDateTime& lastRun, bool& inProgress) const = 0;

  virtual TServerSettings GetServer() const = 0;
  virtual void ModifyServer(const TServerSettings& settings) = 0;
};

class TServerControl {
 public:
  virtual ~TServerControl() = default;

  // The remote name of the administration's errors.
  virtual const std::string& Name() const = 0;
  virtual TServerConfigStore& ConfigStore() = 0;
  // The dead-session sweep's period, in seconds.
  virtual void SetDeadSessionInterval(uint16_t seconds) = 0;

  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  // Whole seconds since the main listener started, -1 while it is stopped.
  virtual int64_t GetUpTime() const = 0;
  virtual int32_t GetServerSessionCount() = 0;
  virtual int32_t GetConnectedServerSessionCount() = 0;
  // The sessionNumber-th server session (from 1, in handle order); false when there is none.
  virtual bool GetServerSessionInfo(int32_t sessionNumber, TServerSessionInfo& info) = 0;
  virtual bool DisconnectServerSession(int32_t handle) = 0;
  virtual bool RemoveServerSession(int32_t handle) = 0;
};

}  // namespace qdb
