// A remote session component's administration of its server: texts to the engine's code page and
// back, rights sets to masks, event days shifted by one; a local session asks nothing.
#include <algorithm>

#include "components/component_messages.h"
#include "components/engine_param_form.h"
#include "components/engine_text.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_session.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"

namespace qdb {

namespace {

// Runs the call on the remote half, turning engine errors into the components' form; nothing
// on a local session, whose answer is `none`.
template <typename R, typename F>
R Ask(TRemoteSession* remote, R none, F call) {
  // R is deduced from `none`, not from the call's result, so the caller's choice of literal
  // decides the type the engine's answer is converted to. A null `remote` returns `none` before
  // `call` is touched, so text conversions written inside the lambda are not run for a local
  // session.
  if (remote == nullptr) return none;
  return TEngineCall::Run([&] { return call(*remote); });
}

// The counterpart of Ask for calls without a result. Answers come back through variables the
// lambda captured by reference, so on a local session those variables keep the values they had
// before the call; each caller below picks its starting values with that in mind.
template <typename F>
void Tell(TRemoteSession* remote, F call) {
  if (remote != nullptr) TEngineCall::Run([&] { call(*remote); });
}

// A list of names fetched by `fetch`; empty on a local session.
template <typename F>
void FillFrom(TRemoteSession* remote, TStringList& list, F fetch) {
  // The names are collected in a local vector first. If the fetch raises, control leaves before
  // the caller's list is changed, so a failed call does not leave a half-filled list.
  std::vector<std::string> names;
  Tell(remote, [&](TRemoteSession& r) { fetch(r, names); });
  // This runs on a local session too, with `names` still empty, which is what clears the caller's
  // old entries there.
  FillFromEngineNames(list, names);
}

}  // namespace

// The gate each administration call passes through, with three outcomes: an inactive session
// raises, a local one gives null, a remote one gives its remote half. It tests Active() and reads
// handle_ directly because Handle() would start an inactive session instead of refusing. The
// pointer belongs to the engine session, so callers fetch it anew for each call and do not store
// it.
TRemoteSession* TQDBSession::AdministeredServer() {
  if (!Active()) DatabaseError(msg::kSessionInactive);
  return handle_->IsRemote() ? &handle_->Remote() : nullptr;
}

// ---- users ----

void TQDBSession::GetRemoteUserNames(TStringList& List) {
  FillFrom(AdministeredServer(), List,
           [](TRemoteSession& r, std::vector<std::string>& names) { r.GetRemoteUserNames(names); });
}

// All four results are overwritten after the call returns. If the session is inactive or the
// server call raises, the caller's variables are left as they were.
void TQDBSession::GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                                std::string& UserDescription, bool& IsAdministrator,
                                uint16_t& MaxConnections) {
  // These starting values are also the answer on a local session: two empty texts, False and 0.
  TUserSettings user{.Password = {}, .Description = {}, .Administrator = false,
                     .MaxConnections = 0};
  Tell(AdministeredServer(), [&](TRemoteSession& r) { r.GetRemoteUser(ToEngineText(UserName), user); });
  UserPassword = FromEngineText(user.Password);
  UserDescription = FromEngineText(user.Description);
  IsAdministrator = user.Administrator;
  MaxConnections = user.MaxConnections;
}

// UserName is converted here, while the password and description go to EngineUser in UTF-8, since
// that helper builds the engine's form of the user record. Converting them here as well would
// convert them twice.
void TQDBSession::AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                const std::string& UserDescription, bool IsAdministrator,
                                uint16_t MaxConnections) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteUser(ToEngineText(UserName),
                    EngineUser(UserPassword, UserDescription, IsAdministrator, MaxConnections));
  });
}

// The full user record is sent, with no way to mark a field as unchanged. To alter just
// MaxConnections, a caller first reads the other three values with GetRemoteUser and passes them
// back.
void TQDBSession::ModifyRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                   const std::string& UserDescription, bool IsAdministrator,
                                   uint16_t MaxConnections) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteUser(ToEngineText(UserName),
                       EngineUser(UserPassword, UserDescription, IsAdministrator, MaxConnections));
  });
}

