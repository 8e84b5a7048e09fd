// A remote session's administration of its server: one exchange per call, each reply's counts
// and item sizes checked before they are used.
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/storage/remote_session.h"

namespace qdb {

namespace {

// From this server version a user carries its MaxConnections.
constexpr int64_t kVersionUserMaxConnections = 40900;
// Given for a user of a server below 40900, whose reply is taken to hold no such item: version
// 40800 yields 100, version 40900 the value it sends.
constexpr uint16_t kOldServerMaxConnections = 100;

// Several strings, each an item of its own.
void PackTexts(TRemoteSession& session, std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) session.PackString(text);
}

}  // namespace

// Runs one whole exchange: the request is opened, pack adds its items, SendReceive sends it and
// raises the server's error if there is one, and unpack reads the reply. Either function may be
// empty, for a request without items or a reply whose content is not needed.
void TRemoteSession::Administer(uint16_t code, const std::function<void()>& pack,
                                const std::function<void()>& unpack) {
  // Declared first so that the session lock is held, and the channel's buffers keep the reply,
  // until unpack has returned.
  TRequest request(*this);
  BeginRequest(code);
  if (pack) pack();
  SendReceive();
  if (unpack) unpack();
}

// For items of a fixed size. A longer item is raised by the channel itself; a shorter one, say 6
// bytes where 7 are expected, is caught here instead of leaving the tail unset.
void TRemoteSession::UnpackExact(void* dest, int32_t size) {
  if (Channel().Unpack(dest, size) != size) RaiseError(QDB_UNCOMPRESS);
}

// ---- users ----

void TRemoteSession::GetRemoteUserNames(std::vector<std::string>& List) {
  // Cleared before the exchange because UnpackStrings appends; it also means that a request the
  // server refuses leaves the list empty rather than with old names.
  List.clear();
  Administer(REQUEST_GETUSERNAMES, {}, [&] { UnpackStrings(List); });
}

void TRemoteSession::GetRemoteUser(const std::string& UserName, TUserSettings& User) {
  Administer(REQUEST_GETUSER, [&] { PackString(UserName); }, [&] {
    User.Password = UnpackString();
    User.Description = UnpackString();
    User.Administrator = UnpackBoolean();
    // Asking an older server's reply for this item would run past its end, so the version decides
    // whether it is read.
    User.MaxConnections = FRemoteEngineVersion >= kVersionUserMaxConnections
                              ? UnpackWord()
                              : kOldServerMaxConnections;
  });
}

void TRemoteSession::AddRemoteUser(const std::string& UserName, const TUserSettings& User) {
  SendUser(REQUEST_ADDUSER, UserName, User);
}

void TRemoteSession::ModifyRemoteUser(const std::string& UserName, const TUserSettings& User) {
  SendUser(REQUEST_MODIFYUSER, UserName, User);
}

// Shared by add and modify, which differ in the request code alone. The name goes first, then the
// settings in the order GetRemoteUser reads them.
void TRemoteSession::SendUser(uint16_t code, const std::string& UserName,
                              const TUserSettings& User) {
  Administer(code, [&] {
    PackTexts(*this, {UserName, User.Password, User.Description});
    PackByte(User.Administrator ? 1 : 0);
    // The same version test as in GetRemoteUser: the two must change together, or the items sent
    // and the items read no longer match for servers below 40900.
    if (FRemoteEngineVersion >= kVersionUserMaxConnections) PackWord(User.MaxConnections);
  });
}

void TRemoteSession::DeleteRemoteUser(const std::string& UserName) {
  // No unpack function: the reply matters only for its result code, which SendReceive turns into
  // an error when it is not 0.
  Administer(REQUEST_DELETEUSER, [&] { PackString(UserName); });
}

// ---- databases and their grants ----

void TRemoteSession::GetRemoteDatabase(const std::string& DatabaseName,
                                       std::string& DatabaseDescription, std::string& ServerPath) {
  // The reply holds the description and then the path, without the name, whereas adding and
  // modifying send all three.
  Administer(REQUEST_GETDB, [&] { PackString(DatabaseName); }, [&] {
    DatabaseDescription = UnpackString();
    ServerPath = UnpackString();
  });
}

void TRemoteSession::AddRemoteDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  Administer(REQUEST_ADDDB, [&] { PackTexts(*this, {DatabaseName, DatabaseDescription, ServerPath}); });
}

