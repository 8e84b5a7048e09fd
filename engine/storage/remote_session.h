// TRemoteSession: the remote half of a TDataSession, the client of a database server.
//
// A session whose IsRemote is set works on a server instead of on local files: this object
// connects (the handshake), reconnects to the server's session that outlived a broken
// connection, logs in and out, keeps the connection alive with a ping thread, and carries every
// exchange: it builds the request in its channel, sends it, waits for the reply while answering
// the server's password and procedure-progress callbacks, and raises the server's errors.
//
// The session lock serialises every exchange of the session with its ping thread. It is
// re-entrant: a callback answered while a reply is awaited (the password callback's AddPassword)
// is itself a remote call made by the same thread under the same lock.
//
// Lost replies. A request whose connection failed before it was written whole is sent again
// once after reconnecting. One written whole whose reply was lost may already have run on the
// server: it is sent again only when repeating it is harmless (IsRepeatableRequest, beside the
// request codes); any other raises 11276 with the session connected again, so its caller decides.
// Before writing a request that may not be repeated, an end of stream already waiting on the
// socket (the server cut the connection between calls) makes the session reconnect first, so
// such a request is never lost at all; one that may be repeated is written without that look and
// sent again on the new connection when its reply does not come.
//
// The ping thread sends a ping every PingInterval seconds under the session lock and reconnects
// without asking when the connection is gone; it is joined before the session stops pinging.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/remote_channel.h"
#include "engine/storage/server_control.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TDataDirectory;
class TDataSession;

enum TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

// What the trace callback receives of a connection event.
struct TDataTraceRecord {
  TDateTime DateTime = 0;
  TTraceEventType EventType = teConnect;
  int32_t ElapsedTime = 0;  // ms the socket operation took
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost{};
  std::string RemoteAddress{};
  int32_t RemotePort = 0;
  std::string RemoteService{};
  std::string RemoteUser{};
  uint16_t RemoteRequestID = 0;
  std::string RemoteRequestName{};
  int32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;
  std::string RemoteReplyResultName{};
  int32_t RemoteReplySize = 0;
};

// The host's answers to a remote session; an empty member is an unset callback. Login answers
// false to give up; Timeout and Reconnect leave their flags as given to agree; Send and Receive
// report progress (never while the ping thread talks); Trace sees each traced event.
struct TRemoteSessionCallbacks {
  std::function<bool(std::string& UserName, std::string& Password)> Login;
  std::function<void(bool& StayConnected)> Timeout;
  std::function<void(int64_t Bytes, uint8_t PercentDone)> Send;
  std::function<void(int64_t Bytes, uint8_t PercentDone)> Receive;
  std::function<void(const TDataTraceRecord& Record)> Trace;
  std::function<void(bool& Continue, bool& StopAsking)> Reconnect;
};

// The traffic password of a session that names none, and the server's default.
inline constexpr const char* kDefaultEncryptPassword = "quintarobel";

// The callback types the server sends while a request runs (the Word after result 11284).
inline constexpr uint16_t kCallbackPassword = 0;
inline constexpr uint16_t kCallbackSteppedProgress = 4;
inline constexpr uint16_t kCallbackLog = 5;
inline constexpr uint16_t kCallbackProcedureProgress = 7;

class TRemoteSession {
 public:
  static constexpr int64_t kClientVersion = 44300;
  static constexpr int32_t kDefaultPort = 12005;
  static constexpr const char* kDefaultAddress = "127.0.0.1";

  explicit TRemoteSession(TDataSession& owner);
  // Stops the ping thread and disconnects.
  ~TRemoteSession();
  TRemoteSession(const TRemoteSession&) = delete;
  TRemoteSession& operator=(const TRemoteSession&) = delete;