// Sends the new password alone, so the caller need not know the user's description, administrator
// flag or connection limit as ModifyRemoteUser requires.
void TQDBSession::ModifyRemoteUserPassword(const std::string& UserName,
                                           const std::string& UserPassword) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteUserPassword(ToEngineText(UserName), ToEngineText(UserPassword));
  });
}

void TQDBSession::DeleteRemoteUser(const std::string& UserName) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) { r.DeleteRemoteUser(ToEngineText(UserName)); });
}

// ---- databases ----

void TQDBSession::GetRemoteDatabaseNames(TStringList& List) {
  FillFrom(AdministeredServer(), List, [](TRemoteSession& r, std::vector<std::string>& names) {
    r.GetRemoteDatabaseNames(names);
  });
}

void TQDBSession::GetRemoteDatabase(const std::string& DatabaseName,
                                    std::string& DatabaseDescription, std::string& ServerPath) {
  // The engine writes its own code page into these locals, so the caller's strings do not hold
  // unconverted text, even if the call fails halfway. On a local session both stay empty and the
  // caller's strings are emptied below.
  std::string description, path;
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.GetRemoteDatabase(ToEngineText(DatabaseName), description, path);
  });
  DatabaseDescription = FromEngineText(description);
  ServerPath = FromEngineText(path);
}

void TQDBSession::AddRemoteDatabase(const std::string& DatabaseName,
                                    const std::string& DatabaseDescription,
                                    const std::string& ServerPath) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteDatabase(ToEngineText(DatabaseName), ToEngineText(DatabaseDescription),
                        ToEngineText(ServerPath));
  });
}

// Description and path travel together, so changing one means passing the current value of the
// other, as read by GetRemoteDatabase.
void TQDBSession::ModifyRemoteDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteDatabase(ToEngineText(DatabaseName), ToEngineText(DatabaseDescription),
                           ToEngineText(ServerPath));
  });
}

void TQDBSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
  Tell(AdministeredServer(),
       [&](TRemoteSession& r) { r.DeleteRemoteDatabase(ToEngineText(DatabaseName)); });
}

// The lambda captures DatabaseName by reference, which is sound because FillFrom runs it before
// returning.
void TQDBSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName, TStringList& List) {
  FillFrom(AdministeredServer(), List, [&](TRemoteSession& r, std::vector<std::string>& names) {
    r.GetRemoteDatabaseUserNames(ToEngineText(DatabaseName), names);
  });
}

void TQDBSession::GetRemoteDatabaseUser(const std::string& DatabaseName,
                                        const std::string& AuthorizedUser,
                                        TDatabaseRights& UserRights) {
  // The engine returns the rights as a signed 32-bit mask, and a local session gives mask 0.
  // UserRights is assigned from the mask in either case, so it does not keep its earlier contents
  // on a local session.
  const int32_t mask = Ask(AdministeredServer(), 0, [&](TRemoteSession& r) {
    return r.GetRemoteDatabaseUser(ToEngineText(DatabaseName), ToEngineText(AuthorizedUser));
  });
  // The cast keeps the bit pattern: a mask with just the top bit set arrives as -2147483648 and
  // becomes 0x80000000, so no right is lost to the sign.
  UserRights = RightsToDatabaseRights(static_cast<uint32_t>(mask));
}

// The reverse path of GetRemoteDatabaseUser: rights set to unsigned mask, then to the signed type
// the engine call takes, with the bits unchanged. DatabaseRightsToRights and
// RightsToDatabaseRights must stay inverses, or rights read from the server and written back would
// change.
void TQDBSession::AddRemoteDatabaseUser(const std::string& DatabaseName,
                                        const std::string& AuthorizedUser,
                                        TDatabaseRights RightsToAssign) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteDatabaseUser(ToEngineText(DatabaseName), ToEngineText(AuthorizedUser),
                            static_cast<int32_t>(DatabaseRightsToRights(RightsToAssign)));
  });
}

