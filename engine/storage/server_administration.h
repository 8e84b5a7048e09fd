// TServerAdministration: the rules of the database server's administration, kept in one place
// for the two ways in: the engine's own operations on a server engine (TDataEngine) and the
// server's administration port. It checks the names, calls the server's configuration store and
// raises the engine error of each refusal with the server's name as the remote name; the store is
// unchanged by a refused operation.
//
// A check that a database or procedure exists and the change that follows run under the store's
// section, so an administrator deleting the database or procedure in between cannot turn "no
// such database" into "the user already has rights".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/storage/server_control.h"

namespace qdb {

class TServerAdministration {
 public:
  // A ConnectTimeout below this is stored as this: a time-out of 0 would cut every connection,
  // the administrator's own among them, before its first request. Any other value is applied as
  // it stands.
  static constexpr uint16_t kMinimumConnectTimeout = 1;

  explicit TServerAdministration(TServerControl& server)
      : server_(server), store_(server.ConfigStore()) {}

  // Lists are replaced.
  void GetUserNames(std::vector<std::string>& List) const;
  void GetUser(const std::string& UserName, TUserSettings& User) const;
  void AddUser(const std::string& UserName, const TUserSettings& User);
  void ModifyUser(const std::string& UserName, const TUserSettings& User);
  void ModifyUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteUser(const std::string& UserName);

  void GetDatabaseNames(std::vector<std::string>& List) const;
  void GetDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                   std::string& ServerPath) const;
  // Refuses a name a database may not be published under (AddDatabase checks it first).
  void CheckNewDatabaseName(const std::string& DatabaseName) const;
  void AddDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                   const std::string& ServerPath);
  void ModifyDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                      const std::string& ServerPath);
  void DeleteDatabase(const std::string& DatabaseName);
  void GetDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List) const;
  uint32_t GetDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) const;
  void AddDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                       uint32_t RightsToAssign);
  void ModifyDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                          uint32_t RightsToAssign);
  void DeleteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);

  void GetProcedureNames(std::vector<std::string>& List) const;
  void GetProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) const;
  void AddProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void DeleteProcedure(const std::string& ProcedureName);
  void GetProcedureUserNames(const std::string& ProcedureName,
                             std::vector<std::string>& List) const;
  uint32_t GetProcedureUser(const std::string& ProcedureName,
                            const std::string& AuthorizedUser) const;
  void AddProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                        uint32_t RightsToAssign);
  void ModifyProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                           uint32_t RightsToAssign);
  void DeleteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser);

  void GetEventNames(std::vector<std::string>& List) const;
  // Whether the event runs now is not given.
  void GetEvent(const std::string& EventName, TEventTimetable& Event, TDateTime& LastRun) const;
  void AddEvent(const std::string& EventName, const TEventTimetable& Event);
  void ModifyEvent(const std::string& EventName, const TEventTimetable& Event);
  void DeleteEvent(const std::string& EventName);

  TServerSettings GetConfig() const;
  // Also sets the dead-session sweep to the new interval.
  void ModifyConfig(TServerSettings Settings);

 private:
  [[noreturn]] void Refuse(uint16_t code, TErrorNames names) const;
  void Require(bool ok, uint16_t code, const TErrorNames& names = {}) const {
    if (!ok) Refuse(code, names);
  }
  void RequireDatabase(const std::string& DatabaseName) const;
  void RequireProcedure(const std::string& ProcedureName) const;

  TServerControl& server_;
  TServerConfigStore& store_;
};

}  // namespace qdb
