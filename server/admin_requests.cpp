// The administration port's request table. Each handler reads its parameters in order, hands
// the change or question to the server's administration (the rules and errors it shares with the
// engine's own operations) or to the server, and replies with result 0 and its items; a refusal
// is an engine error carrying the names concerned, which the dispatch turns into an error reply.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/server_administration.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_utils.h"
#include "server/admin_thread.h"
#include "server/base_session.h"
#include "server/data_server.h"

namespace qdb {

namespace {

// The first client version that sends and receives a user's MaxConnections: 40900 has the item,
// 40899 does not.
constexpr int64_t kVersionUserMaxConnections = 40900;
// The limit a user gets when an older client adds or modifies it, as that client's request carries
// none.
constexpr uint16_t kOldClientMaxConnections = 100;

// The items of one request and of its reply.
class TAdminRequest {
 public:
  // `admin` is built from `server`, so `server` must stay declared before it: members are
  // initialised in the order of their declarations, whatever the order written here.
  TAdminRequest(TAdminThread& thread, TBaseSession& session)
      : thread(thread), session(session), server(thread.Server()),
        admin(server), codec(thread.Codec()) {}

  // Each read takes the next item of the request, so the order of the calls in a handler is the
  // order of the items on the wire.
  std::string String() {
    std::string text;
    codec.UnpackString(text);
    return text;
  }
  // The byte is read as a number and compared, because a bool must not hold anything but 0 or 1; a
  // 255 from the client counts as true.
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
  // The value travels as its bytes lie in memory, so client and server must agree on its format
  // and byte order. PutDateTime is the reverse.
  TDateTime DateTime() {
    TDateTime value = 0;
    codec.Unpack(&value, sizeof value);
    return value;
  }
  // A list is its count followed by its strings. The bound is a whole division: with 10 bytes
  // left, 10 / 4 = 2, so a count of 3 is refused at once, while 2 passes and its strings are then
  // read. A count of 0 gives an empty list.
  std::vector<std::string> Strings() {
    const int32_t count = codec.UnpackInteger();
    std::vector<std::string> list;
    // Every string is at least its 4-byte length: a count beyond the bytes left is refused
    // before anything is reserved.
    if (count < 0 || count > codec.RemainingSize() / 4) RaiseError(QDB_UNCOMPRESS);
    for (int32_t i = 0; i < count; ++i) list.push_back(String());
    return list;
  }

  // The codec that unpacks the request also packs the reply, so a handler reads its last item
  // before it calls this. Handlers that change something also finish the change first: a refusal
  // then leaves by exception while no reply has been begun.
  void Reply() { thread.BeginReply(); }
  void Done() { thread.EndReply(); }
  void Put(const std::string& text) { codec.PackString(text); }
  void PutBoolean(bool value) {
    const uint8_t byte = value ? 1 : 0;
    codec.Pack(&byte, 1);
  }
  void PutByte(uint8_t value) { codec.Pack(&value, 1); }
  void PutDateTime(TDateTime value) { codec.Pack(&value, sizeof value); }
  // The form that Strings reads; an empty list is sent as the count 0 alone.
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
  // A reply of one rights mask.
  void ReplyRights(uint32_t rights) {
    Reply();
    // The cast keeps the bits, and ReadGrant casts them back: a mask of 0x80000000 travels as
    // -2147483648 and is the same mask again on return.
    codec.PackInteger(static_cast<int32_t>(rights));
    Done();
  }
  void ReplyEmpty() {
    Reply();
    Done();
  }
  // ReadUser and the GETUSER reply must both ask this, so that what a client is sent and what it
  // sends back have the same items.
  bool Modern() const { return thread.ClientVersion() >= kVersionUserMaxConnections; }

