// The handshake, reconnection and login requests of both ports. The two ports differ only in
// their checks and log texts: the main port may require encryption and counts connections and
// denied logins; the administration port always requires encryption and admits administrators
// only.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/login_proof.h"
#include "server/base_session.h"
#include "server/base_thread.h"
#include "server/data_server.h"
#include "server/server_session.h"

namespace qdb {

namespace {

constexpr int64_t kVersionBuildNumber = 42300;
constexpr int64_t kVersionUniqueID = 43800;
// Failed logins one connection may make before it is closed.
constexpr int32_t kFailuresPerConnection = 3;
// The slices in which a delayed attempt waits, so that a stopping server is not held up.
constexpr int32_t kDelaySliceMs = 50;

// "Connection ..." on the main port, "Admin connection ..." on the administration port.
std::string LowerText(TPort port, const char* text) {
  if (port == TPort::Main) return text;
  std::string lowered = text;
  lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
  return "Admin " + lowered;
}

}  // namespace

bool TBaseThread::Refuse(uint16_t resultCode, TLogEventType event, const std::string& text,
                         int32_t sessionHandle) {
  TLogClient client = LogClient();
  client.Session = sessionHandle;
  server_.LogEvent(lcWarning, event, text, client);
  ReplyResult(resultCode);
  return false;
}

void TBaseThread::WaitMs(int32_t delayMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  while (!terminated_.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelaySliceMs));
}

void TBaseThread::DelayAttempt() { WaitMs(server_.LoginGuard().DelayMs(clientAddress_)); }

void TBaseThread::DelayUserAttempt(const std::string& userName) {
  WaitMs(server_.UserLoginGuard().DelayMs(userName));
}

void TBaseThread::CountFailedAttempt() {
  server_.LoginGuard().Failed(clientAddress_);
  if (++failedAttempts_ >= kFailuresPerConnection) closeAfterSend_ = true;
}

void TBaseThread::AttemptSucceeded(bool loggedIn) {
  server_.LoginGuard().Succeeded(clientAddress_);
  if (loggedIn) codec_->SetLimits({});
}

void TBaseThread::DetachPreviousSession(TPort port, int32_t except) {
  const int32_t old = SessionHandle();
  if (old == 0 || old == except) return;
  const TDetach keep{.Connection = TDetachConnection::KeepOpen, .OnlyFrom = this};
  if (port == TPort::Main) {
    server_.DisconnectServerSession(old, keep);
  } else {
    server_.DisconnectAdminSession(old, keep);
  }
}

bool TBaseThread::HandleConnect(TPort port) {
  int64_t version = 0;
  codec_->Unpack(&version, sizeof version);
  uint8_t encrypted = 0;
  codec_->Unpack(&encrypted, 1);
  ReadClientIdentity(false);
  clientUniqueID_.clear();
  SetClientVersion(version);
  // Until this handshake's session logs in, messages are held to the small ceiling again.
  codec_->SetLimits(PreLoginLimits());
  // A second handshake on one connection: its first session is detached, not orphaned, and
  // not counted against the connection limit. A refusal closes the connection, which would
  // detach it all the same.
  DetachPreviousSession(port, 0);
  TConfiguration& config = server_.Configuration();
  const bool required = port == TPort::Admin || server_.EncryptedOnly();
  if (version / 10000 != 4)
    return Refuse(QDB_REMOTEVERSION, leVersionMismatch,
                  LowerText(port, "Connection rejected, incorrect client version"), 0);
  if (required && encrypted == 0)
    return Refuse(QDB_REMOTEENCRYPTREQ, leEncryptionMismatch,
                  LowerText(port, "Connection rejected, encrypted connection required"), 0);
  if (port == TPort::Main &&
      server_.GetConnectedServerSessionCount() >= config.GetServer().MaxConnections)
    return Refuse(QDB_REMOTEMAXCONNECT, leMaxConnect,
                  "Connection rejected, max connections reached", 0);
  if (!config.CheckIPAddress(clientAddress_))
    return Refuse(QDB_REMOTEADDRESSBLOCK, leAddressBlock,
                  LowerText(port, "Connection rejected, address is blocked"), 0);
  SetClientEncrypted(encrypted != 0);
  TBaseSession* session = port == TPort::Main
                              ? static_cast<TBaseSession*>(server_.ConnectServerSession(*this))
                              : server_.ConnectAdminSession(*this);
  clientUniqueID_ = session->UserUniqueID;
  BeginReply();
  codec_->PackInteger(session->Handle());
  const int64_t serverVersion = TDataServer::kServerVersion;
  codec_->Pack(&serverVersion, sizeof serverVersion);
  if (version >= kVersionBuildNumber) codec_->PackInteger(TDataServer::kBuildNumber);
  codec_->PackString(TDataServer::kEdition);
  if (version >= kVersionUniqueID) codec_->PackString(session->UserUniqueID);
  // The login that follows must prove the password for this connection's own challenge.
  challenge_ = server_.Options().NewChallenge ? server_.Options().NewChallenge()
                                               : NewLoginChallenge();
  challengeIssued_ = true;
  codec_->Pack(challenge_.data(), static_cast<int32_t>(challenge_.size()));
  EndReply();
  server_.LogEvent(lcInformation, leConnect, LowerText(port, "Connection accepted"), LogClient());
  server_.Sessions().Unlock(session);
  return true;
}

