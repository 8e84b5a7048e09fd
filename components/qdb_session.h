// TQDBSession: the session component; owns one engine session (TDataSession) while active.
//
// It starts and stops the engine session and hands it the session settings (private folder, lock
// retries and wait, lock protocol, forced flush, strict change detection, progress steps and the
// table passwords), and keeps the list of its database components. Datasets and databases find
// their session by name. A generated name ("Session1_1") comes from the component's name and a
// number drawn from the engine holder, and is passed to the owner's datasets and databases.
//
// A remote session (SessionType stRemote) works on a database server: starting it connects and
// logs in with the Remote* settings, and its seven events answer the engine session's remote
// callbacks (qdb_session_remote.cpp). It can also administer the server it is connected to
// (qdb_session_admin.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/engine_conversions.h"
#include "components/qdb_params.h"
#include "components/server_admin_types.h"
#include "engine/remote/data_log_record.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/component.h"

class TStringList;

namespace qdb {

class TQDBDatabase;
class TQDBEngineInstance;

enum TSessionType : uint8_t { stLocal, stRemote };

// A connection event of a remote session, as the engine reports it.
using TTraceRecord = TDataTraceRecord;

class TQDBSession : public TComponent {
 public:
  using PasswordEvent = std::function<void(TQDBSession*, bool& Continue)>;
  using LoginEvent = std::function<void(TQDBSession*, std::string& UserName,
                                        std::string& Password, bool& Continue)>;
  using TimeoutEvent = std::function<void(TQDBSession*, bool& StayConnected)>;
  using SendReceiveProgressEvent =
      std::function<void(TQDBSession*, int32_t NumBytes, uint16_t PercentDone)>;
  using TraceEvent = std::function<void(TQDBSession*, const TTraceRecord& TraceRecord)>;
  using ReconnectEvent = std::function<void(TQDBSession*, bool& Continue, bool& StopAsking)>;
  using ProcedureProgressEvent = std::function<void(TQDBSession*, const std::string& Status,
                                                    uint16_t PercentDone, bool& Abort)>;

  // Raises "This auto-session already exists" when the owner already has an auto-session.
  explicit TQDBSession(TComponent* owner = nullptr);
  ~TQDBSession() override;

  bool Active() const { return handle_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session; reading it activates an inactive session.
  TDataSession* Handle();
  bool AcquiredHandle() const { return acquiredHandle_; }
  // Wraps an engine session this component did not start (engine_wrappers.h): it takes the
  // session's name and settings and never closes it.
  void AdoptHandle(TDataSession& session);

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  int SessionNumber() const { return sessionNumber_; }
  void SetName(const std::string& name) override;

  // Settings the engine session takes at once while active.
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& value);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  uint16_t ProgressSteps() const { return progressSteps_; }
  // A value above 100 is ignored.
  void SetProgressSteps(uint16_t value);

  std::function<void(TQDBSession*)> OnStartup;
  std::function<void(TQDBSession*)> OnShutdown;
  PasswordEvent OnPassword;

  // The remote settings: changed only while inactive, but for the live compression, trace,
  // time-out (at least 60 s) and ping (interval at least 30 s).
  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType value);
  bool RemoteEncryption() const { return remoteEncryption_; }
  void SetRemoteEncryption(bool value);
  const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
  void SetRemoteEncryptionPassword(const std::string& value);
  uint8_t RemoteCompression() const { return remoteCompression_; }
  void SetRemoteCompression(uint8_t value);
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(const std::string& value);
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(const std::string& value);
  int32_t RemotePort() const { return remotePort_; }
  void SetRemotePort(int32_t value);
  const std::string& RemoteService() const { return remoteService_; }
  void SetRemoteService(const std::string& value);
  bool RemoteTrace() const { return remoteTrace_; }
  void SetRemoteTrace(bool value);
  const std::string& RemoteUser() const { return remoteUser_; }
  void SetRemoteUser(const std::string& value);
  const std::string& RemotePassword() const { return remotePassword_; }
  void SetRemotePassword(const std::string& value);
  uint16_t RemoteTimeout() const { return remoteTimeout_; }
  void SetRemoteTimeout(uint16_t value);
  bool RemotePing() const { return remotePing_; }
  void SetRemotePing(bool value);
  uint16_t RemotePingInterval() const { return remotePingInterval_; }
  void SetRemotePingInterval(uint16_t value);
  // The engine session's user and server handle while active; empty and 0 otherwise.
  std::string CurrentRemoteUser() const;
  int32_t CurrentRemoteID() const;

  LoginEvent OnRemoteLogin;
  TimeoutEvent OnRemoteTimeout;
  SendReceiveProgressEvent OnRemoteSendProgress;
  SendReceiveProgressEvent OnRemoteReceiveProgress;
  TraceEvent OnRemoteTrace;
  ReconnectEvent OnRemoteReconnect;
  ProcedureProgressEvent OnRemoteProcedureProgress;

  // Databases.
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TQDBDatabase* GetDatabase(int index) const { return databases_.at(static_cast<size_t>(index)); }
  // The database of that name, or a temporary one made for it, opened with one use more.
  TQDBDatabase* OpenDatabase(const std::string& databaseName);
  // One use fewer; the last use of a database without KeepConnection closes it (a temporary one
  // is freed).
  void CloseDatabase(TQDBDatabase* database);
  TQDBDatabase* FindDatabase(const std::string& databaseName) const;
  void DropConnections();
  // Frees database when it is a temporary one the session made and nobody uses it; false otherwise.
  bool DropIdleTemporary(TQDBDatabase* database);
  void GetDatabaseNames(TStringList& list) const;
  void GetTableNames(const std::string& databaseName, TStringList& list);

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  bool GetPassword();

