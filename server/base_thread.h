// TBaseThread: a connection thread of the database server. It serves one connection at a time
// (ClientExecute): reads each request with the frame reader, hands it to HandleReceive (the main
// and administration dispatchers override it), writes the one reply the handler built, and ends
// the connection on a time-out, a bad message, a failed send or an escaped exception. Between
// connections it waits in its listener's cache.
//
// A handler that runs work able to call back asks the client through Callback: the callback
// message goes out, and requests the client sends meanwhile are served nested (Callback True,
// the outer request's session lock held) until the answer (780) arrives. A handler reads all of
// its request's items before such work and builds its own reply only afterwards, so a nested
// request's reply never mixes with it. Callbacks do not nest: a second one takes the failure
// answer at once.
//
// The session handle is read and cleared by other threads (an administrator's disconnect, a
// reconnection elsewhere), so it is atomic and taken by exchange. Other threads cut the
// connection only through CloseConnection, which shuts the socket down under a lock; this
// thread alone closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/remote/data_log_record.h"
#include "engine/remote/login_proof.h"
#include "engine/remote/message_codec.h"
#include "server/listener.h"

namespace qdb {

class TDataServer;
class TBaseSession;
struct TLogClient;

// The callback types a handler may send (the Word after result 11284).
enum class TCallbackType : uint16_t {
  ctPassword = 0,
  ctFilterRecord = 1,
  ctProgress = 2,
  ctAbortProgress = 3,
  ctSteppedProgress = 4,
  ctLogMessage = 5,
  ctDataLost = 6,
  ctProcedureProgress = 7,
  ctCacheError = 8,
};

enum class TPort : uint8_t { Main, Admin };

// The ceiling of a message before its connection has logged in (or reconnected): a handshake,
// a reconnection or a login fits many times over, and nothing larger is read or inflated.
inline constexpr int64_t kPreLoginMessageSize = 4096;
inline TCodecLimits PreLoginLimits() { return {.MaxMessageSize = kPreLoginMessageSize}; }

class TBaseThread : public TConnectionServer {
 public:
  explicit TBaseThread(TDataServer& server);
  ~TBaseThread() override;

  void ClientExecute(TConnectionSocket& connection) override;
  void Terminate() override;
  bool Terminated() const { return terminated_.load(); }

  TDataServer& Server() const { return server_; }
  TMessageCodec& Codec() { return *codec_; }

  int32_t SessionHandle() const { return sessionHandle_.load(); }
  void SetSessionHandle(int32_t handle) { sessionHandle_.store(handle); }
  // Clears the handle only while it is still `handle`.
  void ClearSessionHandle(int32_t handle);
  int64_t ClientVersion() const { return clientVersion_.load(); }
  bool ClientEncrypted() const { return clientEncrypted_.load(); }
  const std::string& ClientAddress() const { return clientAddress_; }
  const std::string& ClientUniqueID() const { return clientUniqueID_; }
  const std::string& ClientProcess() const { return clientProcess_; }
  int32_t ClientThread() const { return clientThread_.load(); }
  uint16_t RequestCode() const { return requestCode_.load(); }

  // Any thread: cuts the connection being served.
  void CloseConnection();
  // This thread, inside a request: whether nobody waits for its reply any more (the client's end
  // of the connection closed, the connection cut, or the thread told to end).
  bool ClientGone();
  void SetCloseAfterSend() { closeAfterSend_ = true; }
  // This thread, while a request runs work that grows what its session holds (a statement's
  // result as its run adds rows): whether the session is past its memory budget, which the run's
  // progress checks ask as they ask ClientGone. No check is false.
  void SetMemoryCheck(std::function<bool()> check) { memoryCheck_ = std::move(check); }
  bool PastMemoryBudget() const { return memoryCheck_ && memoryCheck_(); }

