// TQDBEngine's administration of the database server this process runs: the engine must be
// active; texts go to the engine's code page and back, rights sets become masks and back, event
// days shift by one; the engine does nothing on a client engine.
#include <vector>

#include "components/engine_text.h"
#include "components/qdb_engine.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/string_list.h"

namespace qdb {

// ---- users ----

void TQDBEngine::GetServerUserNames(TStringList& List) const {
  // The engine fills a local list in its own code page, and List is refilled only after the call
  // has returned. If the call raises, the caller's list keeps what it held. The other methods that
  // fetch names work the same way.
  std::vector<std::string> names;
  // ActiveHandle is called inside the function given to Run, so the error for a stopped engine
  // takes the same way out as an error raised by the engine itself. Keep it inside when adding
  // methods.
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerUserNames(names); });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerUser(const std::string& UserName, std::string& UserPassword,
                               std::string& UserDescription, bool& IsAdministrator,
                               uint16_t& MaxConnections) const {
  // These starting values are the answer on a client engine, which leaves the record alone: two
  // empty texts, False and 0.
  TUserSettings user{.Password = {}, .Description = {}, .Administrator = false,
                     .MaxConnections = 0};
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerUser(ToEngineText(UserName), user); });
  // The four results are written only after Run has returned, so a failed call leaves the caller's
  // variables as they were.
  UserPassword = FromEngineText(user.Password);
  UserDescription = FromEngineText(user.Description);
  IsAdministrator = user.Administrator;
  MaxConnections = user.MaxConnections;
}

void TQDBEngine::AddServerUser(const std::string& UserName, const std::string& UserPassword,
                               const std::string& UserDescription, bool IsAdministrator,
                               uint16_t MaxConnections) const {
  TEngineCall::Run([&] {
    // The name goes separately as the key, while EngineUser packs the other four values into the
    // record the engine expects.
    Instance().ActiveHandle().AddServerUser(
        ToEngineText(UserName),
        EngineUser(UserPassword, UserDescription, IsAdministrator, MaxConnections));
  });
}

void TQDBEngine::ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                  const std::string& UserDescription, bool IsAdministrator,
                                  uint16_t MaxConnections) const {
  TEngineCall::Run([&] {
    // The record carries password, description, administrator flag and connection limit together.
    // To change just one of them, fetch the rest with GetServerUser first and pass them back. The
    // name is only the key, so a user cannot be renamed here.
    Instance().ActiveHandle().ModifyServerUser(
        ToEngineText(UserName),
        EngineUser(UserPassword, UserDescription, IsAdministrator, MaxConnections));
  });
}

void TQDBEngine::ModifyServerUserPassword(const std::string& UserName,
                                          const std::string& UserPassword) const {
  TEngineCall::Run([&] {
    // Sends the password alone, so a caller can change it without knowing the user's other
    // settings. Both texts are converted, as the engine compares and stores text in its own code
    // page.
    Instance().ActiveHandle().ModifyServerUserPassword(ToEngineText(UserName),
                                                       ToEngineText(UserPassword));
  });
}

void TQDBEngine::DeleteServerUser(const std::string& UserName) const {
  TEngineCall::Run([&] { Instance().ActiveHandle().DeleteServerUser(ToEngineText(UserName)); });
}

// ---- databases ----

void TQDBEngine::GetServerDatabaseNames(TStringList& List) const {
  std::vector<std::string> names;
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerDatabaseNames(names); });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerDatabase(const std::string& DatabaseName,
                                   std::string& DatabaseDescription,
                                   std::string& ServerPath) const {
  // The engine writes its own code page into these locals, so the caller's strings never hold
  // unconverted text. On a client engine they stay empty, and both results become empty texts.
  std::string description, path;
  TEngineCall::Run([&] {
    Instance().ActiveHandle().GetServerDatabase(ToEngineText(DatabaseName), description, path);
  });
  DatabaseDescription = FromEngineText(description);
  ServerPath = FromEngineText(path);
}

void TQDBEngine::AddServerDatabase(const std::string& DatabaseName,
                                   const std::string& DatabaseDescription,
                                   const std::string& ServerPath) const {
  TEngineCall::Run([&] {
    // All three texts are converted, the path included; a path with characters outside plain ASCII
    // would otherwise reach the engine in the wrong code page.
    Instance().ActiveHandle().AddServerDatabase(ToEngineText(DatabaseName),
                                                ToEngineText(DatabaseDescription),
                                                ToEngineText(ServerPath));
  });
}

void TQDBEngine::ModifyServerDatabase(const std::string& DatabaseName,
                                      const std::string& DatabaseDescription,
                                      const std::string& ServerPath) const {
  TEngineCall::Run([&] {
    // Description and path are sent together, so a caller changing one has to supply the current
    // value of the other, as GetServerDatabase returns it.
    Instance().ActiveHandle().ModifyServerDatabase(ToEngineText(DatabaseName),
                                                   ToEngineText(DatabaseDescription),
                                                   ToEngineText(ServerPath));
  });
}