// The mask carries the complete set of rights, not a difference. To add one right, read the
// present set with GetRemoteDatabaseUser, add to it and pass the result.
void TQDBSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteDatabaseUser(ToEngineText(DatabaseName), ToEngineText(AuthorizedUser),
                               static_cast<int32_t>(DatabaseRightsToRights(RightsToAssign)));
  });
}

void TQDBSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.DeleteRemoteDatabaseUser(ToEngineText(DatabaseName), ToEngineText(AuthorizedUser));
  });
}

// ---- procedures ----

void TQDBSession::GetRemoteProcedureNames(TStringList& List) {
  FillFrom(AdministeredServer(), List, [](TRemoteSession& r, std::vector<std::string>& names) {
    r.GetRemoteProcedureNames(names);
  });
}

// The description passes through a local in the engine's code page, so an error leaves the
// caller's string alone, while a local session empties it.
void TQDBSession::GetRemoteProcedure(const std::string& ProcedureName,
                                     std::string& ProcedureDescription) {
  std::string description;
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.GetRemoteProcedure(ToEngineText(ProcedureName), description);
  });
  ProcedureDescription = FromEngineText(description);
}

void TQDBSession::AddRemoteProcedure(const std::string& ProcedureName,
                                     const std::string& ProcedureDescription) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteProcedure(ToEngineText(ProcedureName), ToEngineText(ProcedureDescription));
  });
}

void TQDBSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteProcedure(ToEngineText(ProcedureName), ToEngineText(ProcedureDescription));
  });
}

void TQDBSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
  Tell(AdministeredServer(),
       [&](TRemoteSession& r) { r.DeleteRemoteProcedure(ToEngineText(ProcedureName)); });
}

void TQDBSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                              TStringList& List) {
  FillFrom(AdministeredServer(), List, [&](TRemoteSession& r, std::vector<std::string>& names) {
    r.GetRemoteProcedureUserNames(ToEngineText(ProcedureName), names);
  });
}

void TQDBSession::GetRemoteProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser,
                                         TProcedureRights& UserRights) {
  // Works as GetRemoteDatabaseUser does, but the mask is decoded with the procedure conversion.
  // The two kinds of rights have separate conversion functions, which must not be swapped although
  // both work on plain 32-bit masks.
  const int32_t mask = Ask(AdministeredServer(), 0, [&](TRemoteSession& r) {
    return r.GetRemoteProcedureUser(ToEngineText(ProcedureName), ToEngineText(AuthorizedUser));
  });
  UserRights = RightsToProcedureRights(static_cast<uint32_t>(mask));
}

// Encodes with ProcedureRightsToRights, the partner of the decoding in GetRemoteProcedureUser.
void TQDBSession::AddRemoteProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser,
                                         TProcedureRights RightsToAssign) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteProcedureUser(ToEngineText(ProcedureName), ToEngineText(AuthorizedUser),
                             static_cast<int32_t>(ProcedureRightsToRights(RightsToAssign)));
  });
}

// As with database users, RightsToAssign is the whole set to send, so a right left out of it is
// absent from the mask.
void TQDBSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteProcedureUser(ToEngineText(ProcedureName), ToEngineText(AuthorizedUser),
                                static_cast<int32_t>(ProcedureRightsToRights(RightsToAssign)));
  });
}

void TQDBSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.DeleteRemoteProcedureUser(ToEngineText(ProcedureName), ToEngineText(AuthorizedUser));
  });
}

// ---- scheduled events ----

void TQDBSession::GetRemoteEventNames(TStringList& List) {
  FillFrom(AdministeredServer(), List,
           [](TRemoteSession& r, std::vector<std::string>& names) { r.GetRemoteEventNames(names); });
}

// Both results are set inside the lambda, so on a local session Event and EventLastRun keep what
// the caller had in them, unlike the strings of the other getters. EventLastRun is handed straight
// to the engine call because it needs no conversion.
void TQDBSession::GetRemoteEvent(const std::string& EventName, TEventSchedule& Event,
                                 TDateTime& EventLastRun) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    TEventTimetable timetable;
    r.GetRemoteEvent(ToEngineText(EventName), timetable, EventLastRun);
    // Reached once the engine call has succeeded, so Event is not replaced by a blank timetable
    // when the call raises. ComponentSchedule undoes what EngineTimetable does when an event is
    // added or modified; the day shift in the two has to stay opposite, or an event read and saved
    // again would move to other days.
    Event = ComponentSchedule(timetable);
  });
}

