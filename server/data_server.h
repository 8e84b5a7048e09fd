// TDataServer: the engine's database server. It owns the two listeners (main port for database
// clients, administration port for administrators) with their connection threads, the session
// table, the configuration, the two housekeeping timers and the log, which it hands to the host.
//
// Sessions outlive their connections so that a client can reconnect; stopping a listener cuts its
// connections and leaves the logged-in sessions in the table. Freeing the server stops the timers
// and both listeners, which cuts every connection and joins every thread (connection threads,
// the sweep and every running scheduled event), and only then frees the sessions and writes the
// configuration.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/critical_section.h"
#include "engine/base/md5.h"
#include "engine/base/thread_timer.h"
#include "engine/remote/data_log_record.h"
#include "engine/storage/server_control.h"
#include "server/client_path.h"
#include "server/configuration.h"
#include "server/dropped_session_order.h"
#include "server/listener.h"
#include "server/login_guard.h"
#include "server/memory_ledger.h"
#include "server/session_table.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

class TBaseThread;
class TDataEngine;
class TServerSession;
class TServerThread;

// Where the log goes: the host keeps it and answers the count and the records. Without these
// the engine's server-log hooks serve.
struct TServerLogHooks {
  std::function<void(const TDataLogRecord&)> OnEvent;
  std::function<int32_t()> OnCount;
  std::function<bool(int32_t number, TDataLogRecord& record)> OnRecord;
};

// The host's work for a scheduled event; sets completed when it finished. Without it the
// engine's scheduled-event hook serves.
using TScheduledEventHook = std::function<void(const std::string& eventName, bool& completed)>;

// A handler of a main-port request code, run with the session locked and logged in. Tests
// register them where a request must fail or call back.
using TMainRequestHandler = std::function<void(TServerThread& thread, TServerSession& session)>;

struct TDataServerOptions {
  std::string Name{};
  std::string Description{};
  std::string MainAddress{};
  int32_t MainPort = 12005;
  int32_t MainThreadCacheSize = 10;
  std::string AdminAddress{};
  int32_t AdminPort = 12006;
  int32_t AdminThreadCacheSize = 1;
  // Open connections at once, overall and from one client address, per port.
  int32_t MainMaxConnections = 256;
  int32_t MainMaxConnectionsPerAddress = 32;
  int32_t AdminMaxConnections = 16;
  int32_t AdminMaxConnectionsPerAddress = 4;
  // Microseconds a connection's thread looks for the next request before it blocks (0: never).
  int32_t ReceiveSpin = TDataSocket::kDefaultReceiveSpin;
  bool EncryptedOnly = false;
  std::string EncryptionPassword{};
  std::string ConfigFileName{};  // empty: "dbsrvr.scf"
  std::string ConfigPassword{};  // empty: the configuration's default
  // The administrator's password of a new configuration (no file yet, or one that could not be
  // read); without it that administrator has a random password nobody knows.
  std::string AdminPassword{};
  TClientPathPolicy PathPolicy = TClientPathPolicy::StayInFolder;
  // The signature this server stamps and accepts besides the default one.
  TMD5Digest Signature = DefaultSignatureDigest();
  TServerLogHooks Log;
  TScheduledEventHook OnScheduledEvent;
  // Seconds a logged-in session may stay without a connection before the sweep rolls back its
  // open transactions and gives back its locks; the session itself stays for a reconnection
  // until DeadSessionExpires.
  uint32_t TransactionGraceSeconds = 60;
  // Tries of a request on a busy session, and of the sweep.
  TSessionLockTries SessionLock;
  TSessionLockTries SweepLock{.WaitCount = 100, .WaitTime = 10};
  uint32_t ScheduledEventInterval = 60000;  // ms
  // The cost of failed logins per client address, and per user name whatever the address; the
  // user's ceiling is low, so that guesses at a user's password cannot lock the user out long.
  TLoginGuardSettings LoginGuard{};
  TLoginGuardSettings UserLoginGuard{.MaxDelayMs = 5000};
  // Bytes a session, and all sessions of one user together, may hold through their cursors,
  // statements and open BLOBs (TServerSession::CheckMemoryBudget); 0 for no bound.
  int64_t SessionMemoryBudget = int64_t{64} << 20;
  int64_t UserMemoryBudget = int64_t{256} << 20;
  // Sessions the server holds at most, connected or kept for a reconnection.
  int32_t SessionCapacity = TSessionTable::kCapacity;
  // Where handshakes take their login challenges; unset, the kernel's random source. Only a
  // test that must replay a login sets it.
  std::function<TLoginChallenge()> NewChallenge{};
  bool StartTimers = true;
};