void TQDBEngine::DeleteServerDatabase(const std::string& DatabaseName) const {
  TEngineCall::Run(
      [&] { Instance().ActiveHandle().DeleteServerDatabase(ToEngineText(DatabaseName)); });
}

void TQDBEngine::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                            TStringList& List) const {
  std::vector<std::string> names;
  TEngineCall::Run([&] {
    // Text crosses in both directions here: the database name is converted on the way in, the user
    // names on the way out.
    Instance().ActiveHandle().GetServerDatabaseUserNames(ToEngineText(DatabaseName), names);
  });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerDatabaseUser(const std::string& DatabaseName,
                                       const std::string& AuthorizedUser,
                                       TDatabaseRights& UserRights) const {
  // The engine speaks in bit masks and the components in sets. Starting from 0 means a client
  // engine, which does not write the mask, yields the empty set instead of a random one.
  uint32_t mask = 0;
  TEngineCall::Run([&] {
    Instance().ActiveHandle().GetServerDatabaseUser(ToEngineText(DatabaseName),
                                                    ToEngineText(AuthorizedUser), mask);
  });
  // Converted after Run, so UserRights keeps its old value if the call raises.
  UserRights = RightsToDatabaseRights(mask);
}

void TQDBEngine::AddServerDatabaseUser(const std::string& DatabaseName,
                                       const std::string& AuthorizedUser,
                                       TDatabaseRights RightsToAssign) const {
  TEngineCall::Run([&] {
    // The set is turned into a mask as the call is made; GetServerDatabaseUser does the reverse
    // with RightsToDatabaseRights. A right added to the components has to be known to both
    // conversions, or it is lost in one direction.
    Instance().ActiveHandle().AddServerDatabaseUser(ToEngineText(DatabaseName),
                                                    ToEngineText(AuthorizedUser),
                                                    DatabaseRightsToRights(RightsToAssign));
  });
}

void TQDBEngine::ModifyServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser,
                                          TDatabaseRights RightsToAssign) const {
  TEngineCall::Run([&] {
    // One complete mask is sent, with no separate lists of rights to add and to remove. To add a
    // right, read the set with GetServerDatabaseUser, extend it and pass the result.
    Instance().ActiveHandle().ModifyServerDatabaseUser(ToEngineText(DatabaseName),
                                                       ToEngineText(AuthorizedUser),
                                                       DatabaseRightsToRights(RightsToAssign));
  });
}

void TQDBEngine::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser) const {
  TEngineCall::Run([&] {
    // The pair of database and user is the key: this addresses the user's entry on that one
    // database, while DeleteServerUser addresses the user itself.
    Instance().ActiveHandle().DeleteServerDatabaseUser(ToEngineText(DatabaseName),
                                                       ToEngineText(AuthorizedUser));
  });
}

// ---- procedures ----

void TQDBEngine::GetServerProcedureNames(TStringList& List) const {
  std::vector<std::string> names;
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerProcedureNames(names); });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerProcedure(const std::string& ProcedureName,
                                    std::string& ProcedureDescription) const {
  // A local receives the engine's text, so ProcedureDescription changes only after a successful
  // call, and becomes empty on a client engine.
  std::string description;
  TEngineCall::Run([&] {
    Instance().ActiveHandle().GetServerProcedure(ToEngineText(ProcedureName), description);
  });
  ProcedureDescription = FromEngineText(description);
}

void TQDBEngine::AddServerProcedure(const std::string& ProcedureName,
                                    const std::string& ProcedureDescription) const {
  TEngineCall::Run([&] {
    Instance().ActiveHandle().AddServerProcedure(ToEngineText(ProcedureName),
                                                 ToEngineText(ProcedureDescription));
  });
}

void TQDBEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                       const std::string& ProcedureDescription) const {
  TEngineCall::Run([&] {
    // The description is the only value that can be changed; the procedure's name serves as the
    // key.
    Instance().ActiveHandle().ModifyServerProcedure(ToEngineText(ProcedureName),
                                                    ToEngineText(ProcedureDescription));
  });
}

void TQDBEngine::DeleteServerProcedure(const std::string& ProcedureName) const {
  TEngineCall::Run(
      [&] { Instance().ActiveHandle().DeleteServerProcedure(ToEngineText(ProcedureName)); });
}