// The conversion happens inside the call, so a local session does not convert the schedule at all.
void TQDBSession::AddRemoteEvent(const std::string& EventName, const TEventSchedule& Event) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.AddRemoteEvent(ToEngineText(EventName), EngineTimetable(Event));
  });
}

void TQDBSession::ModifyRemoteEvent(const std::string& EventName, const TEventSchedule& Event) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteEvent(ToEngineText(EventName), EngineTimetable(Event));
  });
}

void TQDBSession::DeleteRemoteEvent(const std::string& EventName) {
  Tell(AdministeredServer(),
       [&](TRemoteSession& r) { r.DeleteRemoteEvent(ToEngineText(EventName)); });
}

// ---- settings and log ----

void TQDBSession::GetRemoteConfig(TServerConfig& Config, TStringList& AuthorizedAddresses,
                                  TStringList& BlockedAddresses) {
  // Declared outside the lambda because the two address lists are filled from it afterwards,
  // whether or not a server was asked.
  TServerSettings settings;
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.GetRemoteConfig(settings);
    // Kept inside the lambda so that a local session leaves Config unchanged instead of
    // overwriting it with default settings.
    Config = ComponentConfig(settings);
  });
  // On a local session the settings hold no addresses, so this line and the next empty both lists
  // even though Config stays as it was.
  FillFromEngineNames(AuthorizedAddresses, settings.AuthorizedAddresses);
  FillFromEngineNames(BlockedAddresses, settings.BlockedAddresses);
}

// The configuration and both address lists are merged into one settings record and sent together.
// An empty list is sent as an empty list, not as "no change", so start from the values
// GetRemoteConfig returned.
void TQDBSession::ModifyRemoteConfig(const TServerConfig& Config,
                                     const TStringList& AuthorizedAddresses,
                                     const TStringList& BlockedAddresses) {
  Tell(AdministeredServer(), [&](TRemoteSession& r) {
    r.ModifyRemoteConfig(EngineSettings(Config, AuthorizedAddresses, BlockedAddresses));
  });
}

int32_t TQDBSession::GetRemoteLogCount() {
  return Ask(AdministeredServer(), 0, [](TRemoteSession& r) { return r.GetRemoteLogCount(); });
}

TDataLogRecord TQDBSession::GetRemoteLogRecord(int32_t Number) {
  // The image is zero-filled because a local session decodes it as it stands; without the braces
  // the record would be built from indeterminate bytes. Number is passed on without a range check
  // here.
  std::array<uint8_t, kDataLogRecordSize> image{};
  Tell(AdministeredServer(), [&](TRemoteSession& r) { image = r.GetRemoteLogRecord(Number); });
  return DecodeDataLogRecord(image.data());
}

// ---- the server and its sessions ----

void TQDBSession::StartRemoteServer() {
  // Goes through the session's existing remote half, so the session has to be active beforehand.
  // On a local session the request is dropped without an error.
  Tell(AdministeredServer(), [](TRemoteSession& r) { r.StartRemoteServer(); });
}

void TQDBSession::StopRemoteServer() {
  Tell(AdministeredServer(), [](TRemoteSession& r) { r.StopRemoteServer(); });
}

std::string TQDBSession::GetRemoteEngineVersion() {
  // The empty std::string makes Ask return a string by value. The version text is handed back as
  // the engine gives it, without the code-page conversion applied to the server's name and
  // addresses.
  return Ask(AdministeredServer(), std::string(),
             [](TRemoteSession& r) { return r.GetRemoteEngineVersion(); });
}

TDateTime TQDBSession::GetRemoteDateTime() {
  // TDateTime(0) rather than a plain 0 makes R a TDateTime; a local session returns that zero
  // value.
  return Ask(AdministeredServer(), TDateTime(0),
             [](TRemoteSession& r) { return r.GetRemoteDateTime(); });
}