  // ---- settings (encryption only while not connected) ----
  std::string Host, Address = kDefaultAddress, Service;
  int32_t Port = kDefaultPort;
  uint16_t TimeOut = 300;  // seconds to wait for a reply to begin
  uint8_t Compression() const { return FCompression; }
  void SetCompression(uint8_t value);
  bool IsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool value);
  const std::string& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(const std::string& value);
  std::string UserName, Password;
  bool Tracing = false;

  bool Connected() const { return FConnected; }
  bool LoggedIn() const { return FLoggedIn; }
  int32_t RemoteID() const { return FRemoteID; }
  int64_t RemoteEngineVersion() const { return FRemoteEngineVersion; }
  int32_t RemoteEngineBuildNumber() const { return FRemoteEngineBuildNumber; }
  const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
  // "4.43 Build 1": the server's version from the handshake, no request.
  std::string GetRemoteEngineVersion() const;
  // The server's name in error messages: the host, else the address.
  std::string GetRemoteLocation() const;

  // ---- ping ----
  bool Ping() const { return FPing; }
  void SetPing(bool value);
  uint16_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(uint16_t value);
  bool Pinging() const { return FPinging.load(); }
  // Whether the ping thread runs (for tests of its life cycle).
  bool PingThreadRunning() const { return FPingThread.joinable(); }

  // ---- callbacks ----
  // Replaces every callback at once; a default-made value unsets them all. Waits for a ping under
  // way, which may trace or report progress.
  void SetCallbacks(TRemoteSessionCallbacks callbacks);

  // ---- connection and login ----
  void Connect();
  void Reconnect();
  void Disconnect();
  void CheckForConnection(bool Interactive);
  void HandleReconnect();
  // Up to three tries; the third invalid one raises 11287. A missing or declining login callback
  // disconnects and aborts silently.
  void Login();
  void Logout();
  void SetSessionParams();
  void RemoveAllRemoteMemoryTables();

  // ---- one exchange: lock, build, send and receive, read ----
  // The session lock, re-entrant. The outermost guard shrinks the buffers back as it leaves the
  // lock; a guard taken inside another leaves them, and the reply being read, as they are.
  class TRequest {
   public:
    explicit TRequest(TRemoteSession& session);
    ~TRequest();
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

   private:
    TRemoteSession& session_;
  };
  // Begins a request on a connected session (reconnecting, asking when Interactive).
  TRemoteChannel& BeginRequest(uint16_t code);
  TRemoteChannel& Channel();
  void PackByte(uint8_t value);
  void PackWord(uint16_t value);
  void PackInteger(int32_t value);
  void PackString(const std::string& value);
  void PackStrings(const std::vector<std::string>& values);
  uint8_t UnpackByte();
  bool UnpackBoolean() { return UnpackByte() != 0; }
  uint16_t UnpackWord();
  int32_t UnpackInteger();
  int64_t UnpackInt64();
  double UnpackDouble();
  std::string UnpackString();
  // A count (checked against what remains of the reply) and that many strings.
  void UnpackStrings(std::vector<std::string>& values);

  // Writes the finished request; on failure disconnects and raises 11276.
  void Send();
  // Reads replies until one the caller must see: a final reply (CallbackType untouched), or a
  // callback the session does not answer itself (its type in CallbackType, IsCallback true).
  void Receive(uint16_t& CallbackType, bool& IsCallback);
  // Answers the server's callback (REQUEST_CALLBACKRESPONSE with these bytes, one item each)
  // while the request it came with waits; the request stays kept for a repetition. 11276 when the
  // answer cannot be written.
  void AnswerCallback(std::span<const uint8_t> answer);
  // Send and Receive under the retry rule above; raises the server's error.
  void SendReceive();
  // The same, handing every callback the session does not answer itself to `serve`, which reads
  // its items and answers whether to go on waiting (a database's backup and restore serve the
  // stepped-progress and log callbacks so).
  void SendReceiveServing(const std::function<bool(uint16_t type)>& serve);

  // ---- the session's databases and passwords on the server ----
  TDataDirectory* OpenDataDirectory(const std::string& DataDirectoryName,
                                    bool KeepSharedTablesOpen);
  // Without a request: the open database of that name (one more use), else a new database object
  // with no server handle (where a remote statement's results live).
  TDataDirectory* OpenLocalDataDirectory(const std::string& DataDirectoryName);
  // Errors of the exchange are ignored: the database goes on the client in every case.
  void CloseDataDirectory(int32_t RemoteDirectoryID);
  void AddPassword(const std::string& Value);
  void DeletePassword(const std::string& Value);
  void DeleteAllPasswords();

  // ---- server information and procedures ----
  void GetRemoteDatabaseNames(std::vector<std::string>& List);
  void GetRemoteProcedureNames(std::vector<std::string>& List);
  int32_t GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& User);
  void ModifyRemoteUserPassword(const std::string& User, const std::string& NewPassword);
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  TDateTime GetRemoteDateTime();
  TDateTime GetRemoteUTCDateTime();
  // ---- administration of the server (remote_administration.cpp) ----
  // On a session logged in to the administration port (the names, database and procedure
  // calls and the date-times are answered by the main port too). Lists are cleared first,
  // except GetRemoteConfig's address lists, to which the addresses are appended. Every count
  // and length of a reply is checked before use: a reply that does not hold what it claims
  // raises 15002.
  void GetRemoteUserNames(std::vector<std::string>& List);
  // A server before 4.09 sends no MaxConnections: it is 100.
  void GetRemoteUser(const std::string& UserName, TUserSettings& User);
  // A server before 4.09 is sent no MaxConnections.
  void AddRemoteUser(const std::string& UserName, const TUserSettings& User);
  void ModifyRemoteUser(const std::string& UserName, const TUserSettings& User);
  void DeleteRemoteUser(const std::string& UserName);
  void GetRemoteDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyRemoteDatabase(const std::string& DatabaseName,
                            const std::string& DatabaseDescription, const std::string& ServerPath);
  void DeleteRemoteDatabase(const std::string& DatabaseName);
  void GetRemoteDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
  void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             int32_t RightsToAssign);
  void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                int32_t RightsToAssign);
  void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetRemoteProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyRemoteProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription);
  void DeleteRemoteProcedure(const std::string& ProcedureName);
  void GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                   std::vector<std::string>& List);
  int32_t GetRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);
  void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              int32_t RightsToAssign);
  void ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser, int32_t RightsToAssign);
  void DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);
  void GetRemoteEventNames(std::vector<std::string>& List);
  void GetRemoteEvent(const std::string& EventName, TEventTimetable& Event, TDateTime& LastRun);
  void AddRemoteEvent(const std::string& EventName, const TEventTimetable& Event);
  void ModifyRemoteEvent(const std::string& EventName, const TEventTimetable& Event);
  void DeleteRemoteEvent(const std::string& EventName);
  void GetRemoteConfig(TServerSettings& Settings);
  void ModifyRemoteConfig(const TServerSettings& Settings);
  int32_t GetRemoteLogCount();
  // The server's 416-byte log record, zero-filled before the request.
  std::array<uint8_t, 416> GetRemoteLogRecord(int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  std::string GetRemoteMainAddress();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteAdminPort();
  // No server answers these two: they raise 11308.
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminThreadCacheSize();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // False when the server has no session of that number (counted from 1); Info is filled only
  // when found.
  bool GetRemoteSessionInfo(int32_t SessionNum, TServerSessionInfo& Info);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);

  // Runs a server procedure with the in-parameters; Out receives the out-parameters.
  void CallRemoteProcedure(const std::string& ProcedureName,
                           std::span<const TFieldDefinition> InDefinitions,
                           std::span<const uint8_t> InRecord, TRemoteParameters& Out);

 private:
  // One administration exchange: the request's items, then the reply's.
  void Administer(uint16_t code, const std::function<void()>& pack,
                  const std::function<void()>& unpack = {});
  void SendUser(uint16_t code, const std::string& UserName, const TUserSettings& User);
  // An item of exactly size bytes; any other size raises 15002.
  void UnpackExact(void* dest, int32_t size);
  // One fixed-width value of the current reply, in the wire's byte order.
  template <typename T>
  T UnpackValue();
  friend class TRequest;
  enum class TExchangeFailure : uint8_t { BeforeWritten, AfterWritten };

  // The open database of that name with one more use, or null.
  TDataDirectory* UseOpenDirectory(const std::string& DataDirectoryName);
  void OpenChannel(TTraceEventType event);
  void Handshake();
  void Trace(TTraceEventType event, uint32_t elapsedMs);
  [[noreturn]] void RaiseLost();
  [[noreturn]] void RaiseCannotConnect();
  bool AskTimeout();
  void StartPing();
  void StopPing();
  void PingLoop();
  void PingOnce();
  TTransferProgress Progress(bool sending);
  // Send and receive once; `written` tells whether the request left whole.
  void Exchange(const std::function<bool(uint16_t type)>& serve, bool& written);
  std::string ProcessText() const;

  TDataSession& FOwner;
  std::unique_ptr<TRemoteChannel> FChannel;
  std::recursive_mutex FSessionLock;
  int32_t FRequestDepth = 0;  // the guards the lock's holder has taken, counted under the lock
  bool FConnected = false;
  bool FLoggedIn = false;
  bool FReconnectStopAsking = false;
  uint8_t FCompression = 0;
  bool FIsEncrypted = false;
  std::string FEncryptPassword = kDefaultEncryptPassword;
  int32_t FRemoteID = 0;
  int64_t FRemoteEngineVersion = 0;
  int32_t FRemoteEngineBuildNumber = 0;
  std::string FRemoteUniqueID;

  bool FPing = false;
  uint16_t FPingInterval = 60;
  std::atomic<bool> FPinging{false};
  std::thread FPingThread;
  std::mutex FPingLock;
  std::condition_variable FPingWake;
  bool FPingStop = false;

  // Replaced only under FSessionLock, under which the ping thread reads them.
  TRemoteSessionCallbacks FCallbacks;
};

}  // namespace qdb