void TQDBEngine::GetServerProcedureUserNames(const std::string& ProcedureName,
                                             TStringList& List) const {
  std::vector<std::string> names;
  TEngineCall::Run([&] {
    Instance().ActiveHandle().GetServerProcedureUserNames(ToEngineText(ProcedureName), names);
  });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerProcedureUser(const std::string& ProcedureName,
                                        const std::string& AuthorizedUser,
                                        TProcedureRights& UserRights) const {
  // As with database rights, 0 stands for no rights and is what remains when a client engine
  // leaves the mask alone.
  uint32_t mask = 0;
  TEngineCall::Run([&] {
    Instance().ActiveHandle().GetServerProcedureUser(ToEngineText(ProcedureName),
                                                     ToEngineText(AuthorizedUser), mask);
  });
  // Procedure rights have their own set type and their own pair of conversions. The masks of
  // databases and procedures are both plain uint32_t, so the compiler would not notice if the two
  // conversions were mixed up.
  UserRights = RightsToProcedureRights(mask);
}

void TQDBEngine::AddServerProcedureUser(const std::string& ProcedureName,
                                        const std::string& AuthorizedUser,
                                        TProcedureRights RightsToAssign) const {
  TEngineCall::Run([&] {
    // The set becomes a mask through ProcedureRightsToRights, the counterpart of the conversion in
    // GetServerProcedureUser.
    Instance().ActiveHandle().AddServerProcedureUser(ToEngineText(ProcedureName),
                                                     ToEngineText(AuthorizedUser),
                                                     ProcedureRightsToRights(RightsToAssign));
  });
}

void TQDBEngine::ModifyServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser,
                                           TProcedureRights RightsToAssign) const {
  TEngineCall::Run([&] {
    // Like its database counterpart, this sends the complete mask, so rights the user should keep
    // must be in the set too.
    Instance().ActiveHandle().ModifyServerProcedureUser(ToEngineText(ProcedureName),
                                                        ToEngineText(AuthorizedUser),
                                                        ProcedureRightsToRights(RightsToAssign));
  });
}

void TQDBEngine::DeleteServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser) const {
  TEngineCall::Run([&] {
    Instance().ActiveHandle().DeleteServerProcedureUser(ToEngineText(ProcedureName),
                                                        ToEngineText(AuthorizedUser));
  });
}

// ---- scheduled events ----

void TQDBEngine::GetServerEventNames(TStringList& List) const {
  std::vector<std::string> names;
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerEventNames(names); });
  FillFromEngineNames(List, names);
}

void TQDBEngine::GetServerEvent(const std::string& EventName, TEventSchedule& Event,
                                TDateTime& EventLastRun) const {
  TEngineCall::Run([&] {
    TDataEngine& engine = Instance().ActiveHandle();
    // An engine without a server has no timetable to give. Returning a blank schedule here keeps
    // an unfilled TEventTimetable from going through ComponentSchedule, which shifts days and
    // would translate values that nobody set.
    if (engine.Server() == nullptr) {
      Event = TEventSchedule{};
      EventLastRun = 0;
      return;
    }
    TEventTimetable timetable;
    // The last run needs no conversion, so the engine writes it straight into the caller's
    // variable; the timetable goes through a local first.
    engine.GetServerEvent(ToEngineText(EventName), timetable, EventLastRun);
    // Brings the engine's days back to the components' numbering, the reverse of the shift
    // EngineTimetable makes. Event is assigned only once the engine call has succeeded.
    Event = ComponentSchedule(timetable);
  });
}

void TQDBEngine::AddServerEvent(const std::string& EventName, const TEventSchedule& Event) const {
  TEngineCall::Run([&] {
    // EngineTimetable runs inside the function given to Run, so an error it raises is handled like
    // one from the engine call.
    Instance().ActiveHandle().AddServerEvent(ToEngineText(EventName), EngineTimetable(Event));
  });
}

void TQDBEngine::ModifyServerEvent(const std::string& EventName,
                                   const TEventSchedule& Event) const {
  TEngineCall::Run([&] {
    // The whole timetable is rebuilt from Event, so start from the schedule GetServerEvent
    // returned when only part of it should change.
    Instance().ActiveHandle().ModifyServerEvent(ToEngineText(EventName), EngineTimetable(Event));
  });
}

void TQDBEngine::DeleteServerEvent(const std::string& EventName) const {
  TEngineCall::Run([&] { Instance().ActiveHandle().DeleteServerEvent(ToEngineText(EventName)); });
}

// ---- settings and log ----

void TQDBEngine::GetServerConfig(TServerConfig& Config, TStringList& AuthorizedAddresses,
                                 TStringList& BlockedAddresses) const {
  // Declared outside the function because the two address lists are read from it after Run has
  // returned.
  TServerSettings settings;
  TEngineCall::Run([&] {
    TDataEngine& engine = Instance().ActiveHandle();
    engine.GetServerConfig(settings);
    // The assignment follows the engine call, so if that call raises, neither Config nor the two
    // lists below have been touched.
    Config = ComponentConfig(settings);
  });
  FillFromEngineNames(AuthorizedAddresses, settings.AuthorizedAddresses);
  FillFromEngineNames(BlockedAddresses, settings.BlockedAddresses);
}