TDateTime TQDBSession::GetRemoteUTCDateTime() {
  return Ask(AdministeredServer(), TDateTime(0),
             [](TRemoteSession& r) { return r.GetRemoteUTCDateTime(); });
}

int64_t TQDBSession::GetRemoteUpTime() {
  // The typed zero matters: with a plain 0, R would be int, and an up time of 3000000000 would no
  // longer fit the value Ask returns.
  return Ask(AdministeredServer(), int64_t{0}, [](TRemoteSession& r) { return r.GetRemoteUpTime(); });
}

double TQDBSession::GetRemoteMemoryUsage() {
  // 0.0 keeps R a double; with 0 an answer of 12.5 would be cut to 12.
  return Ask(AdministeredServer(), 0.0, [](TRemoteSession& r) { return r.GetRemoteMemoryUsage(); });
}

std::string TQDBSession::GetRemoteServerName() {
  // The conversion wraps the whole Ask, so the engine's text is turned into UTF-8 after the call,
  // and a local session's empty string takes the same path. The three getters after this one
  // follow the same pattern.
  return FromEngineText(Ask(AdministeredServer(), std::string(),
                            [](TRemoteSession& r) { return r.GetRemoteServerName(); }));
}

std::string TQDBSession::GetRemoteServerDescription() {
  return FromEngineText(Ask(AdministeredServer(), std::string(),
                            [](TRemoteSession& r) { return r.GetRemoteServerDescription(); }));
}

std::string TQDBSession::GetRemoteMainAddress() {
  return FromEngineText(Ask(AdministeredServer(), std::string(),
                            [](TRemoteSession& r) { return r.GetRemoteMainAddress(); }));
}

std::string TQDBSession::GetRemoteAdminAddress() {
  return FromEngineText(Ask(AdministeredServer(), std::string(),
                            [](TRemoteSession& r) { return r.GetRemoteAdminAddress(); }));
}

int32_t TQDBSession::GetRemoteMainPort() {
  // A local session answers 0 here and in the other numeric getters, so a caller who must tell "no
  // server asked" from a real 0 has to check the session's type.
  return Ask(AdministeredServer(), 0, [](TRemoteSession& r) { return r.GetRemoteMainPort(); });
}

int32_t TQDBSession::GetRemoteMainThreadCacheSize() {
  return Ask(AdministeredServer(), 0,
             [](TRemoteSession& r) { return r.GetRemoteMainThreadCacheSize(); });
}

int32_t TQDBSession::GetRemoteAdminPort() {
  return Ask(AdministeredServer(), 0, [](TRemoteSession& r) { return r.GetRemoteAdminPort(); });
}

int32_t TQDBSession::GetRemoteAdminThreadCacheSize() {
  return Ask(AdministeredServer(), 0,
             [](TRemoteSession& r) { return r.GetRemoteAdminThreadCacheSize(); });
}

int32_t TQDBSession::GetRemoteSessionCount() {
  return Ask(AdministeredServer(), 0, [](TRemoteSession& r) { return r.GetRemoteSessionCount(); });
}

int32_t TQDBSession::GetRemoteConnectedSessionCount() {
  return Ask(AdministeredServer(), 0,
             [](TRemoteSession& r) { return r.GetRemoteConnectedSessionCount(); });
}

// SessionNum selects the entry to look up, while the SessionID returned is the engine's handle for
// that session. DisconnectRemoteSession and RemoveRemoteSession take a SessionID, so pass them
// this result and not SessionNum.
bool TQDBSession::GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID,
                                       TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                                       std::string& UserName, std::string& UserAddress,
                                       bool& Encrypted, std::string& LastUserAddress) {
  TServerSessionInfo info;
  const bool found = Ask(AdministeredServer(), false, [&](TRemoteSession& r) {
    return r.GetRemoteSessionInfo(SessionNum, info);
  });
  // False covers both a local session and a number the server did not find. In either case all
  // seven results, dates and flags included, keep the caller's values, so test the return value
  // before reading them.
  if (!found) return false;
  SessionID = info.Handle;
  CreatedOn = info.Created;
  LastConnectedOn = info.LastConnected;
  UserName = FromEngineText(info.UserName);
  UserAddress = FromEngineText(info.UserAddress);
  Encrypted = info.IsEncrypted;
  LastUserAddress = FromEngineText(info.LastAddress);
  return true;
}

