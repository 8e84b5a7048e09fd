// The engine's administration of its database server: each operation hands over to the one
// rule set of TServerAdministration when the engine has a server, and does nothing otherwise.
#include "engine/storage/data_engine.h"
#include "engine/storage/server_administration.h"

namespace qdb {

namespace {

// Runs the call on the server's administration; nothing without a server.
template <typename Call>
void Administer(TServerControl* server, Call call) {
  // Without a server the call never runs, so what the caller passed by reference keeps its value
  // unless it was cleared beforehand.
  if (server == nullptr) return;
  // The administration object lives for this one call; nothing may keep a reference to it
  // afterwards.
  TServerAdministration administration(*server);
  // Nothing is caught here, so an exception from the administration reaches the caller of the
  // engine method.
  call(administration);
}

// Clears the list, then fills it as Administer does.
template <typename Fill>
void FillList(TServerControl* server, std::vector<std::string>& List, Fill fill) {
  // Clearing comes before the server test, so a reused list comes back empty, not with old names,
  // when there is no server.
  List.clear();
  Administer(server, fill);
}

}  // namespace

// The lambda captures the same vector that FillList clears, so the names land directly in the
// caller's list.
void TDataEngine::GetServerUserNames(std::vector<std::string>& List) {
  FillList(server_.get(), List, [&](auto& a) { a.GetUserNames(List); });
}

// User is filled in place. Without a server it keeps what the caller had in it, and nothing is
// returned to tell the two cases apart.
void TDataEngine::GetServerUser(const std::string& UserName, TUserSettings& User) {
  Administer(server_.get(), [&](auto& a) { a.GetUser(UserName, User); });
}

// A normal return does not prove that a user was added: without a server the call ends just as
// quietly. The same holds for the other add, modify and delete methods.
void TDataEngine::AddServerUser(const std::string& UserName, const TUserSettings& User) {
  Administer(server_.get(), [&](auto& a) { a.AddUser(UserName, User); });
}

void TDataEngine::ModifyServerUser(const std::string& UserName, const TUserSettings& User) {
  Administer(server_.get(), [&](auto& a) { a.ModifyUser(UserName, User); });
}

// Takes the password by itself, so the caller needs no TUserSettings as ModifyServerUser does.
void TDataEngine::ModifyServerUserPassword(const std::string& UserName,
                                           const std::string& UserPassword) {
  Administer(server_.get(), [&](auto& a) { a.ModifyUserPassword(UserName, UserPassword); });
}

void TDataEngine::DeleteServerUser(const std::string& UserName) {
  Administer(server_.get(), [&](auto& a) { a.DeleteUser(UserName); });
}

void TDataEngine::GetServerDatabaseNames(std::vector<std::string>& List) {
  FillList(server_.get(), List, [&](auto& a) { a.GetDatabaseNames(List); });
}

// Both strings are outputs and stay as they were without a server; a caller that reuses them
// should clear them first.
void TDataEngine::GetServerDatabase(const std::string& DatabaseName,
                                    std::string& DatabaseDescription, std::string& ServerPath) {
  Administer(server_.get(), [&](auto& a) { a.GetDatabase(DatabaseName, DatabaseDescription, ServerPath); });
}

// The three strings share one type, so a swapped description and path would still compile; the
// order is name, description, path.
void TDataEngine::AddServerDatabase(const std::string& DatabaseName,
                                    const std::string& DatabaseDescription,
                                    const std::string& ServerPath) {
  Administer(server_.get(), [&](auto& a) { a.AddDatabase(DatabaseName, DatabaseDescription, ServerPath); });
}

void TDataEngine::ModifyServerDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  Administer(server_.get(), [&](auto& a) { a.ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath); });
}

void TDataEngine::DeleteServerDatabase(const std::string& DatabaseName) {
  Administer(server_.get(), [&](auto& a) { a.DeleteDatabase(DatabaseName); });
}

// DatabaseName must not refer to an element of List: the list is cleared before the name is read,
// which would leave the reference dangling.
void TDataEngine::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                             std::vector<std::string>& List) {
  FillList(server_.get(), List,
           [&](auto& a) { a.GetDatabaseUserNames(DatabaseName, List); });
}

// The rights come back as a return value, so this method tests for the server itself instead of
// passing a lambda to Administer.
void TDataEngine::GetServerDatabaseUser(const std::string& DatabaseName,
                                        const std::string& AuthorizedUser, uint32_t& UserRights) {
  // The assignment happens after the call returns, so UserRights keeps its old value both without
  // a server and when the call throws.
  if (server_) UserRights = TServerAdministration(*server_).GetDatabaseUser(DatabaseName,
                                                                            AuthorizedUser);
}

