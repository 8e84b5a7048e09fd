/*
 * Applies the administration rules on top of the server's configuration store, whose operations
 * answer mostly with a plain true or false. A typical method passes its arguments to the store and
 * gives the answer to Require, which on false goes through Refuse to raise the engine error for
 * that case. Where false could have two causes, as with the rights of a user on a database or
 * procedure, the method first takes the store's section and checks that the database or procedure
 * exists, so each cause gets its own error. Nothing is cached here: the class holds only
 * references to the server and its store, so both must outlive it.
 */
#include "engine/storage/server_administration.h"

#include <algorithm>
#include <mutex>

#include "engine/base/error_codes.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

using TStoreLock = std::lock_guard<TCriticalSection>;

// Names a database may not be published under: the engine's own in-memory and query databases.
bool IsReservedDatabaseName(const std::string& name) {
  // An empty name counts as reserved, so the check for a new database needs no separate test for
  // it.
  return name.empty() || SameText(name, "Memory") || SameText(name, "Remote_Query");
}

}  // namespace

// The names come by value because the remote name is filled in on this copy; callers give only the
// user, database, procedure or event concerned. Control must not come back from here, since the
// code after each Require relies on the condition having held.
void TServerAdministration::Refuse(uint16_t code, TErrorNames names) const {
  names.RemoteName = server_.Name();
  RaiseError(code, names);
}

// Uses the store's read operation purely as an existence test and drops the description and path
// it fills in. The answer holds only as long as the caller keeps the store's section, so take the
// section before calling this.
void TServerAdministration::RequireDatabase(const std::string& DatabaseName) const {
  std::string description, path;
  Require(store_.GetDatabase(DatabaseName, description, path), QDB_REMOTENODB,
          {.DatabaseName = DatabaseName});
}

// The counterpart of RequireDatabase for procedures, with the same condition on the section.
void TServerAdministration::RequireProcedure(const std::string& ProcedureName) const {
  std::string description;
  Require(store_.GetProcedure(ProcedureName, description), QDB_PROCEDURENOTFOUND,
          {.ProcedureName = ProcedureName});
}

// Users.

void TServerAdministration::GetUserNames(std::vector<std::string>& List) const {
  List.clear();
  store_.GetUserList(List);
}

void TServerAdministration::GetUser(const std::string& UserName, TUserSettings& User) const {
  Require(store_.GetUser(UserName, User), QDB_REMOTENOUSER, {.UserName = UserName});
}

void TServerAdministration::AddUser(const std::string& UserName, const TUserSettings& User) {
  // Tested before the store is asked, so an empty name is reported as invalid and not as a
  // duplicate. The error carries no user name, as there is none to show; Refuse still adds the
  // remote name.
  Require(!UserName.empty(), QDB_REMOTEINVUSER);
  Require(store_.AddUser(UserName, User), QDB_REMOTEDUPUSER, {.UserName = UserName});
}

void TServerAdministration::ModifyUser(const std::string& UserName, const TUserSettings& User) {
  Require(store_.ModifyUser(UserName, User), QDB_REMOTENOUSER, {.UserName = UserName});
}

// Changes the password alone; ModifyUser, by contrast, hands over a whole TUserSettings, password
// included.
void TServerAdministration::ModifyUserPassword(const std::string& UserName,
                                               const std::string& UserPassword) {
  Require(store_.ModifyUserPassword(UserName, UserPassword), QDB_REMOTENOUSER,
          {.UserName = UserName});
}

void TServerAdministration::DeleteUser(const std::string& UserName) {
  Require(store_.DeleteUser(UserName), QDB_REMOTENOUSER, {.UserName = UserName});
}

// Databases.

void TServerAdministration::GetDatabaseNames(std::vector<std::string>& List) const {
  List.clear();
  store_.GetAllDatabaseList(List);
}

void TServerAdministration::GetDatabase(const std::string& DatabaseName,
                                        std::string& DatabaseDescription,
                                        std::string& ServerPath) const {
  Require(store_.GetDatabase(DatabaseName, DatabaseDescription, ServerPath), QDB_REMOTENODB,
          {.DatabaseName = DatabaseName});
}

// Tests the name only, not whether a database of that name exists; a duplicate shows up later, in
// the store's answer to AddDatabase.
void TServerAdministration::CheckNewDatabaseName(const std::string& DatabaseName) const {
  Require(!IsReservedDatabaseName(DatabaseName), QDB_REMOTEINVDB, {.DatabaseName = DatabaseName});
}

void TServerAdministration::AddDatabase(const std::string& DatabaseName,
                                        const std::string& DatabaseDescription,
                                        const std::string& ServerPath) {
  CheckNewDatabaseName(DatabaseName);
  bool directoryError = false;
  const bool added =
      store_.AddDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError);
  // The folder failure is tested before the result, so it is never reported as a duplicate name.
  // It shares its code with a reserved name: QDB_REMOTEINVDB can mean either the name or the path
  // was refused.
  Require(!directoryError, QDB_REMOTEINVDB, {.DatabaseName = DatabaseName});
  Require(added, QDB_REMOTEDUPDB, {.DatabaseName = DatabaseName});
}