bool TBaseThread::HandleReconnect(TPort port) {
  int64_t version = 0;
  codec_->Unpack(&version, sizeof version);
  const int32_t handle = codec_->UnpackInteger();
  uint8_t encrypted = 0;
  codec_->Unpack(&encrypted, 1);
  ReadClientIdentity(version >= kVersionUniqueID);
  SetClientVersion(version);
  // Whatever this connection served before is detached first, so it is not orphaned.
  DetachPreviousSession(port, handle);
  TConfiguration& config = server_.Configuration();
  const bool required = port == TPort::Admin || server_.EncryptedOnly();
  if (required && encrypted == 0)
    return Refuse(QDB_REMOTEENCRYPTREQ, leEncryptionMismatch,
                  LowerText(port, "Re-connection rejected, encrypted connection required"),
                  handle);
  if (port == TPort::Main &&
      server_.GetConnectedServerSessionCount() >= config.GetServer().MaxConnections)
    return Refuse(QDB_REMOTEMAXCONNECT, leMaxConnect,
                  "Re-connection rejected, max connections reached", handle);
  if (!config.CheckIPAddress(clientAddress_))
    return Refuse(QDB_REMOTEADDRESSBLOCK, leAddressBlock,
                  LowerText(port, "Re-connection rejected, address is blocked"), handle);
  SetClientEncrypted(encrypted != 0);
  DelayAttempt();
  std::string user;
  const bool found = port == TPort::Main ? server_.ReconnectServerSession(*this, handle, user)
                                         : server_.ReconnectAdminSession(*this, handle, user);
  if (!found) {
    // A wrong handle and identifier pair is a guess like a wrong password.
    CountFailedAttempt();
    return Refuse(QDB_REMOTECONNECT, leNoSession,
                  LowerText(port, "Re-connection rejected, session not found"), handle);
  }
  if (!user.empty() && !config.CheckUserMaxConnections(user))
    return Refuse(QDB_REMOTEMAXCONNECT, leMaxConnect,
                  port == TPort::Main
                      ? "Connection rejected, max user connections reached"
                      : "Admin re-connection rejected, max user connections reached",
                  handle);
  AttemptSucceeded(!user.empty());
  ReplyResult(0);
  server_.LogEvent(lcInformation, leReconnect, LowerText(port, "Re-connection accepted"),
                   LogClient(user));
  return true;
}

void TBaseThread::HandleLogin(TPort port, TBaseSession& session) {
  // One login per connection: a session that has its user (by a login, or a reconnection) takes
  // no other, nor the same message replayed.
  if (!session.UserName.empty()) return ReplyInvalidRequest();
  const int32_t size = codec_->UnpackInteger();
  std::vector<uint8_t> block(static_cast<size_t>(std::max(0, codec_->PeekItemLength())));
  codec_->Unpack(block.data(), static_cast<int32_t>(block.size()));
  if (size < 0 || static_cast<size_t>(size) < block.size()) block.resize(std::max(0, size));
  TLoginBlock login;
  const bool readable =
      challengeIssued_ && DecodeLoginBlock(block, server_.EncryptionPassword(), login);
  TConfiguration& config = server_.Configuration();
  const auto refuse = [&](uint16_t code, TLogEventType event, const std::string& text) {
    server_.LogEvent(lcWarning, event, text, LogClient(login.UserName));
    ReplyResult(code);
  };
  const std::string invalid = port == TPort::Main ? "Invalid login" : "Invalid admin login";
  if (port == TPort::Main && config.GetServer().DenyLogins)
    return refuse(QDB_REMOTENOLOGIN, leLoginDenied, "Login denied");
  // Guesses spread over many addresses still meet the delay of the user they aim at.
  if (readable) DelayUserAttempt(login.UserName);
  if (!readable || !config.LoginUserProof(login.UserName, challenge_, login.Proof)) {
    CountFailedAttempt();
    if (readable) server_.UserLoginGuard().Failed(login.UserName);
    return refuse(QDB_REMOTEINVLOGIN, leInvalidLogin, invalid);
  }
  server_.UserLoginGuard().Succeeded(login.UserName);
  if (port == TPort::Admin && !config.CheckForAdministrator(login.UserName))
    return refuse(QDB_REMOTENOTADMIN, leInvalidLogin, invalid);
  if (!config.CheckUserMaxConnections(login.UserName))
    return refuse(QDB_REMOTEMAXCONNECT, leMaxConnect,
                  LowerText(port, "Connection rejected, max user connections reached"));
  if (port == TPort::Main) {
    server_.LoginServerSession(session, login.UserName);
  } else {
    server_.LoginAdminSession(session, login.UserName);
  }
  AttemptSucceeded(true);
  ReplyResult(0);
  server_.LogEvent(lcInformation, leLogin, port == TPort::Main ? "Login" : "Admin login",
                   LogClient(login.UserName));
}

}  // namespace qdb
