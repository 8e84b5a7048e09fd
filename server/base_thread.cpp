/*
 * Serves a connection from its first message to its teardown: ClientExecute sets up fresh state,
 * then loops, receiving a message and passing it through ProcessReceive to HandleReceive, which
 * picks the handler and leaves a reply for SendReply. One codec carries both the incoming request
 * and the outgoing message, so a request's items must be read before a reply or callback is begun.
 * Callback re-enters HandleReceive while an outer request is still running. Failures mostly shut
 * the socket down or set a flag, and the loop notices at its next check.
 */
#include "server/base_thread.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/error_context.h"
#include "engine/remote/frame_reader.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/lock_retry.h"
#include "server/base_session.h"
#include "server/data_server.h"
#include "server/server_session.h"
#include "server/session_lock.h"

namespace qdb {

namespace {

// The data file's extension, left off table names in error contexts.
constexpr const char* kDataExtension = ".dat";

// Picks out the engine errors that are ordinary outcomes of working with records, such as a key
// violation, so that LogException leaves them out of the log. The client still receives them as
// error replies.
bool IsQuietRecordError(const std::exception& error) {
  const auto* engine = dynamic_cast<const EQDBEngineError*>(&error);
  if (engine == nullptr) return false;
  switch (engine->ErrorCode()) {
    case QDB_KEYORRECDELETED:
    case QDB_NOCURRREC:
    case QDB_RECNOTFOUND:
    case QDB_KEYVIOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

TBaseThread::TBaseThread(TDataServer& server) : server_(server) {}

TBaseThread::~TBaseThread() = default;

int32_t TBaseThread::TimeoutMs() const {
  // The setting is in seconds: 30 becomes 30000.
  return static_cast<int32_t>(server_.Configuration().GetServer().Timeout) * 1000;
}

void TBaseThread::ClearSessionHandle(int32_t handle) {
  int32_t expected = handle;
  // Compare and clear in one atomic step: if session 7 is being detached but this thread has
  // meanwhile taken session 9, the 9 stays.
  sessionHandle_.compare_exchange_strong(expected, 0);
}

void TBaseThread::Terminate() {
  // The flag is set before the shutdown, while Initialize publishes the connection before it tests
  // the flag. Whichever runs first, one of the two shuts the connection down.
  terminated_.store(true);
  CloseConnection();
}

void TBaseThread::CloseConnection() {
  std::lock_guard<std::mutex> guard(connectionLock_);
  if (connection_ != nullptr) connection_->Shutdown();
}

bool TBaseThread::ClientGone() {
  if (terminated_.load()) return true;
  TConnectionSocket* connection;
  {
    std::lock_guard<std::mutex> guard(connectionLock_);
    // The pointer can be used after the lock is released because only this thread sets or clears
    // it; the lock is for the other threads that read it.
    connection = connection_;
  }
  return connection == nullptr || connection->PeerClosed();
}

void TBaseThread::Initialize(TConnectionSocket& connection) {
  {
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection_ = &connection;
  }
  if (terminated_.load()) connection.Shutdown();
  // Each connection starts with a new codec under the small message ceiling, so nothing a previous
  // client negotiated, such as its cipher or version, carries over.
  codec_ = std::make_unique<TMessageCodec>(server_.Options().Signature, PreLoginLimits());
  codec_->SetInitializing(true);
  sessionHandle_.store(0);
  closeAfterSend_ = false;
  inCallback_ = false;
  requestCode_ = 0;
  clientVersion_ = 0;
  clientEncrypted_ = false;
  clientAddress_ = connection.RemoteAddress();
  clientUniqueID_.clear();
  clientProcess_.clear();
  clientThread_ = 0;
  challenge_ = {};
  challengeIssued_ = false;
  failedAttempts_ = 0;
}

void TBaseThread::ClientExecute(TConnectionSocket& connection) {
  try {
    // A lock waited for on behalf of a client that has gone would be taken for nobody.
    const TLockWaitScope waits([this] { return ClientGone(); });
    Initialize(connection);
    while (!terminated_.load() && connection.Active()) {
      TReceiveResult received;
      try {
        received = ReceiveMessage(connection, *codec_, TimeoutMs());
      } catch (const std::exception& error) {
        server_.LogEvent(lcError, leNone,
                         "Internal error receiving request [" + std::string(error.what()) + "]",
                         LogClient());
        break;
      }
      // A time-out or bad message ends the loop without a reply.
      if (received != TReceiveResult::rrComplete) break;
      try {
        ProcessReceive();
      } catch (const std::exception& error) {
        LogException(error, {});
        server_.LogEvent(lcError, leNone,
                         "Internal error processing request [" + std::string(error.what()) + "]",
                         LogClient());
        break;
      }
    }
    connection.Shutdown();
    Reset();
  } catch (const std::exception& error) {
    server_.LogEvent(lcError, leNone, "Internal error [" + std::string(error.what()) + "]",
                     LogClient());
  }
  std::lock_guard<std::mutex> guard(connectionLock_);
  // The socket belongs to the caller and may not outlive this call, so the pointer is dropped on
  // the exception path too. From here CloseConnection does nothing.
  connection_ = nullptr;
}

void TBaseThread::ProcessReceive() {
  codec_->BeginUnpack();
  requestCode_ = codec_->UnpackHeader().Code;
  replyBuilt_ = false;
  HandleReceive(requestCode_, false);
  // A ping gets no reply and leaves the codec in its initializing state; the first other request
  // ends that state, once its reply has been sent.
  if (!terminated_.load() && requestCode_ != REQUEST_PING) {
    if (replyBuilt_) {
      // The reply goes out before the close, so a refused client still learns the result code.
      if (!SendReply() || closeAfterSend_) CloseConnection();
    } else if (closeAfterSend_) {
      CloseConnection();
    }
    codec_->SetInitializing(false);
  }
  codec_->ShrinkBuffers();
}

bool TBaseThread::SendReply() {
  TConnectionSocket* connection;
  {
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection = connection_;
  }
  if (connection == nullptr) return false;
  const auto message = codec_->Message();
  return connection->SendAll(message.data(), static_cast<int64_t>(message.size()), TimeoutMs());
}

void TBaseThread::BeginReply(uint16_t resultCode) { codec_->BeginPack(resultCode); }

void TBaseThread::EndReply() {
  codec_->EndPack();
  replyBuilt_ = true;
}

void TBaseThread::ReplyResult(uint16_t resultCode) {
  BeginReply(resultCode);
  EndReply();
}

void TBaseThread::ReplyInvalidRequest() {
  PackInvalidRequestReply(*codec_);
  replyBuilt_ = true;
}

void TBaseThread::ReplyWithException(const std::exception& error, const std::string& userName,
                                     const std::string& additionalInfo) {
  LogException(error, userName, additionalInfo);
  const auto* engine = dynamic_cast<const EQDBEngineError*>(&error);
  // An engine error travels under its own code; any other exception becomes QDB_REMOTEUNKNOWN,
  // with the details packed behind it.
  BeginReply(engine != nullptr ? engine->ErrorCode() : QDB_REMOTEUNKNOWN);
  PackException(*codec_, error, kDataExtension);
  EndReply();
}

void TBaseThread::LogException(const std::exception& error, const std::string& userName,
                               const std::string& additionalInfo) {
  if (IsQuietRecordError(error)) return;
  std::string text = "Engine error [" + std::string(error.what()) + "]";
  if (!additionalInfo.empty()) text += " Additional info [" + additionalInfo + "]";
  server_.LogEvent(lcError, leNone, text, LogClient(userName));
}

bool TBaseThread::CheckLogin(const TBaseSession& session) {
  if (!session.UserName.empty()) return true;
  ReplyInvalidRequest();
  return false;
}

TLogClient TBaseThread::LogClient(const std::string& userName) const {
  return {.Version = clientVersion_.load(),
          .Address = clientAddress_,
          .Encrypted = clientEncrypted_.load(),
          .User = userName,
          .Request = requestCode_.load(),
          .Thread = clientThread_.load(),
          .Session = sessionHandle_.load()};
}

void TBaseThread::SetClientVersion(int64_t version) {
  clientVersion_ = version;
  codec_->SetPeerVersion(version);
}

void TBaseThread::SetClientEncrypted(bool encrypted) {
  clientEncrypted_ = encrypted;
  // A null cipher turns encryption off, so a handshake can switch either way.
  codec_->SetCipher(encrypted ? std::make_unique<TCipherKey>(server_.EncryptionPassword())
                              : nullptr);
}

void TBaseThread::ReadClientIdentity(bool withUniqueID) {
  // The items are read in the order the client packed them, so these lines must not be reordered.
  codec_->UnpackString(clientProcess_);
  clientThread_ = codec_->UnpackInteger();
  if (withUniqueID) codec_->UnpackString(clientUniqueID_);
}

bool TBaseThread::Callback(TCallbackType type, const std::function<void(TMessageCodec&)>& pack,
                           bool expectAnswer) {
  const bool abortsWhenTerminated =
      type == TCallbackType::ctAbortProgress || type == TCallbackType::ctDataLost ||
      type == TCallbackType::ctProcedureProgress || type == TCallbackType::ctCacheError;
  // This test comes before anything is packed, so a refused second callback leaves the codec's
  // contents untouched.
  if (inCallback_) return false;
  if (abortsWhenTerminated && terminated_.load()) return false;
  inCallback_ = true;
  // Nested requests overwrite the code that LogClient reports, so the outer one is put back
  // afterwards.
  const uint16_t outerCode = requestCode_;
  codec_->BeginPack(QDB_REMOTECALLBACK);
  codec_->PackWord(static_cast<uint16_t>(type));
  if (pack) pack(*codec_);
  codec_->EndPack();
  bool answered = false;
  if (!SendReply()) {
    CloseConnection();
  } else if (expectAnswer) {
    answered = ReceiveCallbackAnswer();
  }
  requestCode_ = outerCode;
  inCallback_ = false;
  return answered;
}

// Serves the client's messages until the answer arrives. On true, only the answer's header has
// been read, so the caller of Callback goes on with its items. Each receive gets the full
// time-out: with 30 seconds configured, a client that pings every 20 keeps the wait alive.
bool TBaseThread::ReceiveCallbackAnswer() {
  TConnectionSocket* connection;
  {
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection = connection_;
  }
  while (connection != nullptr && !terminated_.load() && connection->Active()) {
    if (ReceiveMessage(*connection, *codec_, TimeoutMs()) != TReceiveResult::rrComplete)
      return false;
    codec_->BeginUnpack();
    const uint16_t code = codec_->UnpackHeader().Code;
    if (code == REQUEST_CALLBACKRESPONSE) return true;
    requestCode_ = code;
    replyBuilt_ = false;
    HandleReceive(code, true);
    // A closeAfterSend_ set by a nested request is not acted on here; it takes effect in
    // ProcessReceive when the outer request ends.
    if (code != REQUEST_PING && replyBuilt_ && connection->Active() && !SendReply())
      CloseConnection();
  }
  return false;
}

}  // namespace qdb

namespace qdb {

void TBaseThread::Reset() {
  codec_.reset();
  closeAfterSend_ = false;
  // The handle is taken by exchange, so this thread no longer names the session while it is being
  // detached.
  const int32_t handle = TakeSessionHandle();
  // The session may have moved to another connection through a reconnection; OnlyFrom limits the
  // detaching to a session still attached to this thread.
  const TDetach onlyMine{.OnlyFrom = this};
  if (Port() == TPort::Main) {
    server_.DisconnectServerSession(handle, onlyMine);
  } else {
    server_.DisconnectAdminSession(handle, onlyMine);
  }
}

// Connection requests are handled first because they work without a locked, logged-in session; all
// other codes pass the session lookup, and all but a login also need a user. With `callback` true
// the outer request already holds the session's lock.
void TBaseThread::HandleReceive(uint16_t code, bool callback) {
  // Declared outside the try so that the handler below can still name the user; it stays empty if
  // the failure comes before a session is found.
  std::string userName;
  try {
    switch (code) {
      case REQUEST_CONNECTPARAMS:
        if (!HandleConnect(Port())) closeAfterSend_ = true;
        return;
      case REQUEST_PING:
        return;
      case REQUEST_RECONNECT:
        if (!HandleReconnect(Port())) closeAfterSend_ = true;
        return;
      case REQUEST_LOGOUT: {
        // The closed connection is the logout's answer: it comes once the session and all it
        // held are gone, so that a client logging in again at once finds its memory back.
        const TDetach keepOpen{.Connection = TDetachConnection::KeepOpen};
        if (Port() == TPort::Main) {
          server_.RemoveServerSession(SessionHandle(), keepOpen);
        } else {
          server_.RemoveAdminSession(SessionHandle(), keepOpen);
        }
        closeAfterSend_ = true;
        return;
      }
      default:
        break;
    }
    // A login's wait for the address's failures comes before the session is locked, so that
    // nobody else waiting on the session waits with it.
    if (code == REQUEST_LOGIN) DelayAttempt();
    TBaseSession* session = nullptr;
    if (callback) {
      // The nested case only looks the session up, since the outer request has it locked already.
      // Find does not go by port, so the type is checked here: an administration session counts
      // only on the administration port.
      session = server_.Sessions().Find(SessionHandle());
      const bool admin = dynamic_cast<TAdminSession*>(session) != nullptr;
      if (admin != (Port() == TPort::Admin)) session = nullptr;
    } else if (Port() == TPort::Main) {
      session = server_.AcquireServerSession(SessionHandle());
    } else {
      session = server_.AcquireAdminSession(SessionHandle());
    }
    if (session == nullptr) return ReplyInvalidRequest();
    // The last argument is false for a nested request, leaving the lock for the outer request to
    // release.
    TSessionLockGuard lock(server_.Sessions(), session, !callback);
    userName = session->UserName;
    if (code == REQUEST_LOGIN) return HandleLogin(Port(), *session);
    // CheckLogin has already built the refusal, so nothing more is packed here.
    if (!CheckLogin(*session)) return;
    if (!RunRequest(*session, code)) ReplyInvalidRequest();
  } catch (const std::exception& error) {
    // The guard has been unwound by now, so the session must not be touched here; the copied name
    // is used instead.
    ReplyWithException(error, userName);
    // A failed handshake or reconnection ends the connection, unless a session was made.
    if ((code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT) && SessionHandle() == 0)
      closeAfterSend_ = true;
  }
}

}  // namespace qdb