// False can mean that the engine reported no success or that the session is local and nothing was
// asked; an inactive session raises instead.
bool TQDBSession::DisconnectRemoteSession(int32_t SessionID) {
  return Ask(AdministeredServer(), false,
             [&](TRemoteSession& r) { return r.DisconnectRemoteSession(SessionID); });
}

bool TQDBSession::RemoveRemoteSession(int32_t SessionID) {
  return Ask(AdministeredServer(), false,
             [&](TRemoteSession& r) { return r.RemoveRemoteSession(SessionID); });
}

void TQDBSession::RemoveAllRemoteMemoryTables() {
  Tell(AdministeredServer(), [](TRemoteSession& r) { r.RemoveAllRemoteMemoryTables(); });
}

// ---- server procedures ----

void TQDBSession::CallRemoteProcedure(const std::string& ProcedureName) {
  // Taken first so that an inactive session raises before any parameter is converted, leaving
  // RemoteParams as it was.
  TRemoteSession* remote = AdministeredServer();
  // Declared outside the block because the results are read after the in-parameters' engine form
  // has been released.
  TRemoteParameters out;
  {
    // The in-parameters' engine form and its BLOB copies go when the call ends, however it ends.
    const TEngineParamForm in(*remoteParams_);
    std::vector<TFieldDefinition> definitions;
    // The definitions are gathered in parameter order and sent with in.Record(), so both must come
    // from the same form object; the record's values are read by these definitions.
    for (int i = 0; i < in.Count(); ++i) definitions.push_back(in.Definition(i));
    // On a local session this does nothing and `out` stays empty, which later leaves RemoteParams
    // with no parameters. If the call raises, the load at the end is skipped and the in-parameters
    // survive, so the caller can try again with them.
    Tell(remote, [&](TRemoteSession& r) {
      r.CallRemoteProcedure(ToEngineText(ProcedureName), definitions, in.Record(), out);
    });
  }
  // LoadEngineParamForm takes an array of pointers, so one is built over out.Definitions. The loop
  // variable must be a reference: with a copy, each pointer would refer to an object gone after
  // its iteration. `out` must not change until the load is done.
  std::vector<TFieldDefinition*> outDefinitions;
  for (TFieldDefinition& definition : out.Definitions) outDefinitions.push_back(&definition);
  // Replaces the parameter set rather than merging into it. With three in-parameters and a
  // procedure that returns one value, RemoteParams goes from three entries to one, so
  // in-parameters must be set again before the next call.
  LoadEngineParamForm(*remoteParams_, static_cast<int>(outDefinitions.size()),
                      outDefinitions.data(), out.RecordBuffer.data());
}

void TQDBSession::SendProcedureProgress(const std::string& Status, uint16_t PercentDone,
                                        bool& Abort) {
  // Returns quietly, with Abort unchanged, instead of raising as the administration calls do. The
  // null test on holder_ has to precede Settings(), since HolderGone clears the pointer. handle_
  // is used below on the strength of acquiredHandle_, so the two must be set and cleared together.
  if (!acquiredHandle_ || holder_ == nullptr || holder_->Settings().EngineType != etServer) return;
  // Abort is passed by reference, so the client's answer is in the caller's variable when this
  // returns; a long procedure should test it after each report.
  TEngineCall::Run(
      [&] { handle_->DoProcedureProgress(ToEngineTextOrMark(Status), PercentDone, Abort); });
}

// The parameter returned belongs to this session's set. CallRemoteProcedure reloads that set, so
// look the parameter up again after a call instead of keeping a pointer from before it.
TQDBParam* TQDBSession::RemoteParamByName(const std::string& Name) const {
  return remoteParams_->ParamByName(Name);
}

}  // namespace qdb