void TRemoteSession::ModifyRemoteDatabase(const std::string& DatabaseName,
                                          const std::string& DatabaseDescription,
                                          const std::string& ServerPath) {
  Administer(REQUEST_MODIFYDB,
             [&] { PackTexts(*this, {DatabaseName, DatabaseDescription, ServerPath}); });
}

void TRemoteSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
  Administer(REQUEST_DELETEDB, [&] { PackString(DatabaseName); });
}

void TRemoteSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                                std::vector<std::string>& List) {
  List.clear();
  Administer(REQUEST_GETDBUSERNAMES, [&] { PackString(DatabaseName); },
             [&] { UnpackStrings(List); });
}

void TRemoteSession::AddRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           int32_t RightsToAssign) {
  Administer(REQUEST_ADDDBUSER, [&] {
    PackTexts(*this, {DatabaseName, AuthorizedUser});
    PackInteger(RightsToAssign);
  });
}

void TRemoteSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser,
                                              int32_t RightsToAssign) {
  // Same items as the add, under a code of its own; the rights are sent as given and not merged
  // here with earlier ones.
  Administer(REQUEST_MODIFYDBUSER, [&] {
    PackTexts(*this, {DatabaseName, AuthorizedUser});
    PackInteger(RightsToAssign);
  });
}

void TRemoteSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser) {
  Administer(REQUEST_DELETEDBUSER, [&] { PackTexts(*this, {DatabaseName, AuthorizedUser}); });
}

// ---- procedures and their grants ----

void TRemoteSession::GetRemoteProcedure(const std::string& ProcedureName,
                                        std::string& ProcedureDescription) {
  Administer(REQUEST_GETPROC, [&] { PackString(ProcedureName); },
             [&] { ProcedureDescription = UnpackString(); });
}

void TRemoteSession::AddRemoteProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
  Administer(REQUEST_ADDPROC, [&] { PackTexts(*this, {ProcedureName, ProcedureDescription}); });
}

void TRemoteSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                           const std::string& ProcedureDescription) {
  // Sends exactly what the add sends; only the code tells the server which of the two is meant.
  Administer(REQUEST_MODIFYPROC, [&] { PackTexts(*this, {ProcedureName, ProcedureDescription}); });
}

void TRemoteSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
  Administer(REQUEST_DELETEPROC, [&] { PackString(ProcedureName); });
}

void TRemoteSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                                 std::vector<std::string>& List) {
  List.clear();
  Administer(REQUEST_GETPROCUSERNAMES, [&] { PackString(ProcedureName); },
             [&] { UnpackStrings(List); });
}

int32_t TRemoteSession::GetRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser) {
  // Filled by the lambda while the request still holds the reply. If the exchange raises, the
  // error leaves the method and this 0 is not returned.
  int32_t rights = 0;
  Administer(REQUEST_GETPROCUSER, [&] { PackTexts(*this, {ProcedureName, AuthorizedUser}); },
             [&] { rights = UnpackInteger(); });
  return rights;
}

void TRemoteSession::AddRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            int32_t RightsToAssign) {
  Administer(REQUEST_ADDPROCUSER, [&] {
    PackTexts(*this, {ProcedureName, AuthorizedUser});
    PackInteger(RightsToAssign);
  });
}

void TRemoteSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser,
                                               int32_t RightsToAssign) {
  Administer(REQUEST_MODIFYPROCUSER, [&] {
    PackTexts(*this, {ProcedureName, AuthorizedUser});
    PackInteger(RightsToAssign);
  });
}

void TRemoteSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser) {
  Administer(REQUEST_DELETEPROCUSER, [&] { PackTexts(*this, {ProcedureName, AuthorizedUser}); });
}

// ---- scheduled events ----

void TRemoteSession::GetRemoteEventNames(std::vector<std::string>& List) {
  List.clear();
  Administer(REQUEST_GETEVENTNAMES, {}, [&] { UnpackStrings(List); });
}

void TRemoteSession::GetRemoteEvent(const std::string& EventName, TEventTimetable& Event,
                                    TDateTime& LastRun) {
  Administer(REQUEST_GETEVENT, [&] { PackString(EventName); }, [&] {
    // Read into a local and handed over only after the last item: a reply that breaks off midway
    // raises and leaves Event and LastRun as the caller had them.
    TEventTimetable read;
    read.Description = UnpackString();
    read.RunType = static_cast<TEventRunType>(UnpackByte());
    // Two dates, then two times, each an 8-byte double. PackEvent sends them in the same sequence,
    // and swapping two of them would go unnoticed because their sizes agree.
    read.StartDate = UnpackDouble();
    read.EndDate = UnpackDouble();
    read.StartTime = UnpackDouble();
    read.EndTime = UnpackDouble();
    read.Interval = UnpackWord();
    UnpackExact(read.Days.data(), static_cast<int32_t>(read.Days.size()));
    read.DayOfMonth = UnpackByte();
    read.DayOfWeek = UnpackByte();
    UnpackExact(read.Months.data(), static_cast<int32_t>(read.Months.size()));
    // Last in the reply and absent from what PackEvent sends: the caller learns it but cannot set
    // it with an add or a modify.
    const TDateTime lastRun = UnpackDouble();
    Event = read;
    LastRun = lastRun;
  });
}