  TAdminThread& thread;
  TBaseSession& session;
  TDataServer& server;
  // The rules and errors of every change, shared with the engine's own administration.
  TServerAdministration admin;
  TMessageCodec& codec;
};

using THandler = std::function<void(TAdminRequest&)>;

// The port a listener is bound to (the one the system chose when 0 was asked), else the one set.
int32_t ListeningPort(int32_t bound, int32_t configured) { return bound != 0 ? bound : configured; }

// Reads what follows the user's name, which the caller has already taken. The statements stand in
// wire order and must not be rearranged.
TUserSettings ReadUser(TAdminRequest& r) {
  TUserSettings user;
  user.Password = r.String();
  user.Description = r.String();
  user.Administrator = r.Boolean();
  // For an older client no word is unpacked at all, since its request ends with the administrator
  // flag.
  user.MaxConnections = r.Modern() ? r.codec.UnpackWord() : kOldClientMaxConnections;
  return user;
}

// A grant's items: the database or procedure, the user pattern and, when withRights, the mask.
struct TGrantItems {
  std::string Name;
  std::string User;
  // Stays 0 when the request carries no mask.
  uint32_t Rights = 0;
};

// Serves databases and procedures alike. Requests that delete or look up a grant send only the two
// names, so they pass false and no mask is unpacked.
TGrantItems ReadGrant(TAdminRequest& r, bool withRights = true) {
  TGrantItems grant;
  grant.Name = r.String();
  grant.User = r.String();
  if (withRights) grant.Rights = static_cast<uint32_t>(r.codec.UnpackInteger());
  return grant;
}

// Reads an event's items after its name, in the order in which the GETEVENT reply writes them. An
// item added to one has to be added at the same place in the other.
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

// The table is built on the first call and is constant from then on. C++ makes that first
// construction happen once even when threads race to it. The handlers capture nothing: what they
// work on comes in through the request, so one table serves every thread and session.
const std::map<uint16_t, THandler>& Handlers() {
  static const std::map<uint16_t, THandler> handlers = {
      {REQUEST_SESSIONPARAMS, [](TAdminRequest& r) { r.ReplyEmpty(); }},
      // Users.
      {REQUEST_GETUSERNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.admin.GetUserNames(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TUserSettings user = ReadUser(r);
         r.admin.AddUser(name, user);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYUSER,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         TUserSettings user = ReadUser(r);
         // GETUSER answers an empty password, so a user read, changed and written back
         // keeps the one it had; MODIFYUSERPASSWORD sets a password on its own.
         TUserSettings current;
         // A password that was sent skips the lookup. An unknown user is not refused here: the
         // copy is just left out, and ModifyUser gets the name as it came. For a known user, an
         // empty password in this request therefore never clears the stored one.
         if (user.Password.empty() && r.server.Configuration().GetUser(name, current))
           user.Password = current.Password;
         r.admin.ModifyUser(name, user);
         r.ReplyEmpty();
       }},
      // Sent by ModifyRemoteUserPassword, which the main port serves as the change of the user's
      // own password: here the administrator changes the named user's.
      {kRequestModifyOwnPassword,
       [](TAdminRequest& r) {
         // The name is read in a statement of its own. With two String() calls in one argument
         // list, C++ would leave open which runs first, and name and password could be swapped.
         const std::string name = r.String();
         r.admin.ModifyUserPassword(name, r.String());
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEUSER,
       [](TAdminRequest& r) {
         r.admin.DeleteUser(r.String());
         r.ReplyEmpty();
       }},
      {REQUEST_GETUSER,
       [](TAdminRequest& r) {
         TUserSettings user;
         r.admin.GetUser(r.String(), user);
         r.Reply();
         // The password never leaves the server: the item stays, empty.
         r.Put(std::string());
         r.Put(user.Description);
         r.PutBoolean(user.Administrator);
         // Kept as the last item, so an older client's reply simply ends before it.
         if (r.Modern()) r.codec.PackWord(user.MaxConnections);
         r.Done();
       }},
      // Databases.
      {REQUEST_GETDBNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.admin.GetDatabaseNames(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDDB,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         // Checked before the description and path are read, so a bad name is the error the client
         // hears of, even if a later item is faulty too.
         r.admin.CheckNewDatabaseName(name);
         const std::string description = r.String();
         const std::string path = r.String();
         r.admin.AddDatabase(name, description, path);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYDB,
       [](TAdminRequest& r) {
         // Three strings in a row: each goes to its own variable to fix the order in which they
         // are read.
         const std::string name = r.String();
         const std::string description = r.String();
         const std::string path = r.String();
         r.admin.ModifyDatabase(name, description, path);
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEDB,
       [](TAdminRequest& r) {
         r.admin.DeleteDatabase(r.String());
         r.ReplyEmpty();
       }},
      {REQUEST_GETDB,
       [](TAdminRequest& r) {
         std::string description, path;
         r.admin.GetDatabase(r.String(), description, path);
         r.Reply();
         r.Put(description);
         r.Put(path);
         r.Done();
       }},
      // Database grants.
      {REQUEST_GETDBUSERNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.admin.GetDatabaseUserNames(r.String(), list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDDBUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r);
         r.admin.AddDatabaseUser(grant.Name, grant.User, grant.Rights);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYDBUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r);
         r.admin.ModifyDatabaseUser(grant.Name, grant.User, grant.Rights);
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEDBUSER,
       [](TAdminRequest& r) {
         // Without a mask: asking for one here would unpack an item that this request does not
         // have.
         const TGrantItems grant = ReadGrant(r, false);
         r.admin.DeleteDatabaseUser(grant.Name, grant.User);
         r.ReplyEmpty();
       }},
      {REQUEST_GETDBUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r, false);
         // The lookup is an argument, so it runs before ReplyRights begins the reply; if it
         // raises, nothing has been packed.
         r.ReplyRights(r.admin.GetDatabaseUser(grant.Name, grant.User));
       }},
      // Procedures and their grants.
      {REQUEST_GETPROCNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.admin.GetProcedureNames(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDPROC,
       [](TAdminRequest& r) {
         // A procedure has only a name and a description, and its name gets no separate check
         // ahead of the other items, as a new database's does.
         const std::string name = r.String();
         const std::string description = r.String();
         r.admin.AddProcedure(name, description);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYPROC,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const std::string description = r.String();
         r.admin.ModifyProcedure(name, description);
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEPROC,
       [](TAdminRequest& r) {
         r.admin.DeleteProcedure(r.String());
         r.ReplyEmpty();
       }},
      {REQUEST_GETPROC,
       [](TAdminRequest& r) {
         std::string description;
         r.admin.GetProcedure(r.String(), description);
         r.Reply();
         r.Put(description);
         r.Done();
       }},
      {REQUEST_GETPROCUSERNAMES,
       [](TAdminRequest& r) {
         std::vector<std::string> list;
         r.admin.GetProcedureUserNames(r.String(), list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDPROCUSER,
       [](TAdminRequest& r) {
         // The same items as a database grant; here Name is the procedure.
         const TGrantItems grant = ReadGrant(r);
         r.admin.AddProcedureUser(grant.Name, grant.User, grant.Rights);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYPROCUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r);
         r.admin.ModifyProcedureUser(grant.Name, grant.User, grant.Rights);
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEPROCUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r, false);
         r.admin.DeleteProcedureUser(grant.Name, grant.User);
         r.ReplyEmpty();
       }},
      {REQUEST_GETPROCUSER,
       [](TAdminRequest& r) {
         const TGrantItems grant = ReadGrant(r, false);
         r.ReplyRights(r.admin.GetProcedureUser(grant.Name, grant.User));
       }},
      // Settings.
      {REQUEST_MODIFYCONFIG,
       [](TAdminRequest& r) {
         // A change always carries the whole set of settings. A client that wants to alter one
         // value has to send the others as well, for instance as GETCONFIG gave them. The order
         // here is that of the GETCONFIG reply.
         TServerSettings settings;
         settings.DenyLogins = r.Boolean();
         settings.MaxConnections = r.codec.UnpackWord();
         settings.Timeout = r.codec.UnpackWord();
         settings.DeadSessionInterval = r.codec.UnpackWord();
         settings.DeadSessionExpires = r.codec.UnpackWord();
         settings.MaxDeadSessions = r.codec.UnpackWord();
         settings.TemporaryDirectory = r.String();
         // The two lists follow each other with nothing between them: the count at the head of the
         // first tells where the second begins.
         settings.AuthorizedAddresses = r.Strings();
         settings.BlockedAddresses = r.Strings();
         r.admin.ModifyConfig(settings);
         r.ReplyEmpty();
       }},
      {REQUEST_GETCONFIG,
       [](TAdminRequest& r) {
         // Fetched once and kept, so that all items of the reply come from the same answer and not
         // from several calls between which a change could fall.
         const TServerSettings settings = r.admin.GetConfig();
         r.Reply();
         r.PutBoolean(settings.DenyLogins);
         // The order in the braces is the wire order, and must match the five words that
         // MODIFYCONFIG unpacks.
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
         r.admin.GetEventNames(list);
         r.ReplyStrings(list);
       }},
      {REQUEST_ADDEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TEventTimetable event = ReadEvent(r);
         r.admin.AddEvent(name, event);
         r.ReplyEmpty();
       }},
      {REQUEST_MODIFYEVENT,
       [](TAdminRequest& r) {
         const std::string name = r.String();
         const TEventTimetable event = ReadEvent(r);
         r.admin.ModifyEvent(name, event);
         r.ReplyEmpty();
       }},
      {REQUEST_DELETEEVENT,
       [](TAdminRequest& r) {
         r.admin.DeleteEvent(r.String());
         r.ReplyEmpty();
       }},
      {REQUEST_GETEVENT,
       [](TAdminRequest& r) {
         TEventTimetable event;
         // Goes out as the last item of the reply but is never read from a client: ReadEvent has
         // no such item, so adding or modifying an event cannot set it.
         TDateTime lastRun = 0;
         r.admin.GetEvent(r.String(), event, lastRun);
         r.Reply();
         r.Put(event.Description);
         r.PutByte(event.RunType);
         // Both dates go before both times, as ReadEvent takes them.
         for (TDateTime value : {event.StartDate, event.EndDate, event.StartTime, event.EndTime})
           r.PutDateTime(value);
         r.codec.PackWord(event.Interval);
         // Sent as one item with a byte per flag, not as separate booleans, because Booleans reads
         // it back with a single Unpack. The months below go the same way.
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
         // The record is fetched before the reply is begun, so a number that is refused can still
         // be answered with an error.
         const TDataLogRecord record = r.server.GetLogRecord(r.codec.UnpackInteger());
         // Cleared first, so a byte that the encoder does not write goes out as 0 and not as
         // leftover stack contents.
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
         // The empty reply is packed only once the stop has returned, so the client hears of
         // success after the call, not before it.
         r.server.StopMainServer();
         r.ReplyEmpty();
       }},
      {REQUEST_GETUPTIME,
       [](TAdminRequest& r) {
         // Sent as the eight raw bytes of an int64_t, unlike the counts in this table that go
         // through PackInteger. The type is part of the protocol: a narrower one would change the
         // size of the item.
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
         // With 0 configured and 40123 bound, the client gets 40123; with 5000 configured and a
         // bound port of 0, it gets 5000.
         r.codec.PackInteger(ListeningPort(r.server.MainPort(), r.server.Options().MainPort));
         r.Done();
       }},
      {REQUEST_GETADMINPORT,
       [](TAdminRequest& r) {
         r.Reply();
         r.codec.PackInteger(ListeningPort(r.server.AdminPort(), r.server.Options().AdminPort));
         r.Done();
       }},
      {REQUEST_GETMAINADDRESS,
       [](TAdminRequest& r) {
         r.Reply();
         // Taken from the options as configured; unlike the port, it is not asked of the listener.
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
         // A session that is not found is an ordinary answer, not an error. The flag goes first
         // and tells the client whether the seven items of the session follow; when it is false,
         // the reply ends there.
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
         // False goes back as the reply's single item, so the client has to look at it: a result
         // of 0 alone does not mean that a session was disconnected.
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
         // The same single item as GETDATETIME, but taken from the UTC clock.
         r.PutDateTime(SystemDateTime(TClockZone::UTC));
         r.Done();
       }},
  };
  return handlers;
}

}  // namespace

// False means that the code is not in the table; nothing has been read or packed then, so the
// caller is free to answer in its own way. True means that the handler ran to its end and
// completed its reply. An exception from a handler is not caught here and goes on to the caller.
bool TAdminThread::RunRequest(TBaseSession& session, uint16_t code) {
  const auto found = Handlers().find(code);
  if (found == Handlers().end()) return false;
  // Made anew for each request, together with its administration object, so no state passes from
  // one request to the next through it.
  TAdminRequest request(*this, session);
  found->second(request);
  return true;
}

}  // namespace qdb
