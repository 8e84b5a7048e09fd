// The administration port's request table. Each handler reads its parameters in order, asks the
// configuration or the server, and replies with result 0 and its items; the errors of the table
// are engine errors carrying the names concerned, which the dispatch turns into error replies.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_utils.h"
#include "server/admin_thread.h"
#include "server/base_session.h"
#include "server/data_server.h"

namespace qdb {

namespace {

constexpr int64_t kVersionUserMaxConnections = 40900;
constexpr uint16_t kMinimumTimeout = 60;
constexpr uint16_t kOldClientMaxConnections = 100;

// The items of one request and of its reply.
class TAdminRequest {
 public:
  TAdminRequest(TAdminThread& thread, TBaseSession& session)
      : thread(thread), session(session), server(thread.Server()),
        config(server.Configuration()), codec(thread.Codec()) {}

  std::string String() {
    std::string text;
    codec.UnpackString(text);
    return text;
  }
  bool Boolean() {
    uint8_t value = 0;
    codec.Unpack(&value, 1);
    return value != 0;
  }
  uint8_t Byte() {
    uint8_t value = 0;
    codec.Unpack(&value, 1);
    return value;
  }
  // An item of at most values.size() bytes, each taken as a flag by value (nonzero is set);
  // flags the item does not reach stay clear.
  template <size_t N>
  void Booleans(std::array<bool, N>& values) {
    std::array<uint8_t, N> bytes{};
    codec.Unpack(bytes.data(), static_cast<int32_t>(N));
    for (size_t i = 0; i < N; ++i) values[i] = bytes[i] != 0;
  }
  TDateTime DateTime() {
    TDateTime value = 0;
    codec.Unpack(&value, sizeof value);
    return value;
  }
  std::vector<std::string> Strings() {
    const int32_t count = codec.UnpackInteger();
    std::vector<std::string> list;
    // Every string is at least its 4-byte length: a count beyond the bytes left is refused
    // before anything is reserved.
    if (count < 0 || count > codec.RemainingSize() / 4) RaiseError(QDB_UNCOMPRESS);
    for (int32_t i = 0; i < count; ++i) list.push_back(String());
    return list;
  }

  void Reply() { thread.BeginReply(); }
  void Done() { thread.EndReply(); }
  void Put(const std::string& text) { codec.PackString(text); }
  void PutBoolean(bool value) {
    const uint8_t byte = value ? 1 : 0;
    codec.Pack(&byte, 1);
  }
  void PutByte(uint8_t value) { codec.Pack(&value, 1); }
  void PutDateTime(TDateTime value) { codec.Pack(&value, sizeof value); }
  void PutStrings(const std::vector<std::string>& list) {
    codec.PackInteger(static_cast<int32_t>(list.size()));
    for (const auto& text : list) codec.PackString(text);
  }
  // A reply of one list, or of nothing.
  void ReplyStrings(const std::vector<std::string>& list) {
    Reply();
    PutStrings(list);
    Done();
  }
  void ReplyEmpty() {
    Reply();
    Done();
  }
  bool Modern() const { return thread.ClientVersion() >= kVersionUserMaxConnections; }