namespace {

// The event's items of an add or a modify, in the order GetRemoteEvent reads them.
void PackEvent(TRemoteSession& session, const std::string& name, const TEventTimetable& event) {
  // The name goes first and only on the way out: GetRemoteEvent's reply starts at the description.
  session.PackString(name);
  session.PackString(event.Description);
  session.PackByte(event.RunType);
  TRemoteChannel& channel = session.Channel();
  // Each value becomes an item of its own, start date, end date, start time, end time, as
  // GetRemoteEvent takes them back.
  for (TDateTime value : {event.StartDate, event.EndDate, event.StartTime, event.EndTime})
    channel.Pack(&value, sizeof value);
  session.PackWord(event.Interval);
  channel.Pack(event.Days.data(), static_cast<int32_t>(event.Days.size()));
  session.PackByte(event.DayOfMonth);
  session.PackByte(event.DayOfWeek);
  channel.Pack(event.Months.data(), static_cast<int32_t>(event.Months.size()));
}

}  // namespace

void TRemoteSession::AddRemoteEvent(const std::string& EventName, const TEventTimetable& Event) {
  Administer(REQUEST_ADDEVENT, [&] { PackEvent(*this, EventName, Event); });
}

void TRemoteSession::ModifyRemoteEvent(const std::string& EventName,
                                       const TEventTimetable& Event) {
  // The add and the modify send identical items, so a modify carries every field of the timetable,
  // changed or not.
  Administer(REQUEST_MODIFYEVENT, [&] { PackEvent(*this, EventName, Event); });
}

void TRemoteSession::DeleteRemoteEvent(const std::string& EventName) {
  Administer(REQUEST_DELETEEVENT, [&] { PackString(EventName); });
}

// ---- settings and log ----

void TRemoteSession::GetRemoteConfig(TServerSettings& Settings) {
  Administer(REQUEST_GETCONFIG, {}, [&] {
    // The items are told apart by position alone, so this order has to stay the same as in
    // ModifyRemoteConfig: one flag, five words, a text and two lists.
    Settings.DenyLogins = UnpackBoolean();
    Settings.MaxConnections = UnpackWord();
    Settings.Timeout = UnpackWord();
    Settings.DeadSessionInterval = UnpackWord();
    Settings.DeadSessionExpires = UnpackWord();
    Settings.MaxDeadSessions = UnpackWord();
    Settings.TemporaryDirectory = UnpackString();
    UnpackStrings(Settings.AuthorizedAddresses);
    UnpackStrings(Settings.BlockedAddresses);
  });
}

void TRemoteSession::ModifyRemoteConfig(const TServerSettings& Settings) {
  Administer(REQUEST_MODIFYCONFIG, [&] {
    PackByte(Settings.DenyLogins ? 1 : 0);
    // The five words go in the order GetRemoteConfig reads them; as all are 2 bytes wide, a swap
    // would be taken for valid values.
    for (uint16_t value : {Settings.MaxConnections, Settings.Timeout,
                           Settings.DeadSessionInterval, Settings.DeadSessionExpires,
                           Settings.MaxDeadSessions})
      PackWord(value);
    PackString(Settings.TemporaryDirectory);
    // Each list goes as its count followed by its strings, so an empty list is still one item, a
    // count of 0.
    PackStrings(Settings.AuthorizedAddresses);
    PackStrings(Settings.BlockedAddresses);
  });
}

int32_t TRemoteSession::GetRemoteLogCount() {
  int32_t count = 0;
  Administer(REQUEST_GETLOGCOUNT, {}, [&] { count = UnpackInteger(); });
  return count;
}

