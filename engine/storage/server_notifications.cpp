// The engine's side of its database server: listener control and state forwarded to the server
// object, and the server's notifications handed to the host's hooks.
#include "engine/storage/data_engine.h"
#include "platform/rtl/clock.h"

namespace qdb {

// Without a server object the four listener calls do nothing and report nothing, so a caller
// cannot tell from them whether a listener was there to act on.
void TDataEngine::StartMainServer() {
  if (server_) server_->StartMainServer();
}

void TDataEngine::StopMainServer() {
  if (server_) server_->StopMainServer();
}

void TDataEngine::StartAdminServer() {
  if (server_) server_->StartAdminServer();
}

void TDataEngine::StopAdminServer() {
  if (server_) server_->StopAdminServer();
}

// Gives 0 as the date when the engine has no server, otherwise the current system time in UTC.
TDateTime TDataEngine::GetServerUTCDateTime() const {
  return server_ ? SystemDateTime(TClockZone::UTC) : 0;
}

// 0 can mean no server or a listener started less than a second ago; a stopped listener gives -1.
int64_t TDataEngine::GetServerUpTime() const {
  return server_ ? server_->GetUpTime() : 0;
}

int32_t TDataEngine::GetServerSessionCount() const {
  return server_ ? server_->GetServerSessionCount() : 0;
}

int32_t TDataEngine::GetServerConnectedSessionCount() const {
  return server_ ? server_->GetConnectedServerSessionCount() : 0;
}

// False covers both a missing server and a missing session. Without a server, Info is left as the
// caller passed it.
bool TDataEngine::GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) const {
  return server_ && server_->GetServerSessionInfo(SessionNum, Info);
}

bool TDataEngine::DisconnectServerSession(int32_t SessionID) const {
  return server_ && server_->DisconnectServerSession(SessionID);
}

bool TDataEngine::RemoveServerSession(int32_t SessionID) const {
  return server_ && server_->RemoveServerSession(SessionID);
}

// The notifications test IsServer and the hook, not server_; an unset hook is skipped.
void TDataEngine::ServerStart() const {
  if (IsServer && hooks_.ServerStart) hooks_.ServerStart();
}

void TDataEngine::ServerStop() const {
  if (IsServer && hooks_.ServerStop) hooks_.ServerStop();
}

void TDataEngine::LogServerEvent(const TDataLogRecord& LogRecord) const {
  if (IsServer && hooks_.ServerLogEvent) hooks_.ServerLogEvent(LogRecord);
}

bool TDataEngine::GetServerLogCount(int32_t& LogCount) const {
  // Set first, so the count is 0 whenever the result is false.
  LogCount = 0;
  if (!IsServer || !hooks_.ServerLogCount) return false;
  hooks_.ServerLogCount(LogCount);
  return true;
}

// True says only that the hook was called. On false LogRecord is untouched, unlike the count
// above.
bool TDataEngine::GetServerLogRecord(int32_t Number, TDataLogRecord& LogRecord) const {
  if (!IsServer || !hooks_.ServerLogRecord) return false;
  hooks_.ServerLogRecord(Number, LogRecord);
  return true;
}

void* TDataEngine::ServerConnect(bool IsEncrypted, const std::string& ConnectAddress) const {
  // Stays null when no hook runs, so the later notifications may receive a null UserData.
  void* userData = nullptr;
  if (IsServer && hooks_.ServerConnect) hooks_.ServerConnect(IsEncrypted, ConnectAddress, userData);
  return userData;
}

void TDataEngine::ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress,
                                  void* UserData) const {
  if (IsServer && hooks_.ServerReconnect)
    hooks_.ServerReconnect(IsEncrypted, ConnectAddress, UserData);
}

void TDataEngine::ServerLogin(const std::string& UserName, void* UserData) const {
  if (IsServer && hooks_.ServerLogin) hooks_.ServerLogin(UserName, UserData);
}

// Takes the pointer by reference, unlike the login and disconnect notifications, so the caller's
// own pointer is what the hook is given.
void TDataEngine::ServerLogout(void*& UserData) const {
  if (IsServer && hooks_.ServerLogout) hooks_.ServerLogout(UserData);
}

void TDataEngine::ServerDisconnect(void* UserData, const std::string& LastConnectAddress) const {
  if (IsServer && hooks_.ServerDisconnect) hooks_.ServerDisconnect(UserData, LastConnectAddress);
}

// Without a hook Completed keeps the caller's value, so the caller must set it beforehand.
void TDataEngine::ServerScheduledEvent(const std::string& EventName, bool& Completed) const {
  if (IsServer && hooks_.ServerScheduledEvent) hooks_.ServerScheduledEvent(EventName, Completed);
}

}  // namespace qdb