  // Reply building for handlers: a reply of result code alone, the invalid-request reply, the
  // error reply of an exception (logged first, but for the expected record errors).
  void BeginReply(uint16_t resultCode = 0);
  void EndReply();
  void ReplyResult(uint16_t resultCode);
  void ReplyInvalidRequest();
  void ReplyWithException(const std::exception& error, const std::string& userName,
                          const std::string& additionalInfo = {});
  void LogException(const std::exception& error, const std::string& userName,
                    const std::string& additionalInfo = {});
  // True when the session has a logged-in user; otherwise builds the invalid-request reply.
  bool CheckLogin(const TBaseSession& session);

  // Sends a callback of `type` with the items `pack` adds. With an answer expected, waits for
  // it serving nested requests, and answers True with the answer's items ready to read; False
  // when the failure answer applies (time-out, lost connection, bad message, a callback already
  // waiting, or a terminated thread for the types that abort).
  bool Callback(TCallbackType type, const std::function<void(TMessageCodec&)>& pack,
                bool expectAnswer);

  // The log client fields of this connection.
  TLogClient LogClient(const std::string& userName = {}) const;

 protected:
  // The dispatch both ports share: the four connection requests here, every other code with the
  // session locked (not when nested) and logged in, through RunRequest.
  void HandleReceive(uint16_t code, bool callback);
  virtual TPort Port() const = 0;
  // Runs the handler of a code; false when the port has none.
  virtual bool RunRequest(TBaseSession& session, uint16_t code) = 0;
  // The end of a connection: the codec goes, and the session is detached (freed without a user).
  void Reset();
  // The requests that open, resume and log in a session, the same on both ports but for the
  // checks and texts of the port (connection_requests.cpp). Each answers whether the
  // connection goes on.
  bool HandleConnect(TPort port);
  bool HandleReconnect(TPort port);
  void HandleLogin(TPort port, TBaseSession& session);
  // Detaches the session this connection serves, unless it is `except`; the connection stays.
  void DetachPreviousSession(TPort port, int32_t except);
  // The session handle, cleared in the same step.
  int32_t TakeSessionHandle() { return sessionHandle_.exchange(0); }
  // The configured time-out of a silent connection, in ms.
  int32_t TimeoutMs() const;

 private:
  void Initialize(TConnectionSocket& connection);
  void ProcessReceive();
  bool SendReply();
  bool ReceiveCallbackAnswer();
  void ReadClientIdentity(bool withUniqueID);
  void SetClientVersion(int64_t version);
  void SetClientEncrypted(bool encrypted);
  // Failed logins: the address's delay before an attempt, a failure counted for the address
  // and the connection (closed after a few), and a success that clears the address and, when
  // the session now has a user, lifts the small ceiling of messages before login. A login that
  // names a user also waits that user's delay, which failures from any address raise and a good
  // login clears.
  void DelayAttempt();
  void DelayUserAttempt(const std::string& userName);
  void CountFailedAttempt();
  void AttemptSucceeded(bool loggedIn);
  void WaitMs(int32_t delayMs);
  // Refuses a connection request: the result code alone, a warning in the log, closed after.
  bool Refuse(uint16_t resultCode, TLogEventType event, const std::string& text,
              int32_t sessionHandle);

  TDataServer& server_;
  std::unique_ptr<TMessageCodec> codec_;
  std::mutex connectionLock_;
  TConnectionSocket* connection_ = nullptr;
  std::atomic<bool> terminated_{false};
  std::atomic<int32_t> sessionHandle_{0};
  bool closeAfterSend_ = false;
  std::function<bool()> memoryCheck_;
  bool replyBuilt_ = false;
  bool inCallback_ = false;
  // What LogClient reads is also read by a thread ending this connection's session (an
  // administrator's disconnect) while this thread may be serving its next request. The address
  // changes only between connections, which cannot end while that thread holds the session.
  std::atomic<uint16_t> requestCode_{0};
  std::atomic<int64_t> clientVersion_{0};
  std::atomic<bool> clientEncrypted_{false};
  std::string clientAddress_;
  std::string clientUniqueID_;
  std::string clientProcess_;
  std::atomic<int32_t> clientThread_{0};
  // The challenge of this connection's last handshake, which a login must answer.
  TLoginChallenge challenge_{};
  bool challengeIssued_ = false;
  int32_t failedAttempts_ = 0;
};

}  // namespace qdb
