/*
 * Runs the server as a whole: it reads the configuration, fills the table of request handlers,
 * starts and stops the main and administration listeners, and keeps the sessions and the log.
 * Connection threads, made by the listeners, come here to connect, reconnect, log in and end their
 * sessions. Sessions live in one shared table and are worked on under their lock: a function that
 * acquires one either unlocks it, frees it or hands it on locked. A session that loses its
 * connection after a login stays in the table, so that its client can reconnect, until it is
 * logged out, swept or removed to make room. The constructor must finish before a listener starts,
 * and the destructor ends timers, connections and events before it frees the sessions.
 */
#include "server/data_server.h"

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "engine/base/engine_error.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "server/admin_thread.h"
#include "server/main_requests.h"
#include "server/server_session.h"
#include "server/server_thread.h"

namespace qdb {

namespace {

// Times from Now() are in days, so a difference is multiplied by this to give seconds.
constexpr double kSecondsPerDay = 86400.0;
// The user that gets the password from the options when a new configuration is made.
constexpr const char* kDefaultAdministrator = "Admin";

// Gives texts such as "Starting admin server on all addresses and port 5000". An empty address
// stands for listening on every address.
std::string ListenerText(const char* verb, bool admin, const std::string& address,
                         int32_t port) {
  std::string text = std::string(verb) + (admin ? " admin server on " : " server on ");
  text += address.empty() ? "all addresses" : "address " + address;
  return text + " and port " + std::to_string(port);
}

// The record of a connection closed at accept for a cap, naming the setting that refused it, which
// is the qdbsrv option of the same name on the main port and fixed on the administration port.
std::string RefusalText(bool admin, TConnectionCap cap, const std::string& client,
                        int32_t limit) {
  // For a main port limit of 100 in total the text ends in "(--max-connections 100)"; on the
  // administration port the same place says that the cap is that port's own, as there is no option
  // to name.
  const bool total = cap == TConnectionCap::Total;
  std::string text = admin ? "Admin connection rejected, " : "Connection rejected, ";
  text += total ? "max open connections reached [" : "max connections per address reached [";
  text += client + "] (";
  if (admin) {
    text += "the administration port's cap, ";
  } else {
    text += total ? "--max-connections " : "--max-connections-per-address ";
  }
  return text + std::to_string(limit) + ")";
}

// The server does not start on the configuration: the reason goes to the log, as the last word
// after whatever the configuration logged of its file, and to whoever starts the server.
[[noreturn]] void RefuseConfiguration(TDataServer& server, const std::string& reason) {
  // Called from the constructor, so the exception means that the server object never came to be
  // and its destructor does not run. The write of the configuration at the end of the destructor
  // is thereby skipped, and the file stays as it was found.
  server.LogEvent(lcError, leConfiguration, "Server not started: " + reason);
  throw EConfigurationUnreadable(reason);
}

}  // namespace

TDataServer::TDataServer(TDataEngine& engine, TDataServerOptions options)
    : engine_(engine),
      options_(std::move(options)),
      configuration_(std::make_unique<TConfiguration>()),
      loginGuard_(options_.LoginGuard),
      userLoginGuard_(options_.UserLoginGuard),
      mainListener_([this] { return std::make_unique<TServerThread>(*this); }),
      adminListener_([this] { return std::make_unique<TAdminThread>(*this); }) {
  // Set before the file is read, so that what the configuration reports while reading reaches the
  // log. It takes the same lock as LogEvent, because PassLogRecord expects its caller to hold it.
  configuration_->SetLogSink([this](const TDataLogRecord& record) {
    std::lock_guard<TCriticalSection> guard(logSection_);
    PassLogRecord(record);
  });
  // The file name and the password must both be in place before ReadFromFile uses them.
  configuration_->SetConfigFileName(TConfiguration::FileNameFor(options_.ConfigFileName));
  configuration_->SetPassword(options_.ConfigPassword.empty() ? TConfiguration::kDefaultPassword
                                                              : options_.ConfigPassword);
  configuration_->ReadFromFile();
  // A file of users and databases read with a mistyped password would otherwise be replaced by
  // the defaults at the first change, and a lost file by defaults beside the backup that holds
  // them: only a configuration of which neither is there is made anew.
  const std::string file = configuration_->ConfigFileName();
  if (configuration_->FileUnreadable())
    RefuseConfiguration(*this, "the configuration file " + file +
                                   " cannot be read with the configuration password given, or "
                                   "is damaged; it is left as it is");
  if (configuration_->OnlyBackupFound()) {
    const std::string backup = configuration_->BackupFileName();
    std::error_code error;
    // The test follows links, so a backup that was found but does not exist by this test is a link
    // without its target. The overload with an error code does not throw; a failed test also
    // counts as not there.
    if (!std::filesystem::exists(backup, error))
      RefuseConfiguration(*this, "the configuration file " + file + " is missing, and its backup " +
                                     backup + " is a link to a file that is not there (a disk " +
                                     "not mounted yet?): make its target reachable and copy it " +
                                     "to " + file + ", or move the backup away to start with a " +
                                     "new configuration");
    RefuseConfiguration(*this, "the configuration file " + file + " is missing, but its backup " +
                                   backup + " is there with the users and databases: copy " +
                                   backup + " to " + file + " to restore it, or move the backup " +
                                   "away to start with a new configuration");
  }
  // Reached with defaults only when neither an unreadable file nor a lone backup was found. The
  // password option acts on such a new configuration alone: with an existing file it changes
  // nothing.
  if (configuration_->UsedDefaults()) {
    if (!options_.AdminPassword.empty()) {
      configuration_->ModifyUserPassword(kDefaultAdministrator, options_.AdminPassword);
    } else {
      LogEvent(lcWarning, leConfiguration,
               "New configuration: the administrator has no password until one is given");
    }
  }
  configuration_->CheckTemporaryDirectory();
  // The handlers are entered before any listener runs. FindMainHandler searches the table without
  // a lock, so it must not be changed once connection threads look things up in it.
  RegisterSessionRequests(*this);
  RegisterDatabaseRequests(*this);
  RegisterCursorRequests(*this);
  RegisterRecordBlockRequests(*this);
  RegisterTableMaintenanceRequests(*this);
  RegisterTableTransferRequests(*this);
  RegisterBlobRequests(*this);
  RegisterFilterRequests(*this);
  RegisterStatementRequests(*this);
  // The timers come last, since their work needs the configuration and the session table ready. A
  // host that leaves StartTimers off gets neither the sweep nor the scheduled events from here.
  if (options_.StartTimers) {
    deadSessionTimer_.SetOnTimer([this](TThreadTimer&) { RemoveDeadSessions(); });
    // The configuration holds seconds and the timer takes milliseconds: 30 becomes 30000. The
    // interval of the event timer below is passed on as it is, so that option is already in the
    // timer's unit.
    deadSessionTimer_.SetInterval(configuration_->GetServer().DeadSessionInterval * 1000u);
    deadSessionTimer_.SetEnabled(true);
    scheduledEventTimer_.SetOnTimer([this](TThreadTimer&) { CheckScheduledEvents(); });
    scheduledEventTimer_.SetInterval(options_.ScheduledEventInterval);
    scheduledEventTimer_.SetEnabled(true);
  }
}

TDataServer::~TDataServer() {
  // Nothing may still run on a session when the sessions are freed: the timers first, then every
  // connection cut and its thread joined, then every event thread.
  closing_.store(true);
  scheduledEventTimer_.SetEnabled(false);
  deadSessionTimer_.SetEnabled(false);
  // An exception leaving a destructor would end the process. Each stop has its own handler, so
  // that a failure on the main port does not keep the administration port from being stopped.
  try {
    StopMainServer();
  } catch (const std::exception&) {
  }
  try {
    StopAdminServer();
  } catch (const std::exception&) {
  }
  {
    // Waits until no event is running any more. The block ends before the joins below, because a
    // thread that is just finishing may still need this lock.
    std::unique_lock<std::mutex> guard(eventLock_);
    eventsDone_.wait(guard, [this] { return runningEvents_ == 0; });
  }
  // A count of 0 says that the work is done, not that the threads have ended; joining makes sure
  // of that before the members they use are destroyed.
  for (auto& event : eventThreads_) event.thread.join();
  sessions_.FreeAll();
  // Written after everything that could still change the configuration has come to an end.
  configuration_->WriteToFile();
}

// Shared by both ports; the admin flag picks the addresses, caches, caps and texts. The start is
// logged before it is tried, so a failure appears in the log right after the attempt it belongs
// to.
void TDataServer::StartListener(TListener& listener, bool admin) {
  const std::string& address = admin ? options_.AdminAddress : options_.MainAddress;
  const int32_t port = admin ? options_.AdminPort : options_.MainPort;
  LogEvent(lcInformation, leServerStart, ListenerText("Starting", admin, address, port));
  try {
    listener.Start(
        {.Address = address,
         .Port = port,
         .CacheSize = admin ? options_.AdminThreadCacheSize : options_.MainThreadCacheSize,
         .MaxConnections = admin ? options_.AdminMaxConnections : options_.MainMaxConnections,
         .MaxConnectionsPerAddress = admin ? options_.AdminMaxConnectionsPerAddress
                                           : options_.MainMaxConnectionsPerAddress,
         .ReceiveSpin = options_.ReceiveSpin,
         .OnAcceptFailure = [this, admin](const std::string& reason) {
           LogEvent(lcError, leNone,
                    std::string(admin ? "Admin accept failed [" : "Accept failed [") + reason +
                        "], waiting before the next try");
         },
         .OnRefused = [this, admin](TConnectionCap cap, const std::string& client) {
           // The limit is looked up from the two things known here, the port and the kind of cap,
           // so that the log shows the figure that was in force. A refusal for too many
           // connections from one address on the main port gives MainMaxConnectionsPerAddress.
           const int32_t limit =
               cap == TConnectionCap::Total
                   ? (admin ? options_.AdminMaxConnections : options_.MainMaxConnections)
                   : (admin ? options_.AdminMaxConnectionsPerAddress
                            : options_.MainMaxConnectionsPerAddress);
           LogEvent(lcWarning, leMaxConnect, RefusalText(admin, cap, client, limit));
         }});
  } catch (const std::exception& error) {
    LogEvent(lcError, leServerStart,
             std::string(admin ? "Internal error starting admin server ["
                               : "Internal error starting server [") +
                 error.what() + "]");
    // Passed on after logging, so StartMainServer does not go on to mark the server as running.
    throw;
  }
}

void TDataServer::StopListener(TListener& listener, bool admin) {
  const std::string& address = admin ? options_.AdminAddress : options_.MainAddress;
  const int32_t port = admin ? options_.AdminPort : options_.MainPort;
  // Logged first, as Stop may take a while with connections still open.
  LogEvent(lcInformation, leServerStop, ListenerText("Stopping", admin, address, port));
  listener.Stop();
}

void TDataServer::StartMainServer() {
  // A second start while running does nothing, so the start time is kept.
  if (!stopped_.load()) return;
  StartListener(mainListener_, false);
  // Set before stopped_ is cleared, since GetUpTime looks at that flag first and would otherwise
  // count from an earlier start. If StartListener raises, neither line is reached and the server
  // still counts as stopped.
  startTime_ = Now();
  stopped_.store(false);
  engine_.ServerStart();
}

void TDataServer::StopMainServer() {
  if (stopped_.load()) return;
  // Set before the listener is stopped, so a second call returns at once and GetUpTime reports -1
  // while connections are still being closed. The engine is told last, when the listener has
  // stopped.
  stopped_.store(true);
  StopListener(mainListener_, false);
  engine_.ServerStop();
}

void TDataServer::StartAdminServer() {
  // The administration port has no flag of its own; the listener's state decides. It starts and
  // stops apart from the main server and tells the engine nothing.
  if (adminListener_.Active()) return;
  StartListener(adminListener_, true);
}

void TDataServer::StopAdminServer() {
  if (!adminListener_.Active()) return;
  StopListener(adminListener_, true);
}

// Both ports are asked of the listener, not read from the options, so they are what the listener
// reports and not merely what was requested.
int32_t TDataServer::MainPort() const { return mainListener_.Port(); }
int32_t TDataServer::AdminPort() const { return adminListener_.Port(); }

// Gives whole seconds, cut off and not rounded: a quarter of a day is 21600. While the server is
// stopped the answer is -1, which no running server gives unless its clock was set back.
int64_t TDataServer::GetUpTime() const {
  if (stopped_.load()) return -1;
  return static_cast<int64_t>((Now() - startTime_) * kSecondsPerDay);
}

// With the table full, a disconnected session is freed to make room: sessions dropped without
// a logout must not keep new clients out until the sweep. The first in the order of
// FirstDroppedSessionToGo goes, so that a flood of one user's dropped logins makes room with its
// own sessions. The listeners' caps on connections keep the connected sessions far below the
// table's size, so a full table holds disconnected ones.
void TDataServer::ReclaimDeadSession() {
  std::vector<int32_t> candidates;
  int32_t count = 0;
  // The scan keeps handles, not pointers, because a session may be freed by another thread before
  // it is looked at again. The count covers connected sessions too, as it is compared with the
  // size of the table.
  sessions_.Scan([&](TBaseSession& session) {
    ++count;
    if (!session.Connected()) candidates.push_back(session.Handle());
  });
  if (count < sessions_.Capacity()) return;
  // One try without waiting: a new client must not be held up by a session that is in use.
  const TSessionLockTries once{.WaitCount = 1, .WaitTime = 0};
  const auto tryAcquire = [&](int32_t handle) -> TBaseSession* {
    try {
      return sessions_.Acquire(handle, once);
    } catch (const EQDBEngineError&) {
      return nullptr;  // busy: somebody works on it, so it is not dead
    }
  };
  std::vector<TDroppedSession> dropped;
  for (const int32_t handle : candidates) {
    TBaseSession* session = tryAcquire(handle);
    if (session == nullptr) continue;
    // Asked again under the lock, since the client may have come back after the scan.
    if (!session->Connected()) dropped.push_back(DroppedOf(*session));
    sessions_.Unlock(session);
  }
  // A result of 0 means that no session can go; the table then stays full and adding the new
  // session has to deal with that.
  const int32_t first = FirstDroppedSessionToGo(dropped);
  // Every candidate was unlocked after it was noted, so the chosen one must be acquired anew, and
  // its connection is checked once more below for the same reason.
  TBaseSession* session = first != 0 ? tryAcquire(first) : nullptr;
  if (session == nullptr) return;
  if (session->Connected()) {
    sessions_.Unlock(session);
    return;
  }
  // Handed over still locked; it is not unlocked here afterwards.
  RemoveDroppedSession(*session);
}

// A new session is returned locked; when attaching it fails (a host's connect hook that
// raises), it is freed again and the failure goes on, so nothing stays locked in the table.
template <class TSession>
TSession* TDataServer::ConnectSession(TBaseThread& thread) {
  // Room is made before the session is added, and no lock is held at that point.
  ReclaimDeadSession();
  auto* session = static_cast<TSession*>(sessions_.AddLocked(std::make_unique<TSession>(*this)));
  try {
    session->Connect(thread);
    session->DisplayConnect();
  } catch (...) {
    // The thread must forget the handle before the session goes, or it would later look for a
    // session that is no longer there. The lock from AddLocked is still held, so Free is told to
    // release it.
    thread.ClearSessionHandle(session->Handle());
    session->ReleaseLockOnFree = true;
    sessions_.Free(session);
    throw;
  }
  return session;
}

// Gives callers outside a plain function for each kind of session, as the template's body is found
// only in these sources.
TServerSession* TDataServer::ConnectServerSession(TBaseThread& thread) {
  return ConnectSession<TServerSession>(thread);
}

TAdminSession* TDataServer::ConnectAdminSession(TBaseThread& thread) {
  return ConnectSession<TAdminSession>(thread);
}

template <class TSession>
bool TDataServer::Reconnect(TBaseThread& thread, int32_t handle, std::string& userName) {
  // A handle of 0 stands for no session. Each false from here leaves userName untouched.
  if (handle == 0) return false;
  TSessionLockTries tries = options_.SessionLock;
  // The old connection may still be busy with a request for a client that is gone. That request is
  // asked to stop, so the reconnect need not wait for its end.
  tries.CancelIfBusy = true;
  // The handle alone is not enough: the session must also carry the unique ID of the client on
  // this thread.
  TBaseSession* session =
      sessions_.Acquire(handle, tries, {.UniqueID = thread.ClientUniqueID(), .Required = true});
  if (session == nullptr) return false;
  auto* typed = dynamic_cast<TSession*>(session);
  if (typed != nullptr) {
    // A session still attached to another connection is detached from it first, so that no
    // thread keeps pointing at it.
    if (session->Thread() != nullptr && session->Thread() != &thread) {
      // The configuration is told that the user's old connection is over, which applies only when
      // somebody had logged in on it.
      if (!session->UserName.empty()) configuration_->DisconnectUser(session->UserName);
      session->Disconnect(TDetachConnection::Close);
    }
    session->Connect(thread);
    session->DisplayReconnect();
    userName = session->UserName;
  }
  // Reached for a session of the wrong kind as well, which must be unlocked just the same.
  sessions_.Unlock(session);
  return typed != nullptr;
}

bool TDataServer::ReconnectServerSession(TBaseThread& thread, int32_t handle,
                                         std::string& userName) {
  return Reconnect<TServerSession>(thread, handle, userName);
}

bool TDataServer::ReconnectAdminSession(TBaseThread& thread, int32_t handle,
                                        std::string& userName) {
  return Reconnect<TAdminSession>(thread, handle, userName);
}

void TDataServer::LoginServerSession(TBaseSession& session, const std::string& user) {
  // The name is set first because naming the engine session and showing the login both come after
  // it and may use it.
  session.UserName = user;
  if (auto* server = dynamic_cast<TServerSession*>(&session)) server->NameEngineSession();
  session.DisplayLogin();
}

void TDataServer::LoginAdminSession(TBaseSession& session, const std::string& user) {
  session.UserName = user;
  session.DisplayLogin();
}

// A server session's in-memory tables go with it, once its engine session has closed them,
// unless another live session of the same user and process text may still use them.
void TDataServer::FreeSession(TBaseSession& session, TLogEventType event,
                              const char* failureText) {
  // Folders and user are taken out while the session still exists; after Free the reference is no
  // longer valid. The caller must hold the session's lock, which Free releases.
  std::set<std::string> memoryFolders;
  std::string user;
  if (auto* server = dynamic_cast<TServerSession*>(&session)) {
    memoryFolders = server->LeaveMemoryFolders();
    user = server->MemoryUser();
  }
  session.ReleaseLockOnFree = true;
  try {
    sessions_.Free(&session);
    // Deleting in-memory tables can free much memory at once, and malloc_trim gives unused heap
    // pages back to the system. It is called only when folders were in fact deleted.
    if (TServerSession::DeleteMemoryFolders(*this, user, memoryFolders)) ::malloc_trim(0);
  } catch (const std::exception& error) {
    // A failure is logged and goes no further, so whoever ends a session is not stopped by it. The
    // text passed in opens a bracket that is closed here.
    LogEvent(lcError, event, std::string(failureText) + error.what() + "]");
  }
}

// Ends a session in one of two ways. Disconnect keeps the session of a logged-in user for a
// reconnect; Remove logs the user out and frees it. The answer is false when there is no such
// session, or when it is not the caller's to end.
template <class TSession>
bool TDataServer::EndSession(int32_t handle, TEndKind kind, const TDetach& how) {
  if (handle == 0) return false;
  TSessionLockTries tries = options_.SessionLock;
  // Running work is cancelled only when the connection is to be closed from outside. A thread
  // ending its own session names itself in OnlyFrom and cancels nothing.
  tries.CancelIfBusy = how.Connection == TDetachConnection::Close && how.OnlyFrom == nullptr;
  TBaseSession* session = sessions_.Acquire(handle, tries);
  if (session == nullptr) return false;
  // When OnlyFrom is given, the session must still belong to that thread. If the client has
  // meanwhile reconnected through another one, the late end of the old connection leaves the
  // session alone.
  if (dynamic_cast<TSession*>(session) == nullptr ||
      (how.OnlyFrom != nullptr && session->Thread() != how.OnlyFrom)) {
    sessions_.Unlock(session);
    return false;
  }
  const bool admin = std::is_same_v<TSession, TAdminSession>;
  // A copy, because the name may be cleared below and is still needed for the log. The thread is
  // noted here too, before Disconnect.
  const std::string user = session->UserName;
  TBaseThread* thread = session->Thread();
  TLogClient client = thread != nullptr ? thread->LogClient(user) : TLogClient{};
  client.Session = handle;
  client.User = user;
  // Without a thread the connection was already ended earlier, so it is neither logged nor
  // reported to the configuration a second time.
  if (thread != nullptr) {
    LogEvent(lcInformation, leDisconnect,
             admin ? "Admin connection closed" : "Connection closed", client);
    if (!user.empty()) configuration_->DisconnectUser(user);
  }
  // A session without a user has nothing to log out. Clearing the name is what makes the test
  // after Disconnect free the session.
  if (kind == TEndKind::Remove && !user.empty()) {
    if (thread == nullptr) client = {.User = user, .Session = handle};
    LogEvent(lcInformation, leLogout, admin ? "Admin logout" : "Logout", client);
    session->UserName.clear();
  }
  session->Disconnect(how.Connection);
  // An empty name means either a logout just now or a connection that ended before any login.
  // Neither leaves anything to come back to, so the session goes at once.
  if (session->UserName.empty()) {
    FreeSession(*session, leDisconnect, "Internal error removing session [");
  } else {
    sessions_.Unlock(session);
  }
  return true;
}

bool TDataServer::DisconnectServerSession(int32_t handle, const TDetach& how) {
  return EndSession<TServerSession>(handle, TEndKind::Disconnect, how);
}

bool TDataServer::DisconnectAdminSession(int32_t handle, const TDetach& how) {
  return EndSession<TAdminSession>(handle, TEndKind::Disconnect, how);
}

bool TDataServer::RemoveServerSession(int32_t handle, const TDetach& how) {
  return EndSession<TServerSession>(handle, TEndKind::Remove, how);
}

bool TDataServer::RemoveAdminSession(int32_t handle, const TDetach& how) {
  return EndSession<TAdminSession>(handle, TEndKind::Remove, how);
}

// The session is returned locked and the caller must unlock it. One of the other kind is unlocked
// here and reported as not found, since the caller gets no pointer to unlock it by.
TServerSession* TDataServer::AcquireServerSession(int32_t handle) {
  TBaseSession* session = sessions_.Acquire(handle, options_.SessionLock);
  if (session == nullptr) return nullptr;
  if (auto* typed = dynamic_cast<TServerSession*>(session)) return typed;
  sessions_.Unlock(session);
  return nullptr;
}

TAdminSession* TDataServer::AcquireAdminSession(int32_t handle) {
  TBaseSession* session = sessions_.Acquire(handle, options_.SessionLock);
  if (session == nullptr) return nullptr;
  if (auto* typed = dynamic_cast<TAdminSession*>(session)) return typed;
  sessions_.Unlock(session);
  return nullptr;
}

int32_t TDataServer::GetServerSessionCount() {
  int32_t count = 0;
  sessions_.Scan([&](TBaseSession& session) { count += session.IncludeInScans() ? 1 : 0; });
  return count;
}

int32_t TDataServer::GetConnectedServerSessionCount() {
  int32_t count = 0;
  sessions_.Scan([&](TBaseSession& session) {
    count += (session.IncludeInScans() && session.Connected()) ? 1 : 0;
  });
  return count;
}

// Counted by class, where the two counts above go by IncludeInScans.
int32_t TDataServer::GetAdminSessionCount() {
  int32_t count = 0;
  sessions_.Scan([&](TBaseSession& session) {
    count += dynamic_cast<TAdminSession*>(&session) != nullptr ? 1 : 0;
  });
  return count;
}

// Numbers count from 1 over the sessions included in scans, in scan order, so they shift as
// sessions come and go. If the second of three sessions is left out of scans, number 2 is the
// third. For 0 or a number beyond the last the answer is false and info is unchanged.
bool TDataServer::GetServerSessionInfo(int32_t sessionNumber, TServerSessionInfo& info) {
  int32_t number = 0;
  bool found = false;
  sessions_.Scan([&](TBaseSession& session) {
    // The order of the tests matters: the number goes up only for sessions that are included, and
    // no longer once one is found.
    if (found || !session.IncludeInScans() || ++number != sessionNumber) return;
    found = true;
    info = {.Handle = session.Handle(),
            .Created = session.Created,
            .LastConnected = session.LastConnected,
            .UserName = session.UserName,
            .UserAddress = session.UserAddress,
            .IsEncrypted = session.IsEncrypted,
            .LastAddress = session.LastAddress};
  });
  return found;
}

void TDataServer::SetDeadSessionInterval(uint16_t seconds) {
  // Seconds to milliseconds, as in the constructor. Without timers the new value has no effect
  // here.
  if (options_.StartTimers) deadSessionTimer_.SetInterval(seconds * 1000u);
}

void TDataServer::LogEvent(TLogCategory category, TLogEventType event, const std::string& text,
                           const TLogClient& client) {
  TDataLogRecord record;
  record.DateTime = Now();
  record.Category = category;
  record.EventType = event;
  record.Text = text;
  record.ServerVersion = kServerVersion;
  record.ClientVersion = client.Version;
  record.ClientAddress = client.Address;
  record.ClientEncrypted = client.Encrypted;
  record.ClientUser = client.User;
  record.ClientRequest = client.Request;
  // Code 0 means that no request was under way, so the name stays empty.
  record.ClientRequestName = client.Request != 0 ? TranslateRequestConstant(client.Request) : "";
  record.ClientThread = client.Thread;
  record.ClientSession = client.Session;
  CutLogRecordTexts(record);
  // The record is complete and its texts are cut before the lock is taken, so threads wait for one
  // another only while a record is passed on.
  std::lock_guard<TCriticalSection> guard(logSection_);
  PassLogRecord(record);
}

// The caller must hold logSection_, which keeps records from mixing. A host that sets OnEvent gets
// the records in place of the engine's log, not in addition to it.
void TDataServer::PassLogRecord(const TDataLogRecord& record) {
  if (options_.Log.OnEvent) {
    options_.Log.OnEvent(record);
  } else {
    engine_.LogServerEvent(record);
  }
}

int32_t TDataServer::GetLogCount() {
  std::lock_guard<TCriticalSection> guard(logSection_);
  // Asked under the log's lock, so the count cannot change while a record is being added through
  // this server.
  if (options_.Log.OnCount) return options_.Log.OnCount();
  int32_t count = 0;
  engine_.GetServerLogCount(count);
  return count;
}

TDataLogRecord TDataServer::GetLogRecord(int32_t number) {
  std::lock_guard<TCriticalSection> guard(logSection_);
  TDataLogRecord record;
  if (options_.Log.OnRecord) {
    // When the host has no such record, an empty one is returned, not whatever the callback may
    // have begun to fill in.
    if (options_.Log.OnRecord(number, record)) return record;
    return {};
  }
  engine_.GetServerLogRecord(number, record);
  return record;
}

void TDataServer::RegisterMainHandler(uint16_t code, TMainRequestHandler handler) {
  // Registering a code again replaces its earlier handler without notice.
  mainHandlers_[code] = std::move(handler);
}

// Gives null for an unknown code, so the caller must test before calling. The pointer leads into
// the table itself and is not a copy of the handler.
const TMainRequestHandler* TDataServer::FindMainHandler(uint16_t code) const {
  const auto found = mainHandlers_.find(code);
  return found == mainHandlers_.end() ? nullptr : &found->second;
}

}  // namespace qdb