void TQDBEngine::ModifyServerConfig(const TServerConfig& Config,
                                    const TStringList& AuthorizedAddresses,
                                    const TStringList& BlockedAddresses) const {
  TEngineCall::Run([&] {
    // The configuration and both address lists become a single settings record. All three have to
    // be supplied on each call; to edit one, read them with GetServerConfig, change it and pass
    // all three back.
    const TServerSettings settings = EngineSettings(Config, AuthorizedAddresses, BlockedAddresses);
    Instance().ActiveHandle().ModifyServerConfig(settings);
  });
}

int32_t TQDBEngine::GetServerLogCount() const {
  // Stays 0 when the engine writes no count, as on a client engine.
  int32_t count = 0;
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerLogCount(count); });
  return count;
}

TLogRecord TQDBEngine::GetServerLogRecord(int32_t Number) const {
  // The braces zero the numbers and empty the texts, so a call that fills nothing returns a blank
  // record, not leftover memory.
  TDataLogRecord record{};
  TEngineCall::Run([&] { Instance().ActiveHandle().GetServerLogRecord(Number, record); });
  // Walks over pointers to the four text members so that each is converted in place; a loop over
  // the strings themselves would change copies. A text member added to the record has to be added
  // to this list.
  for (std::string* text : {&record.Text, &record.ClientAddress, &record.ClientUser,
                            &record.ClientRequestName})
    *text = FromEngineText(*text);
  return record;
}

// ---- the listeners and the sessions ----

void TQDBEngine::StartAdminServer() const {
  // The administration and main listeners are started and stopped by separate calls, so one can
  // run without the other.
  TEngineCall::Run([&] { Instance().ActiveHandle().StartAdminServer(); });
}

void TQDBEngine::StopAdminServer() const {
  TEngineCall::Run([&] { Instance().ActiveHandle().StopAdminServer(); });
}

void TQDBEngine::StartMainServer() const {
  TEngineCall::Run([&] { Instance().ActiveHandle().StartMainServer(); });
}

void TQDBEngine::StopMainServer() const {
  TEngineCall::Run([&] { Instance().ActiveHandle().StopMainServer(); });
}

TDateTime TQDBEngine::GetServerUTCDateTime() const {
  // Run hands back what the function returns, so the plain queries from here on need no local
  // variable for the result.
  return TEngineCall::Run([&] { return Instance().ActiveHandle().GetServerUTCDateTime(); });
}

int64_t TQDBEngine::GetServerUpTime() const {
  return TEngineCall::Run([&] { return Instance().ActiveHandle().GetServerUpTime(); });
}

double TQDBEngine::GetServerMemoryUsage() const {
  return TEngineCall::Run([&] { return Instance().ActiveHandle().GetServerMemoryUsage(); });
}

int32_t TQDBEngine::GetServerSessionCount() const {
  return TEngineCall::Run([&] { return Instance().ActiveHandle().GetServerSessionCount(); });
}

int32_t TQDBEngine::GetServerConnectedSessionCount() const {
  return TEngineCall::Run(
      [&] { return Instance().ActiveHandle().GetServerConnectedSessionCount(); });
}

bool TQDBEngine::GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID,
                                      TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                                      std::string& UserName, std::string& UserAddress,
                                      bool& Encrypted, std::string& LastUserAddress) const {
  // A local takes the whole answer, so the caller's seven variables are not touched before it is
  // known that the session exists.
  TServerSessionInfo info;
  const bool found = TEngineCall::Run(
      [&] { return Instance().ActiveHandle().GetServerSessionInfo(SessionNum, info); });
  // Sessions are counted from 1: with three of them, 1 to 3 succeed and 4 returns here with the
  // caller's variables unchanged. The count can change between calls, so rely on this result
  // rather than on an earlier GetServerSessionCount.
  if (!found) return false;
  // This is the session's handle, not its position SessionNum; it is the number to pass to
  // DisconnectServerSession and RemoveServerSession.
  SessionID = info.Handle;
  CreatedOn = info.Created;
  LastConnectedOn = info.LastConnected;
  UserName = FromEngineText(info.UserName);
  UserAddress = FromEngineText(info.UserAddress);
  Encrypted = info.IsEncrypted;
  LastUserAddress = FromEngineText(info.LastAddress);
  return true;
}

bool TQDBEngine::DisconnectServerSession(int32_t SessionID) const {
  return TEngineCall::Run(
      [&] { return Instance().ActiveHandle().DisconnectServerSession(SessionID); });
}

bool TQDBEngine::RemoveServerSession(int32_t SessionID) const {
  return TEngineCall::Run([&] { return Instance().ActiveHandle().RemoveServerSession(SessionID); });
}

}  // namespace qdb