// The database comes before the user in each of these methods; both are strings, so the compiler
// would not notice a swap. The rights are handed on unaltered.
void TDataEngine::AddServerDatabaseUser(const std::string& DatabaseName,
                                        const std::string& AuthorizedUser,
                                        uint32_t RightsToAssign) {
  Administer(server_.get(), [&](auto& a) { a.AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign); });
}

// RightsToAssign goes over as one complete number; nothing here merges it with the rights the user
// already has.
void TDataEngine::ModifyServerDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           uint32_t RightsToAssign) {
  Administer(server_.get(), [&](auto& a) { a.ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign); });
}

void TDataEngine::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser) {
  Administer(server_.get(), [&](auto& a) { a.DeleteDatabaseUser(DatabaseName, AuthorizedUser); });
}

void TDataEngine::GetServerProcedureNames(std::vector<std::string>& List) {
  FillList(server_.get(), List, [&](auto& a) { a.GetProcedureNames(List); });
}

// Only the description is an output; it is left alone when there is no server.
void TDataEngine::GetServerProcedure(const std::string& ProcedureName,
                                     std::string& ProcedureDescription) {
  Administer(server_.get(), [&](auto& a) { a.GetProcedure(ProcedureName, ProcedureDescription); });
}

void TDataEngine::AddServerProcedure(const std::string& ProcedureName,
                                     const std::string& ProcedureDescription) {
  Administer(server_.get(), [&](auto& a) { a.AddProcedure(ProcedureName, ProcedureDescription); });
}

void TDataEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
  Administer(server_.get(), [&](auto& a) { a.ModifyProcedure(ProcedureName, ProcedureDescription); });
}

void TDataEngine::DeleteServerProcedure(const std::string& ProcedureName) {
  Administer(server_.get(), [&](auto& a) { a.DeleteProcedure(ProcedureName); });
}

// As with database users, ProcedureName must not be an element of List, since clearing the list
// would destroy it before use.
void TDataEngine::GetServerProcedureUserNames(const std::string& ProcedureName,
                                              std::vector<std::string>& List) {
  FillList(server_.get(), List,
           [&](auto& a) { a.GetProcedureUserNames(ProcedureName, List); });
}

// Works as GetServerDatabaseUser does: the result is assigned after a successful call, and
// otherwise UserRights is unchanged.
void TDataEngine::GetServerProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser, uint32_t& UserRights) {
  if (server_)
    UserRights = TServerAdministration(*server_).GetProcedureUser(ProcedureName, AuthorizedUser);
}

void TDataEngine::AddServerProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser,
                                         uint32_t RightsToAssign) {
  Administer(server_.get(), [&](auto& a) { a.AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign); });
}

void TDataEngine::ModifyServerProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            uint32_t RightsToAssign) {
  Administer(server_.get(), [&](auto& a) { a.ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign); });
}

void TDataEngine::DeleteServerProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser) {
  Administer(server_.get(), [&](auto& a) { a.DeleteProcedureUser(ProcedureName, AuthorizedUser); });
}

void TDataEngine::GetServerEventNames(std::vector<std::string>& List) {
  FillList(server_.get(), List, [&](auto& a) { a.GetEventNames(List); });
}

// Event and LastRun are both filled by the one call. Without a server neither is touched, so
// LastRun must not be read as a real time unless the caller set it beforehand.
void TDataEngine::GetServerEvent(const std::string& EventName, TEventTimetable& Event,
                                 TDateTime& LastRun) {
  Administer(server_.get(), [&](auto& a) { a.GetEvent(EventName, Event, LastRun); });
}

// The timetable is passed by reference and used before the method returns, so a temporary will do.
void TDataEngine::AddServerEvent(const std::string& EventName, const TEventTimetable& Event) {
  Administer(server_.get(), [&](auto& a) { a.AddEvent(EventName, Event); });
}

void TDataEngine::ModifyServerEvent(const std::string& EventName, const TEventTimetable& Event) {
  Administer(server_.get(), [&](auto& a) { a.ModifyEvent(EventName, Event); });
}

void TDataEngine::DeleteServerEvent(const std::string& EventName) {
  Administer(server_.get(), [&](auto& a) { a.DeleteEvent(EventName); });
}

void TDataEngine::GetServerConfig(TServerSettings& Settings) {
  // Matters when there is no server: the two address lists come back empty while the other
  // settings keep the caller's values. With a server the assignment below replaces the whole
  // structure.
  Settings.AuthorizedAddresses.clear();
  Settings.BlockedAddresses.clear();
  if (server_) Settings = TServerAdministration(*server_).GetConfig();
}

// The settings go over as one structure, so the caller must supply every field, not just the
// changed one.
void TDataEngine::ModifyServerConfig(const TServerSettings& Settings) {
  Administer(server_.get(), [&](auto& a) { a.ModifyConfig(Settings); });
}

}  // namespace qdb