std::array<uint8_t, 416> TRemoteSession::GetRemoteLogRecord(int32_t Number) {
  // Two buffers: the inner one takes the item, and image changes only once the item has proved to
  // be exactly 416 bytes; 415 would raise QDB_UNCOMPRESS.
  std::array<uint8_t, 416> image{};
  Administer(REQUEST_GETLOGRECORD, [&] { PackInteger(Number); }, [&] {
    std::array<uint8_t, 416> read{};
    UnpackExact(read.data(), static_cast<int32_t>(read.size()));
    image = read;
  });
  return image;
}

// ---- the server and its sessions ----

void TRemoteSession::StartRemoteServer() { Administer(REQUEST_STARTSERVER, {}); }

// Nothing is packed or unpacked, yet the call still waits for the server's reply and raises the
// error it carries.
void TRemoteSession::StopRemoteServer() { Administer(REQUEST_STOPSERVER, {}); }

std::string TRemoteSession::GetRemoteMainAddress() {
  // Captured by reference and set while the reply is open; the string is a copy, so it outlives
  // the buffers that are shrunk when the request ends.
  std::string value;
  Administer(REQUEST_GETMAINADDRESS, {}, [&] { value = UnpackString(); });
  return value;
}

std::string TRemoteSession::GetRemoteAdminAddress() {
  std::string value;
  Administer(REQUEST_GETADMINADDRESS, {}, [&] { value = UnpackString(); });
  return value;
}

int32_t TRemoteSession::GetRemoteMainPort() {
  int32_t value = 0;
  Administer(REQUEST_GETMAINPORT, {}, [&] { value = UnpackInteger(); });
  return value;
}

int32_t TRemoteSession::GetRemoteAdminPort() {
  int32_t value = 0;
  Administer(REQUEST_GETADMINPORT, {}, [&] { value = UnpackInteger(); });
  return value;
}

int32_t TRemoteSession::GetRemoteMainThreadCacheSize() {
  int32_t value = 0;
  Administer(REQUEST_GETMAINTHREADCACHESIZE, {}, [&] { value = UnpackInteger(); });
  return value;
}

int32_t TRemoteSession::GetRemoteAdminThreadCacheSize() {
  int32_t value = 0;
  Administer(REQUEST_GETADMINTHREADCACHESIZE, {}, [&] { value = UnpackInteger(); });
  return value;
}

int64_t TRemoteSession::GetRemoteUpTime() {
  int64_t value = 0;
  // An 8-byte item; reading it with UnpackInteger would raise, as it is longer than 4 bytes.
  Administer(REQUEST_GETUPTIME, {}, [&] { value = UnpackInt64(); });
  return value;
}

double TRemoteSession::GetRemoteMemoryUsage() {
  double value = 0;
  Administer(REQUEST_GETMEMORYUSAGE, {}, [&] { value = UnpackDouble(); });
  return value;
}

int32_t TRemoteSession::GetRemoteSessionCount() {
  int32_t value = 0;
  Administer(REQUEST_GETSESSIONS, {}, [&] { value = UnpackInteger(); });
  return value;
}

int32_t TRemoteSession::GetRemoteConnectedSessionCount() {
  int32_t value = 0;
  Administer(REQUEST_GETCONNECTEDSESSIONS, {}, [&] { value = UnpackInteger(); });
  return value;
}

bool TRemoteSession::GetRemoteSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) {
  bool found = false;
  Administer(REQUEST_GETSESSIONINFO, [&] { PackInteger(SessionNum); }, [&] {
    // The flag comes first and decides whether anything follows. On false no further item is read
    // and Info keeps its old content.
    found = UnpackBoolean();
    if (!found) return;
    // As with events, the local is copied to Info only after its last item was read, so Info never
    // holds half a session.
    TServerSessionInfo read;
    read.Handle = UnpackInteger();
    read.Created = UnpackDouble();
    read.LastConnected = UnpackDouble();
    read.UserName = UnpackString();
    read.UserAddress = UnpackString();
    read.IsEncrypted = UnpackBoolean();
    read.LastAddress = UnpackString();
    Info = read;
  });
  return found;
}

bool TRemoteSession::DisconnectRemoteSession(int32_t SessionID) {
  // Takes the server's answer: a returned false means that the server said no, while an exchange
  // that fails raises instead.
  bool done = false;
  Administer(REQUEST_DISCONNECTSESSION, [&] { PackInteger(SessionID); },
             [&] { done = UnpackBoolean(); });
  return done;
}

bool TRemoteSession::RemoveRemoteSession(int32_t SessionID) {
  bool done = false;
  Administer(REQUEST_REMOVESESSION, [&] { PackInteger(SessionID); },
             [&] { done = UnpackBoolean(); });
  return done;
}

}  // namespace qdb