// Does not run the reserved-name check, since the name here selects an existing entry and is not
// being published anew.
void TServerAdministration::ModifyDatabase(const std::string& DatabaseName,
                                           const std::string& DatabaseDescription,
                                           const std::string& ServerPath) {
  bool directoryError = false;
  const bool changed =
      store_.ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError);
  // As in AddDatabase, the folder failure takes precedence over the plain result, which here
  // stands for an unknown database.
  Require(!directoryError, QDB_REMOTEINVDB, {.DatabaseName = DatabaseName});
  Require(changed, QDB_REMOTENODB, {.DatabaseName = DatabaseName});
}

void TServerAdministration::DeleteDatabase(const std::string& DatabaseName) {
  Require(store_.DeleteDatabase(DatabaseName), QDB_REMOTENODB, {.DatabaseName = DatabaseName});
}

void TServerAdministration::GetDatabaseUserNames(const std::string& DatabaseName,
                                                 std::vector<std::string>& List) const {
  // Cleared before the store is asked, so a caller that catches the refusal does not find the
  // names of an earlier call in the list. A single store call is enough here: the database name is
  // the only name that can be unknown.
  List.clear();
  Require(store_.GetDatabaseUserList(DatabaseName, List), QDB_REMOTENODB,
          {.DatabaseName = DatabaseName});
}

uint32_t TServerAdministration::GetDatabaseUser(const std::string& DatabaseName,
                                                const std::string& AuthorizedUser) const {
  TStoreLock lock(store_.Section());
  // The store answers false both for an unknown database and for an unknown user of a known one.
  // With the database settled first, a false below can only concern the user.
  RequireDatabase(DatabaseName);
  uint32_t rights = 0;
  Require(store_.GetDatabaseUser(DatabaseName, AuthorizedUser, rights), QDB_REMOTENODBUSER,
          {.UserName = AuthorizedUser, .DatabaseName = DatabaseName});
  return rights;
}

void TServerAdministration::AddDatabaseUser(const std::string& DatabaseName,
                                            const std::string& AuthorizedUser,
                                            uint32_t RightsToAssign) {
  // Needs nothing from the store, so it runs before the section is taken. An empty user is
  // therefore refused as invalid even when the database does not exist either.
  Require(!AuthorizedUser.empty(), QDB_REMOTEINVDBUSER, {.DatabaseName = DatabaseName});
  TStoreLock lock(store_.Section());
  // Without this check an unknown database would come out below as a user who already has rights,
  // because the store's false looks the same for both.
  RequireDatabase(DatabaseName);
  Require(store_.AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign),
          QDB_REMOTEDUPDBUSER, {.UserName = AuthorizedUser, .DatabaseName = DatabaseName});
}

void TServerAdministration::ModifyDatabaseUser(const std::string& DatabaseName,
                                               const std::string& AuthorizedUser,
                                               uint32_t RightsToAssign) {
  TStoreLock lock(store_.Section());
  RequireDatabase(DatabaseName);
  // The rights given replace the ones held; a user without an entry is refused, not added.
  Require(store_.ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign),
          QDB_REMOTENODBUSER, {.UserName = AuthorizedUser, .DatabaseName = DatabaseName});
}

void TServerAdministration::DeleteDatabaseUser(const std::string& DatabaseName,
                                               const std::string& AuthorizedUser) {
  TStoreLock lock(store_.Section());
  RequireDatabase(DatabaseName);
  Require(store_.DeleteDatabaseUser(DatabaseName, AuthorizedUser), QDB_REMOTENODBUSER,
          {.UserName = AuthorizedUser, .DatabaseName = DatabaseName});
}

// Procedures.

void TServerAdministration::GetProcedureNames(std::vector<std::string>& List) const {
  List.clear();
  store_.GetAllProcedureList(List);
}

void TServerAdministration::GetProcedure(const std::string& ProcedureName,
                                         std::string& ProcedureDescription) const {
  Require(store_.GetProcedure(ProcedureName, ProcedureDescription), QDB_PROCEDURENOTFOUND,
          {.ProcedureName = ProcedureName});
}

void TServerAdministration::AddProcedure(const std::string& ProcedureName,
                                         const std::string& ProcedureDescription) {
  // Unlike a database name, a procedure name is refused only when empty; there are no reserved
  // names.
  Require(!ProcedureName.empty(), QDB_INVPROCEDURENAME, {.ProcedureName = ProcedureName});
  Require(store_.AddProcedure(ProcedureName, ProcedureDescription), QDB_PROCEDUREEXISTS,
          {.ProcedureName = ProcedureName});
}

void TServerAdministration::ModifyProcedure(const std::string& ProcedureName,
                                            const std::string& ProcedureDescription) {
  Require(store_.ModifyProcedure(ProcedureName, ProcedureDescription), QDB_PROCEDURENOTFOUND,
          {.ProcedureName = ProcedureName});
}