// The client fields of a log record, from a connection.
struct TLogClient {
  int64_t Version = 0;
  std::string Address{};
  bool Encrypted = false;
  std::string User{};
  uint16_t Request = 0;
  int32_t Thread = 0;
  int32_t Session = 0;
};

// How a session is detached from its connection. OnlyFrom: only while that thread serves it (a
// connection that ends must not detach the session another connection has taken over since).
struct TDetach {
  TDetachConnection Connection = TDetachConnection::Close;
  const TBaseThread* OnlyFrom = nullptr;
};

// The engine starts every client's engine session and hears every notification; the server
// does not own it.
class TDataServer : public TServerControl {
 public:
  static constexpr int64_t kServerVersion = 44300;
  static constexpr int32_t kBuildNumber = 1;
  static constexpr const char* kEdition = "QDBVCLCSSRC";

  TDataServer(TDataEngine& engine, TDataServerOptions options);
  ~TDataServer() override;
  TDataServer(const TDataServer&) = delete;
  TDataServer& operator=(const TDataServer&) = delete;

  TDataEngine& Engine() const { return engine_; }
  const TDataServerOptions& Options() const { return options_; }
  TConfiguration& Configuration() { return *configuration_; }
  TClientPathPolicy PathPolicy() const { return options_.PathPolicy; }
  const std::string& Name() const override { return options_.Name; }
  TServerConfigStore& ConfigStore() override { return *configuration_; }
  const std::string& Description() const { return options_.Description; }
  bool EncryptedOnly() const { return options_.EncryptedOnly; }
  const std::string& EncryptionPassword() const { return options_.EncryptionPassword; }

  // Listeners. Starting a running one or stopping a stopped one does nothing.
  void StartMainServer() override;
  void StopMainServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  bool MainRunning() const { return !stopped_; }
  // The bound ports (the ephemeral one when 0 was asked), 0 while never started.
  int32_t MainPort() const;
  int32_t AdminPort() const;
  // Seconds since the main listener started, -1 while it is stopped.
  int64_t GetUpTime() const override;
  TListener& MainListener() { return mainListener_; }
  TListener& AdminListener() { return adminListener_; }

  // Sessions.
  TSessionTable& Sessions() { return sessions_; }
  TMemoryLedger& MemoryLedger() { return memoryLedger_; }
  TLoginGuard& LoginGuard() { return loginGuard_; }
  TLoginGuard& UserLoginGuard() { return userLoginGuard_; }
  TServerSession* ConnectServerSession(TBaseThread& thread);
  TAdminSession* ConnectAdminSession(TBaseThread& thread);
  bool ReconnectServerSession(TBaseThread& thread, int32_t handle, std::string& userName);
  bool ReconnectAdminSession(TBaseThread& thread, int32_t handle, std::string& userName);
  void LoginServerSession(TBaseSession& session, const std::string& user);
  void LoginAdminSession(TBaseSession& session, const std::string& user);
  bool DisconnectServerSession(int32_t handle) override {
    return DisconnectServerSession(handle, TDetach{});
  }
  bool DisconnectServerSession(int32_t handle, const TDetach& how);
  bool DisconnectAdminSession(int32_t handle, const TDetach& how = {});
  // A session removed with its connection kept open (a client's own logout) is gone, with all
  // it held, before its connection closes.
  bool RemoveServerSession(int32_t handle) override {
    return RemoveServerSession(handle, TDetach{});
  }
  bool RemoveServerSession(int32_t handle, const TDetach& how);
  bool RemoveAdminSession(int32_t handle, const TDetach& how = {});
  // The locked session of a request: nullptr when none of that class has the handle.
  TServerSession* AcquireServerSession(int32_t handle);
  TAdminSession* AcquireAdminSession(int32_t handle);
  int32_t GetServerSessionCount() override;
  int32_t GetConnectedServerSessionCount() override;
  int32_t GetAdminSessionCount();
  bool GetServerSessionInfo(int32_t sessionNumber, TServerSessionInfo& info) override;

