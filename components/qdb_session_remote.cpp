// The remote half of TQDBSession: its Remote* settings go to the engine session's remote half
// when the session starts, which then connects and logs in; the seven events answer the engine's
// remote callbacks, texts converted between UTF-8 and the engine's code page.
#include <algorithm>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_session.h"

namespace qdb {

namespace {

TQDBSession& Of(void* clientData) { return *static_cast<TQDBSession*>(clientData); }

// Returning false when no handler is set tells the engine that nobody supplied a login. With a
// handler, the event works on UTF-8 copies that are converted back into the engine's strings even
// when it declines. proceed starts true, so a handler that only fills in the name and password
// goes ahead.
bool LoginAdapter(TQDBSession& session, std::string& userName, std::string& password) {
  if (!session.OnRemoteLogin) return false;
  std::string user = FromEngineText(userName);
  std::string secret = FromEngineText(password);
  bool proceed = true;
  session.OnRemoteLogin(&session, user, secret, proceed);
  userName = ToEngineText(user);
  password = ToEngineText(secret);
  return proceed;
}

// With no handler the engine's own value of stayConnected stands.
void TimeoutAdapter(TQDBSession& session, bool& stayConnected) {
  if (session.OnRemoteTimeout) session.OnRemoteTimeout(&session, stayConnected);
}

void SendAdapter(TQDBSession& session, int64_t bytes, uint8_t percent) {
  if (session.OnRemoteSendProgress)
    session.OnRemoteSendProgress(&session, static_cast<int32_t>(bytes), percent);
}

void ReceiveAdapter(TQDBSession& session, int64_t bytes, uint8_t percent) {
  if (session.OnRemoteReceiveProgress)
    session.OnRemoteReceiveProgress(&session, static_cast<int32_t>(bytes), percent);
}

void TraceAdapter(TQDBSession& session, const TDataTraceRecord& record) {
  if (session.OnRemoteTrace) session.OnRemoteTrace(&session, record);
}

// Both answers belong to the engine and keep the values it passed in unless a handler changes
// them.
void ReconnectAdapter(TQDBSession& session, bool& proceed, bool& stopAsking) {
  if (session.OnRemoteReconnect) session.OnRemoteReconnect(&session, proceed, stopAsking);
}

// The engine takes this callback as a plain function with a client pointer, so it cannot capture
// the session as the lambdas in StartRemote do. The pointer must be the TQDBSession that
// StartRemote registers, because Of casts it back unchecked.
void ProcedureProgressAdapter(void* clientData, const std::string& status, uint16_t percent,
                              bool& abort) {
  TQDBSession& session = Of(clientData);
  if (session.OnRemoteProcedureProgress)
    session.OnRemoteProcedureProgress(&session, FromEngineText(status), percent, abort);
}

}  // namespace

// Runs in a fixed order: settings, connect, login, session parameters. The settings are copied to
// the engine here, which is why those without a live setter can change only while the session is
// inactive.
void TQDBSession::StartRemote(TDataSession& session) {
  session.SetIsRemote(true);
  TRemoteSession& remote = session.Remote();
  remote.SetIsEncrypted(remoteEncryption_);
  remote.SetEncryptPassword(ToEngineText(remoteEncryptionPassword_));
  remote.SetCompression(remoteCompression_);
  remote.Host = ToEngineText(remoteHost_);
  remote.Address = ToEngineText(remoteAddress_);
  remote.Port = remotePort_;
  remote.Service = ToEngineText(remoteService_);
  remote.Tracing = remoteTrace_;
  remote.UserName = ToEngineText(remoteUser_);
  remote.Password = ToEngineText(remotePassword_);
  remote.TimeOut = remoteTimeout_;
  remote.SetPingInterval(remotePingInterval_);
  remote.SetPing(remotePing_);
  // The connect itself reports progress and traces but asks nothing; the timeout and reconnect
  // questions start once it stands.
  TRemoteSessionCallbacks callbacks;
  callbacks.Send = [this](int64_t bytes, uint8_t percent) { SendAdapter(*this, bytes, percent); };
  callbacks.Receive = [this](int64_t bytes, uint8_t percent) {
    ReceiveAdapter(*this, bytes, percent);
  };
  callbacks.Trace = [this](const TDataTraceRecord& record) { TraceAdapter(*this, record); };
  // The set built so far has no Timeout, Reconnect or Login entry. It is handed over before
  // Connect so that progress and traces of the connect itself reach the events.
  remote.SetCallbacks(callbacks);
  remote.Connect();
  callbacks.Timeout = [this](bool& stayConnected) { TimeoutAdapter(*this, stayConnected); };
  callbacks.Reconnect = [this](bool& proceed, bool& stopAsking) {
    ReconnectAdapter(*this, proceed, stopAsking);
  };
  session.SetProcedureProgressCallback(this, ProcedureProgressAdapter);
  // The login callback serves the login alone.
  TRemoteSessionCallbacks loggingIn = callbacks;
  // This goes into a second set, leaving callbacks without a Login entry, ready to be put back
  // after the login succeeds or fails.
  loggingIn.Login = [this](std::string& userName, std::string& password) {
    return LoginAdapter(*this, userName, password);
  };
  remote.SetCallbacks(std::move(loggingIn));
  try {
    remote.Login();
  } catch (...) {
    // The login entry is withdrawn before the teardown, and the login's own exception then goes on
    // to the caller.
    remote.SetCallbacks(callbacks);
    StopRemote(session);
    throw;
  }
  remote.SetCallbacks(std::move(callbacks));
  // Reached only after Login has returned without an exception.
  remote.SetSessionParams();
}

// Logs out while the connection still stands, then disconnects. The callbacks go last, so both
// steps can still report progress and traces. Clearing them matters because they hold a pointer to
// this component, which the engine must not call once the session has stopped.
void TQDBSession::StopRemote(TDataSession& session) {
  TRemoteSession& remote = session.Remote();
  remote.Logout();
  remote.Disconnect();
  remote.SetCallbacks({});
  session.SetProcedureProgressCallback(nullptr, nullptr);
}

// ---- settings ----

void TQDBSession::SetSessionType(TSessionType value) {
  // The equality test comes before CheckInactive, so assigning the present value is accepted even
  // while the session is active. The other setters here follow the same pattern.
  if (value == sessionType_) return;
  CheckInactive();
  sessionType_ = value;
}

void TQDBSession::SetRemoteEncryption(bool value) {
  if (value == remoteEncryption_) return;
  CheckInactive();
  remoteEncryption_ = value;
}

// Kept in UTF-8 as given; StartRemote converts it when the session starts.
void TQDBSession::SetRemoteEncryptionPassword(const std::string& value) {
  if (value == remoteEncryptionPassword_) return;
  CheckInactive();
  remoteEncryptionPassword_ = value;
}

// May change while the session runs. The field is stored first, so the next start uses it too, and
// a running session gets the value only when it is remote.
void TQDBSession::SetRemoteCompression(uint8_t value) {
  if (value == remoteCompression_) return;
  remoteCompression_ = value;
  Live([&](TDataSession& session) {
    if (session.IsRemote()) session.Remote().SetCompression(value);
  });
}

void TQDBSession::SetRemoteHost(const std::string& value) {
  if (value == remoteHost_) return;
  CheckInactive();
  remoteHost_ = value;
}

void TQDBSession::SetRemoteAddress(const std::string& value) {
  if (value == remoteAddress_) return;
  CheckInactive();
  remoteAddress_ = value;
}

void TQDBSession::SetRemotePort(int32_t value) {
  if (value == remotePort_) return;
  CheckInactive();
  remotePort_ = value;
}

void TQDBSession::SetRemoteService(const std::string& value) {
  if (value == remoteService_) return;
  CheckInactive();
  remoteService_ = value;
}

void TQDBSession::SetRemoteTrace(bool value) {
  if (value == remoteTrace_) return;
  remoteTrace_ = value;
  // Takes effect on the running remote session without a reconnect.
  Live([&](TDataSession& session) {
    if (session.IsRemote()) session.Remote().Tracing = value;
  });
}

void TQDBSession::SetRemoteUser(const std::string& value) {
  if (value == remoteUser_) return;
  CheckInactive();
  remoteUser_ = value;
}

void TQDBSession::SetRemotePassword(const std::string& value) {
  if (value == remotePassword_) return;
  CheckInactive();
  remotePassword_ = value;
}

void TQDBSession::SetRemoteTimeout(uint16_t value) {
  // Raised to the floor before the comparison: a request for 10 becomes 60, and if 60 is already
  // stored nothing further happens.
  value = std::max<uint16_t>(value, 60);
  if (value == remoteTimeout_) return;
  remoteTimeout_ = value;
  Live([&](TDataSession& session) {
    if (session.IsRemote()) session.Remote().TimeOut = value;
  });
}

void TQDBSession::SetRemotePing(bool value) {
  if (value == remotePing_) return;
  remotePing_ = value;
  Live([&](TDataSession& session) {
    if (session.IsRemote()) session.Remote().SetPing(value);
  });
}

void TQDBSession::SetRemotePingInterval(uint16_t value) {
  // The floor is applied first here too: 5 is stored and sent to the engine as 30, and comparing
  // the raised value avoids a needless update.
  value = std::max<uint16_t>(value, 30);
  if (value == remotePingInterval_) return;
  remotePingInterval_ = value;
  Live([&](TDataSession& session) {
    if (session.IsRemote()) session.Remote().SetPingInterval(value);
  });
}

// Reads the name held by the running session, not the remoteUser_ setting. Empty when there is no
// engine session or it is local.
std::string TQDBSession::CurrentRemoteUser() const {
  if (handle_ == nullptr || !handle_->IsRemote()) return {};
  return FromEngineText(handle_->Remote().UserName);
}

// 0 stands for no engine session or a local one.
int32_t TQDBSession::CurrentRemoteID() const {
  if (handle_ == nullptr || !handle_->IsRemote()) return 0;
  return handle_->Remote().RemoteID();
}

}  // namespace qdb