void TServerAdministration::DeleteProcedure(const std::string& ProcedureName) {
  Require(store_.DeleteProcedure(ProcedureName), QDB_PROCEDURENOTFOUND,
          {.ProcedureName = ProcedureName});
}

void TServerAdministration::GetProcedureUserNames(const std::string& ProcedureName,
                                                  std::vector<std::string>& List) const {
  List.clear();
  Require(store_.GetProcedureUserList(ProcedureName, List), QDB_PROCEDURENOTFOUND,
          {.ProcedureName = ProcedureName});
}

uint32_t TServerAdministration::GetProcedureUser(const std::string& ProcedureName,
                                                 const std::string& AuthorizedUser) const {
  TStoreLock lock(store_.Section());
  // Same two-step as GetDatabaseUser: the procedure is settled first, so a false below means the
  // user has no entry for it.
  RequireProcedure(ProcedureName);
  uint32_t rights = 0;
  Require(store_.GetProcedureUser(ProcedureName, AuthorizedUser, rights),
          QDB_PROCEDUREUSERNOTFOUND, {.UserName = AuthorizedUser, .ProcedureName = ProcedureName});
  return rights;
}

void TServerAdministration::AddProcedureUser(const std::string& ProcedureName,
                                             const std::string& AuthorizedUser,
                                             uint32_t RightsToAssign) {
  // Checked ahead of the procedure, so with an empty user and an unknown procedure the error is
  // QDB_INVPROCEDUREUSER.
  Require(!AuthorizedUser.empty(), QDB_INVPROCEDUREUSER, {.ProcedureName = ProcedureName});
  TStoreLock lock(store_.Section());
  RequireProcedure(ProcedureName);
  Require(store_.AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign),
          QDB_PROCEDUREUSEREXISTS, {.UserName = AuthorizedUser, .ProcedureName = ProcedureName});
}

void TServerAdministration::ModifyProcedureUser(const std::string& ProcedureName,
                                                const std::string& AuthorizedUser,
                                                uint32_t RightsToAssign) {
  TStoreLock lock(store_.Section());
  RequireProcedure(ProcedureName);
  Require(store_.ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign),
          QDB_PROCEDUREUSERNOTFOUND, {.UserName = AuthorizedUser, .ProcedureName = ProcedureName});
}

void TServerAdministration::DeleteProcedureUser(const std::string& ProcedureName,
                                                const std::string& AuthorizedUser) {
  TStoreLock lock(store_.Section());
  // Keeps a missing procedure apart from a missing user entry; both would otherwise be raised as
  // QDB_PROCEDUREUSERNOTFOUND.
  RequireProcedure(ProcedureName);
  Require(store_.DeleteProcedureUser(ProcedureName, AuthorizedUser), QDB_PROCEDUREUSERNOTFOUND,
          {.UserName = AuthorizedUser, .ProcedureName = ProcedureName});
}

// Scheduled events.

void TServerAdministration::GetEventNames(std::vector<std::string>& List) const {
  List.clear();
  store_.GetEventList(List);
}

void TServerAdministration::GetEvent(const std::string& EventName, TEventTimetable& Event,
                                     TDateTime& LastRun) const {
  // Filled only because the store's operation demands it; the value is dropped.
  bool inProgress = false;
  Require(store_.GetEvent(EventName, Event, LastRun, inProgress), QDB_EVENTNOTFOUND,
          {.EventName = EventName});
}

void TServerAdministration::AddEvent(const std::string& EventName, const TEventTimetable& Event) {
  Require(!EventName.empty(), QDB_INVEVENTNAME);
  Require(store_.AddEvent(EventName, Event), QDB_EVENTEXISTS, {.EventName = EventName});
}

void TServerAdministration::ModifyEvent(const std::string& EventName,
                                        const TEventTimetable& Event) {
  Require(store_.ModifyEvent(EventName, Event), QDB_EVENTNOTFOUND, {.EventName = EventName});
}

void TServerAdministration::DeleteEvent(const std::string& EventName) {
  Require(store_.DeleteEvent(EventName), QDB_EVENTNOTFOUND, {.EventName = EventName});
}

// Settings.

TServerSettings TServerAdministration::GetConfig() const { return store_.GetServer(); }

// The settings come by value, so raising the time-out does not alter the caller's copy. GetConfig
// afterwards may thus show another time-out than the one passed in.
void TServerAdministration::ModifyConfig(TServerSettings Settings) {
  // A Timeout of 0 becomes 1, while 300 stays 300. Both arguments must have the same type for
  // std::max, so the constant has to stay a uint16_t like the field.
  Settings.Timeout = std::max(Settings.Timeout, kMinimumConnectTimeout);
  // Stored before the running server is told: if storing raises an error, the sweep keeps its old
  // interval and still agrees with the stored settings.
  store_.ModifyServer(Settings);
  server_.SetDeadSessionInterval(Settings.DeadSessionInterval);
}

}  // namespace qdb