  TAdminThread& thread;
  TBaseSession& session;
  TDataServer& server;
  TConfiguration& config;
  TMessageCodec& codec;
};

using THandler = std::function<void(TAdminRequest&)>;

void Require(bool ok, uint16_t code, const TErrorNames& names = {}) {
  if (!ok) RaiseError(code, names);
}

TUserSettings ReadUser(TAdminRequest& r) {
  TUserSettings user;
  user.Password = r.String();
  user.Description = r.String();
  user.Administrator = r.Boolean();
  user.MaxConnections = r.Modern() ? r.codec.UnpackWord() : kOldClientMaxConnections;
  return user;
}

TEventTimetable ReadEvent(TAdminRequest& r) {
  TEventTimetable event;
  event.Description = r.String();
  event.RunType = static_cast<TEventRunType>(r.Byte());
  event.StartDate = r.DateTime();
  event.EndDate = r.DateTime();
  event.StartTime = r.DateTime();
  event.EndTime = r.DateTime();
  event.Interval = r.codec.UnpackWord();
  r.Booleans(event.Days);
  event.DayOfMonth = r.Byte();
  event.DayOfWeek = r.Byte();
  r.Booleans(event.Months);
  return event;
}

void RequireDatabase(TAdminRequest& r, const std::string& name) {
  std::string description, path;
  Require(r.config.GetDatabase(name, description, path), QDB_REMOTENODB, {.DatabaseName = name});
}

void RequireProcedure(TAdminRequest& r, const std::string& name) {
  std::string description;
  Require(r.config.GetProcedure(name, description), QDB_PROCEDURENOTFOUND, {.ProcedureName = name});
}

bool IsReservedDatabaseName(const std::string& name) {
  return name.empty() || SameText(name, "Memory") || SameText(name, "Remote_Query");
}

const std::map<uint16_t, THandler>& Handlers() {
  static const std::map<uint16_t, THandler> handlers = {
      {REQUEST_SESSIONPARAMS, [](TAdminRequest& r) { r.ReplyEmpty(); }},
      // Users.
      {REQUEST_GETUSERNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.config.GetUserList(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TUserSettings user = ReadUser(r);
         Require(!name.empty(), QDB_REMOTEINVUSER);
         Require(r.config.AddUser(name, user), QDB_REMOTEDUPUSER, {.UserName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         TUserSettings user = ReadUser(r);
         // GETUSER answers an empty password, so a user read, changed and written back
         // keeps the one it had; MODIFYUSERPASSWORD sets a password on its own.
         TUserSettings current;
         if (user.Password.empty() && r.config.GetUser(name, current))
           user.Password = current.Password;
         Require(r.config.ModifyUser(name, user), QDB_REMOTENOUSER, {.UserName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         Require(r.config.DeleteUser(name), QDB_REMOTENOUSER, {.UserName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         TUserSettings user;
         Require(r.config.GetUser(name, user), QDB_REMOTENOUSER, {.UserName = name});
         r.Reply();
         // The password never leaves the server: the item stays, empty.
         r.Put(std::string());
         r.Put(user.Description);
         r.PutBoolean(user.Administrator);
         if (r.Modern()) r.codec.PackWord(user.MaxConnections);
         r.Done();
       }},
      // Databases.
      {REQUEST_GETDBNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.config.GetAllDatabaseList(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDDB,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         Require(!IsReservedDatabaseName(name), QDB_REMOTEINVDB, {.DatabaseName = name});
         const std::string description = r.String();
         const std::string path = r.String();
         bool directoryError = false;
         const bool added = r.config.AddDatabase(name, description, path, directoryError);
         Require(!directoryError, QDB_REMOTEINVDB, {.DatabaseName = name});
         Require(added, QDB_REMOTEDUPDB, {.DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYDB,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string description = r.String();
         const std::string path = r.String();
         bool directoryError = false;
         const bool changed = r.config.ModifyDatabase(name, description, path, directoryError);
         Require(!directoryError, QDB_REMOTEINVDB, {.DatabaseName = name});
         Require(changed, QDB_REMOTENODB, {.DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEDB,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         Require(r.config.DeleteDatabase(name), QDB_REMOTENODB, {.DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETDB,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         std::string description, path;
         Require(r.config.GetDatabase(name, description, path), QDB_REMOTENODB,
                 {.DatabaseName = name});
         r.Reply();
         r.Put(description);
         r.Put(path);
         r.Done();
       }},
      // Database grants.
      {REQUEST_GETDBUSERNAMES,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         std::vector<std::string> list;
         Require(r.config.GetDatabaseUserList(name, list), QDB_REMOTENODB, {.DatabaseName = name});
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDDBUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         const uint32_t rights = static_cast<uint32_t>(r.codec.UnpackInteger());
         Require(!user.empty(), QDB_REMOTEINVDBUSER, {.DatabaseName = name});
         RequireDatabase(r, name);
         Require(r.config.AddDatabaseUser(name, user, rights), QDB_REMOTEDUPDBUSER,
                 {.UserName = user, .DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYDBUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         const uint32_t rights = static_cast<uint32_t>(r.codec.UnpackInteger());
         RequireDatabase(r, name);
         Require(r.config.ModifyDatabaseUser(name, user, rights), QDB_REMOTENODBUSER,
                 {.UserName = user, .DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEDBUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         RequireDatabase(r, name);
         Require(r.config.DeleteDatabaseUser(name, user), QDB_REMOTENODBUSER,
                 {.UserName = user, .DatabaseName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETDBUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         RequireDatabase(r, name);
         uint32_t rights = 0;
         Require(r.config.GetDatabaseUser(name, user, rights), QDB_REMOTENODBUSER,
                 {.UserName = user, .DatabaseName = name});
         r.Reply();
         r.codec.PackInteger(static_cast<int32_t>(rights));
         r.Done();
       }},
      // Procedures and their grants.
      {REQUEST_GETPROCNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.config.GetProcedureList(r.session.UserName, true, list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDPROC,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string description = r.String();
         Require(!name.empty(), QDB_INVPROCEDURENAME);
         Require(r.config.AddProcedure(name, description), QDB_PROCEDUREEXISTS,
                 {.ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYPROC,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string description = r.String();
         Require(r.config.ModifyProcedure(name, description), QDB_PROCEDURENOTFOUND,
                 {.ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEPROC,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         Require(r.config.DeleteProcedure(name), QDB_PROCEDURENOTFOUND, {.ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETPROC,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         std::string description;
         Require(r.config.GetProcedure(name, description), QDB_PROCEDURENOTFOUND,
                 {.ProcedureName = name});
         r.Reply();
         r.Put(description);
         r.Done();
       }},
      {REQUEST_GETPROCUSERNAMES,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         std::vector<std::string> list;
         Require(r.config.GetProcedureUserList(name, list), QDB_PROCEDURENOTFOUND,
                 {.ProcedureName = name});
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDPROCUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         const uint32_t rights = static_cast<uint32_t>(r.codec.UnpackInteger());
         Require(!user.empty(), QDB_INVPROCEDUREUSER, {.ProcedureName = name});
         RequireProcedure(r, name);
         Require(r.config.AddProcedureUser(name, user, rights), QDB_PROCEDUREUSEREXISTS,
                 {.UserName = user, .ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYPROCUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         const uint32_t rights = static_cast<uint32_t>(r.codec.UnpackInteger());
         RequireProcedure(r, name);
         Require(r.config.ModifyProcedureUser(name, user, rights), QDB_PROCEDUREUSERNOTFOUND,
                 {.UserName = user, .ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEPROCUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         RequireProcedure(r, name);
         Require(r.config.DeleteProcedureUser(name, user), QDB_PROCEDUREUSERNOTFOUND,
                 {.UserName = user, .ProcedureName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETPROCUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string user = r.String();
         RequireProcedure(r, name);
         uint32_t rights = 0;
         Require(r.config.GetProcedureUser(name, user, rights), QDB_PROCEDUREUSERNOTFOUND,
                 {.UserName = user, .ProcedureName = name});
         r.Reply();
         r.codec.PackInteger(static_cast<int32_t>(rights));
         r.Done();
       }},
      // Settings.
      {REQUEST_MODIFYCONFIG,
       [](TAdminRequest& r) {
         TServerSettings settings;
         settings.DenyLogins = r.Boolean();
         settings.MaxConnections = r.codec.UnpackWord();
         settings.Timeout = std::max(r.codec.UnpackWord(), kMinimumTimeout);
         settings.DeadSessionInterval = r.codec.UnpackWord();
         settings.DeadSessionExpires = r.codec.UnpackWord();
         settings.MaxDeadSessions = r.codec.UnpackWord();
         settings.TemporaryDirectory = r.String();
         settings.AuthorizedAddresses = r.Strings();
         settings.BlockedAddresses = r.Strings();
         r.config.ModifyServer(settings);
         r.server.SetDeadSessionInterval(settings.DeadSessionInterval);
         r.ReplyEmpty();
       }},
      {REQUEST_GETCONFIG,
       [](TAdminRequest& r) {
         const TServerSettings settings = r.config.GetServer();
         r.Reply();
         r.PutBoolean(settings.DenyLogins);
         for (uint16_t value : {settings.MaxConnections, settings.Timeout,
                                settings.DeadSessionInterval, settings.DeadSessionExpires,
                                settings.MaxDeadSessions})
           r.codec.PackWord(value);
         r.Put(settings.TemporaryDirectory);
         r.PutStrings(settings.AuthorizedAddresses);
         r.PutStrings(settings.BlockedAddresses);
         r.Done();
       }},
      // Events.
      {REQUEST_GETEVENTNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.config.GetEventList(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TEventTimetable event = ReadEvent(r);
         Require(!name.empty(), QDB_INVEVENTNAME);
         Require(r.config.AddEvent(name, event), QDB_EVENTEXISTS, {.EventName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TEventTimetable event = ReadEvent(r);
         Require(r.config.ModifyEvent(name, event), QDB_EVENTNOTFOUND, {.EventName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         Require(r.config.DeleteEvent(name), QDB_EVENTNOTFOUND, {.EventName = name});
         r.ReplyEmpty();
       }},
      {REQUEST_GETEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         TEventTimetable event;
         TDateTime lastRun = 0;
         bool inProgress = false;
         Require(r.config.GetEvent(name, event, lastRun, inProgress), QDB_EVENTNOTFOUND,
                 {.EventName = name});
         r.Reply();
         r.Put(event.Description);
         r.PutByte(event.RunType);
         for (TDateTime value : {event.StartDate, event.EndDate, event.StartTime, event.EndTime})
           r.PutDateTime(value);
         r.codec.PackWord(event.Interval);
         r.codec.Pack(event.Days.data(), static_cast<int32_t>(event.Days.size()));
         r.PutByte(event.DayOfMonth);
         r.PutByte(event.DayOfWeek);
         r.codec.Pack(event.Months.data(), static_cast<int32_t>(event.Months.size()));
         r.PutDateTime(lastRun);
         r.Done();
       }},
      // The log.
      {REQUEST_GETLOGCOUNT,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(r.server.GetLogCount());
         r.Done();
       }},
      {REQUEST_GETLOGRECORD,
       [](TAdminRequest& r) {
         const TDataLogRecord record = r.server.GetLogRecord(r.codec.UnpackInteger());
         uint8_t image[kDataLogRecordSize] = {};
         EncodeDataLogRecord(record, image);
         r.Reply();
         r.codec.Pack(image, kDataLogRecordSize);
         r.Done();
       }},
      // The server.
      {REQUEST_GETSERVERNAME,
       [](TAdminRequest& r) {
         r.Reply();
         r.Put(r.server.Name());
         r.Done();
       }},
      {REQUEST_GETSERVERDESC,
       [](TAdminRequest& r) {
         r.Reply();
         r.Put(r.server.Description());
         r.Done();
       }},
      {REQUEST_STARTSERVER,
       [](TAdminRequest& r) {
         r.server.StartMainServer();
         r.ReplyEmpty();
       }},
      {REQUEST_STOPSERVER,
       [](TAdminRequest& r) {
         r.server.StopMainServer();
         r.ReplyEmpty();
       }},
      {REQUEST_GETUPTIME,
       [](TAdminRequest& r) {
         const int64_t seconds = r.server.GetUpTime();
         r.Reply();
         r.codec.Pack(&seconds, sizeof seconds);
         r.Done();
       }},
      {REQUEST_GETMEMORYUSAGE,
       [](TAdminRequest& r) {
         const double usage = 0;
         r.Reply();
         r.codec.Pack(&usage, sizeof usage);
         r.Done();
       }},
      {REQUEST_GETMAINPORT,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(r.server.Options().MainPort);
         r.Done();
       }},
      {REQUEST_GETADMINPORT,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(r.server.Options().AdminPort);
         r.Done();
       }},
      {REQUEST_GETMAINADDRESS,
       [](TAdminRequest& r) {
         r.Reply();
         r.Put(r.server.Options().MainAddress);
         r.Done();
       }},
      {REQUEST_GETADMINADDRESS,
       [](TAdminRequest& r) {
         r.Reply();
         r.Put(r.server.Options().AdminAddress);
         r.Done();
       }},
      // Main-port sessions.
      {REQUEST_GETSESSIONS,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(r.server.GetServerSessionCount());
         r.Done();
       }},
      {REQUEST_GETCONNECTEDSESSIONS,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(r.server.GetConnectedServerSessionCount());
         r.Done();
       }},
      {REQUEST_GETSESSIONINFO,
       [](TAdminRequest& r) {
         TServerSessionInfo info;
         const bool found = r.server.GetServerSessionInfo(r.codec.UnpackInteger(), info);
         r.Reply();
         r.PutBoolean(found);
         if (found) {
           r.codec.PackInteger(info.Handle);
           r.PutDateTime(info.Created);
           r.PutDateTime(info.LastConnected);
           r.Put(info.UserName);
           r.Put(info.UserAddress);
           r.PutBoolean(info.IsEncrypted);
           r.Put(info.LastAddress);
         }
         r.Done();
       }},
      {REQUEST_DISCONNECTSESSION,
       [](TAdminRequest& r) {
         const bool done = r.server.DisconnectServerSession(r.codec.UnpackInteger());
         r.Reply();
         r.PutBoolean(done);
         r.Done();
       }},
      {REQUEST_REMOVESESSION,
       [](TAdminRequest& r) {
         const bool done = r.server.RemoveServerSession(r.codec.UnpackInteger());
         r.Reply();
         r.PutBoolean(done);
         r.Done();
       }},
      {REQUEST_GETDATETIME,
       [](TAdminRequest& r) {
         r.Reply();
         r.PutDateTime(Now());
         r.Done();
       }},
      {REQUEST_GETUTCDATETIME,
       [](TAdminRequest& r) {
         r.Reply();
         r.PutDateTime(SystemDateTime(TClockZone::UTC));
         r.Done();
       }},
  };
  return handlers;
}

}  // namespace

bool TAdminThread::RunRequest(TBaseSession& session, uint16_t code) {
  const auto found = Handlers().find(code);
  if (found == Handlers().end()) return false;
  TAdminRequest request(*this, session);
  found->second(request);
  return true;
}

}  // namespace qdb