  // Housekeeping (also run by the timers).
  void RemoveDeadSessions();
  void CheckScheduledEvents();
  void SetDeadSessionInterval(uint16_t seconds) override;
  // Deletes every file of every in-memory database; a file that cannot go is passed over.
  void DeleteAllMemoryFiles();
  // Scheduled-event threads still running.
  int32_t RunningEventCount();

  // The log.
  void LogEvent(TLogCategory category, TLogEventType event, const std::string& text,
                const TLogClient& client = {});
  int32_t GetLogCount();
  TDataLogRecord GetLogRecord(int32_t number);

  // Main-port handlers beside the built-in ones; set before the listener starts.
  void RegisterMainHandler(uint16_t code, TMainRequestHandler handler);
  const TMainRequestHandler* FindMainHandler(uint16_t code) const;

 private:
  enum class TEndKind : uint8_t { Disconnect, Remove };
  template <class TSession>
  bool EndSession(int32_t handle, TEndKind kind, const TDetach& how);
  template <class TSession>
  TSession* ConnectSession(TBaseThread& thread);
  template <class TSession>
  bool Reconnect(TBaseThread& thread, int32_t handle, std::string& userName);
  void FreeSession(TBaseSession& session, TLogEventType event, const char* failureText);
  bool AbandonTransactionsAndLocks(TBaseSession& session);
  void ReclaimDeadSession();
  // The locked session as the order of dropped sessions sees it.
  TDroppedSession DroppedOf(const TBaseSession& session) const;
  // Removes what goes beyond `keep` of the dropped sessions of one kind; keptInGrace is how many
  // stayed beyond it inside their grace at the last sweep. Whether any went.
  bool RemoveDroppedBeyond(const std::vector<TDroppedSession>& dropped, int32_t keep,
                           size_t& keptInGrace);
  // Logs out and frees a locked disconnected session.
  void RemoveDroppedSession(TBaseSession& session);
  // To the host's log hook, else the engine's; the log lock is held.
  void PassLogRecord(const TDataLogRecord& record);
  void StartScheduledEvent(const std::string& name);
  void RunScheduledEvent(const std::string& name);
  void StartListener(TListener& listener, bool admin);
  void StopListener(TListener& listener, bool admin);

  TDataEngine& engine_;
  TDataServerOptions options_;
  std::unique_ptr<TConfiguration> configuration_;
  // Before the sessions, which report to it as they go.
  TMemoryLedger memoryLedger_;
  TSessionTable sessions_{options_.SessionCapacity};
  TLoginGuard loginGuard_;
  TLoginGuard userLoginGuard_;
  TListener mainListener_;
  TListener adminListener_;
  std::atomic<bool> stopped_{true};
  TDateTime startTime_ = 0;
  TCriticalSection logSection_;
  std::map<uint16_t, TMainRequestHandler> mainHandlers_;

  // Event threads are joined by the server, never left to free themselves.
  std::mutex eventLock_;
  std::condition_variable eventsDone_;
  struct TEventThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<TEventThread> eventThreads_;
  std::atomic<bool> closing_{false};
  int32_t runningEvents_ = 0;

  // One sweep at a time (the timer's, or a caller's); the sessions kept beyond the limit inside
  // their grace at the last one, of each kind.
  std::mutex sweepLock_;
  std::array<size_t, 2> keptInGrace_{};
  TThreadTimer deadSessionTimer_;
  TThreadTimer scheduledEventTimer_;
};

}  // namespace qdb