  // ---- administration of the server (qdb_session_admin.cpp) ----
  // Each requires an active session. On a local session nothing is asked: lists come back
  // empty, results keep what they held (strings empty), numbers 0 and flags False. Lists are
  // cleared first. Texts are UTF-8 here and the engine's code page on the wire.
  void GetRemoteUserNames(TStringList& List);
  void GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections);
  void AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections);
  void ModifyRemoteUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections);
  void ModifyRemoteUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteRemoteUser(const std::string& UserName);
  void GetRemoteDatabaseNames(TStringList& List);
  void GetRemoteDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyRemoteDatabase(const std::string& DatabaseName,
                            const std::string& DatabaseDescription, const std::string& ServerPath);
  void DeleteRemoteDatabase(const std::string& DatabaseName);
  void GetRemoteDatabaseUserNames(const std::string& DatabaseName, TStringList& List);
  void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetRemoteProcedureNames(TStringList& List);
  void GetRemoteProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyRemoteProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription);
  void DeleteRemoteProcedure(const std::string& ProcedureName);
  void GetRemoteProcedureUserNames(const std::string& ProcedureName, TStringList& List);
  void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser, TProcedureRights RightsToAssign);
  void DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);
  void GetRemoteEventNames(TStringList& List);
  void GetRemoteEvent(const std::string& EventName, TEventSchedule& Event, TDateTime& EventLastRun);
  void AddRemoteEvent(const std::string& EventName, const TEventSchedule& Event);
  void ModifyRemoteEvent(const std::string& EventName, const TEventSchedule& Event);
  void DeleteRemoteEvent(const std::string& EventName);
  void GetRemoteConfig(TServerConfig& Config, TStringList& AuthorizedAddresses,
                       TStringList& BlockedAddresses);
  void ModifyRemoteConfig(const TServerConfig& Config, const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses);
  int32_t GetRemoteLogCount();
  TDataLogRecord GetRemoteLogRecord(int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  std::string GetRemoteEngineVersion();
  TDateTime GetRemoteDateTime();
  TDateTime GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // The string results are set only when the session is found.
  bool GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, TDateTime& CreatedOn,
                            TDateTime& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);
  void RemoveAllRemoteMemoryTables();
  // Runs the server procedure with RemoteParams as its in-parameters; afterwards RemoteParams
  // holds exactly the procedure's out-parameters (none on a local session).
  void CallRemoteProcedure(const std::string& ProcedureName);
  TQDBParams& RemoteParams() { return *remoteParams_; }
  // Reports a server procedure's progress to the client that called it and hears the client's
  // abort; only on the session a server engine hands its OnServerProcedure handler, nothing on
  // any other.
  void SendProcedureProgress(const std::string& Status, uint16_t PercentDone, bool& Abort);
  TQDBParam* RemoteParamByName(const std::string& Name) const;

  // The engine holder is being freed; an active session was stopped before.
  void HolderGone() { holder_ = nullptr; }

  // For TQDBDatabase: joining and leaving the list.
  void AddDatabase(TQDBDatabase* database);
  void RemoveDatabase(TQDBDatabase* database);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Start();
  void Stop();
  // The remote half of starting and stopping (qdb_session_remote.cpp).
  void StartRemote(TDataSession& session);
  void StopRemote(TDataSession& session);
  void CheckInactive() const;
  // The remote half of an active session; null on a local one. Raises on an inactive session.
  TRemoteSession* AdministeredServer();
  void GenerateName();
  void PassNameToOwnerComponents();
  TQDBDatabase* FindDatabaseIn(const std::string& databaseName, bool everyDatabase) const;
  void FreeTemporaryDatabase(TQDBDatabase* database);
  // Runs change on the engine session when active.
  template <typename F>
  void Live(F change) {
    if (handle_) change(*handle_);
  }

  TQDBEngineInstance* holder_;
  std::unique_ptr<TQDBParams> remoteParams_ = std::make_unique<TQDBParams>();
  TDataSession* handle_ = nullptr;
  bool acquiredHandle_ = false;
  std::vector<TQDBDatabase*> databases_;
  bool keepConnections_ = true;
  bool autoSessionName_ = false;
  bool updatingAutoSessionName_ = false;
  std::string sessionName_;
  int sessionNumber_ = -1;
  std::string privateDir_;
  uint16_t progressSteps_ = 20;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  TSessionType sessionType_ = stLocal;
  bool remoteEncryption_ = false;
  std::string remoteEncryptionPassword_ = kDefaultEncryptPassword;
  uint8_t remoteCompression_ = 0;
  std::string remoteHost_;
  std::string remoteAddress_ = TRemoteSession::kDefaultAddress;
  int32_t remotePort_ = TRemoteSession::kDefaultPort;
  std::string remoteService_;
  bool remoteTrace_ = false;
  std::string remoteUser_;
  std::string remotePassword_;
  uint16_t remoteTimeout_ = 300;
  bool remotePing_ = false;
  uint16_t remotePingInterval_ = 60;
};

// The session "Default" made at start-up; null before start-up and after shut-down.
TQDBSession* GetDefaultSession();

}  // namespace qdb
