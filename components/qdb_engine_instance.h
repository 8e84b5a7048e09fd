// TQDBEngineInstance: the engine holder, one per process while an engine component exists.
//
// It keeps the engine settings (copied into the engine singleton on every change and handed to
// Initialize when the engine starts), starts and stops the engine, holds the custom-function
// declarations, and keeps the list of every session component with the numbers drawn for
// automatic session names.
//
// Locks: FSection guards activation, FSessionSection the session list and numbers; deactivation
// takes the second inside the first, and no path takes them the other way round (OpenSession
// lets the list go before it activates a session).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/engine_settings.h"

#include "components/engine_conversions.h"
#include "engine/remote/data_log_record.h"

class TStringList;
class Variant;

namespace qdb {

class TDataEngine;
struct TServerParams;
class TQDBDatabase;
class TQDBEngineInstance;
class TQDBSession;
class TQDBFunctions;

// Events the engine raises through the holder's adapters (engine_event_adapters.cpp). Sender is
// always the holder. Sessions and databases are the wrappers of engine_wrappers.h; texts are
// UTF-8. A transaction or SQL trigger handler that raises a non-engine exception fails the
// operation with engine error 11315 or 11316 carrying its message.
using TStartTransactionTriggerEvent = std::function<void(
    TQDBEngineInstance* Sender, TQDBSession* TriggerSession, TQDBDatabase* TriggerDatabase,
    const TStringList* Tables)>;
using TEndTransactionTriggerEvent = std::function<void(
    TQDBEngineInstance* Sender, TQDBSession* TriggerSession, TQDBDatabase* TriggerDatabase)>;
using TSQLTriggerEvent = std::function<void(
    TQDBEngineInstance* Sender, TQDBSession* TriggerSession, TQDBDatabase* TriggerDatabase,
    TSQLStatementType StatementType, const std::string& SQL, double ExecutionTime,
    int32_t RowsAffected)>;
class TQDBParams;
// A custom SQL function's call: the arguments by position (named "Param_1", ... or after their
// column) and Result, Null on entry; Null or unassigned gives the SQL NULL, a value that does not
// convert to the declared result type too.
using TCustomFunctionEvent =
    std::function<void(TQDBEngineInstance* Sender, const std::string& FunctionName,
                       TQDBParams& FunctionParams, Variant& Result)>;
// The full-text index's filters: the text of a field before it is split, and each word (Include
// false drops it). A filter that raises leaves the text unchanged, or the word included.
using TTextIndexFilterEvent =
    std::function<void(TQDBEngineInstance* Sender, const std::string& TableName,
                       const std::string& FieldName, std::string& TextToIndex)>;
using TTextIndexTokenFilterEvent = std::function<void(
    TQDBEngineInstance* Sender, const std::string& TableName, const std::string& FieldName,
    const std::string& TextIndexToken, bool& Include)>;
// The host's cipher, installed hook by hook (one handler alone leaves the engine's own cipher in
// the other three places). OutData is the cipher state crypto-init makes from the key; the
// engine keeps a copy of its bytes, hands it back as Data to the block and reset handlers and
// frees it, so the state must be plain bytes. Blocks are 8 bytes, changed in place.
using TCryptoInitEvent = std::function<void(TQDBEngineInstance* Sender, const void* Key,
                                            int32_t KeyLen, std::vector<uint8_t>& OutData)>;
using TCryptoBlockEvent =
    std::function<void(TQDBEngineInstance* Sender, void* Data, void* BlockBuffer)>;
using TCryptoResetEvent = std::function<void(TQDBEngineInstance* Sender, void* Data)>;
// The host's compression of whole buffers in place of zlib; the output is the whole result. A
// handler that raises fails the compression (engine error 15001, 15002 when decompressing).
using TCompressEvent =
    std::function<void(TQDBEngineInstance* Sender, const void* InBuffer, int32_t InBytes,
                       uint8_t Level, std::vector<uint8_t>& OutBuffer)>;
using TDecompressEvent = std::function<void(TQDBEngineInstance* Sender, const void* InBuffer,
                                            int32_t InBytes, std::vector<uint8_t>& OutBuffer)>;
class TQDBRecord;
// A record trigger: CurrentRecord is the record being written. Before a change it is in edit
// state, and a field set there is what the engine writes; OldValue reads the record before an
// update or delete. A handler that raises a non-engine exception fails the write with engine
// error 11314 naming the table and carrying its message.
using TTriggerEvent = std::function<void(TQDBEngineInstance* Sender, TQDBSession* TriggerSession,
                                         TQDBDatabase* TriggerDatabase,
                                         const std::string& TableName, TQDBRecord* CurrentRecord)>;
// What the engine does after a record write failed: pass the error on, end the write silently, or
// try it again with the record as the handler left it (still in edit state).
enum TDataAction : uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };
using TErrorEvent = std::function<void(
    TQDBEngineInstance* Sender, TQDBSession* ErrorSession, TQDBDatabase* ErrorDatabase,
    const std::string& TableName, TQDBRecord* CurrentRecord, const std::exception& E,
    TDataAction& Action)>;
// A host's own object for one server connection: attached by OnServerConnect, released by
// OnServerLogout.
class TServerUserData {
 public:
  virtual ~TServerUserData() = default;
};
using TServerNotifyEvent = std::function<void(TQDBEngineInstance* Sender)>;
using TServerConnectEvent = std::function<void(TQDBEngineInstance* Sender, bool IsEncrypted,
                                               const std::string& ConnectAddress,
                                               TServerUserData*& UserData)>;
using TServerReconnectEvent = std::function<void(TQDBEngineInstance* Sender, bool IsEncrypted,
                                                 const std::string& ConnectAddress,
                                                 TServerUserData* UserData)>;
using TServerLoginEvent = std::function<void(TQDBEngineInstance* Sender,
                                             const std::string& UserName,
                                             TServerUserData* UserData)>;
using TServerLogoutEvent =
    std::function<void(TQDBEngineInstance* Sender, TServerUserData*& UserData)>;
using TServerDisconnectEvent = std::function<void(
    TQDBEngineInstance* Sender, TServerUserData* UserData, const std::string& LastConnectAddress)>;
// The server's log: the engine keeps none, it hands each new record to OnServerLogEvent and, when
// the log is read, asks OnServerLogCount for the count (0 first) and OnServerLogRecord to fill
// record Number (all zero first). A record's texts are UTF-8 here.
using TLogRecord = TDataLogRecord;
using TServerLogEvent = std::function<void(TQDBEngineInstance* Sender, const TLogRecord& LogRecord)>;
using TServerLogCountEvent = std::function<void(TQDBEngineInstance* Sender, int32_t& LogCount)>;
using TServerLogRecordEvent =
    std::function<void(TQDBEngineInstance* Sender, int32_t Number, TLogRecord& LogRecord)>;
using TServerScheduledEvent = std::function<void(
    TQDBEngineInstance* Sender, const std::string& EventName, bool& Completed)>;
// A client's call of a server procedure, on the connection's thread. ServerSession wraps the
// client's engine session: its RemoteParams hold the call's in-parameters, and what the handler
// leaves there are the out-parameters; SendProcedureProgress reports to the client and hears
// its abort. A handler that raises fails the call with its message.
using TServerProcedureEvent = std::function<void(
    TQDBEngineInstance* Sender, TQDBSession* ServerSession, const std::string& ProcedureName)>;

class TQDBEngineInstance {
 public:
  // Registers the holder's engine adapters with the engine singleton and applies the defaults.
  explicit TQDBEngineInstance(TDataEngine& engine);
  // Stops the engine, frees every registered session component (last first) and removes the
  // adapters.
  ~TQDBEngineInstance();
  TQDBEngineInstance(const TQDBEngineInstance&) = delete;
  TQDBEngineInstance& operator=(const TQDBEngineInstance&) = delete;

  TDataEngine& Handle() const { return engine_; }
  void SetDefaults();

  bool Active() const;
  void SetActive(bool value);
  // Raises "Cannot perform this operation when the engine is active" while it runs.
  void CheckInactive() const;
  // The running engine; raises "Cannot perform this operation when the engine is not active".
  TDataEngine& ActiveHandle() const;

  const TEngineSettings& Settings() const { return settings_; }
  // Applies the rules of each setting (minimums, ignored values, the extension rule), requires an
  // inactive engine when the value changes, and copies the settings into the engine.
  void ChangeSettings(const std::function<void(TEngineSettings&)>& change);
  // Stored without the inactive check: the datasets read it.
  void SetFilterRecordCounts(bool value) { settings_.FilterRecordCounts = value; }

  TQDBFunctions& Functions() { return *functions_; }

  std::function<void()> OnStartup;
  std::function<void()> OnShutdown;

  // Engine events, read by the adapters the constructor registers. SetDefaults clears the server
  // events and keeps the triggers.
  TStartTransactionTriggerEvent StartTransactionTrigger;
  TEndTransactionTriggerEvent CommitTrigger;
  TEndTransactionTriggerEvent RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;
  TServerNotifyEvent OnServerStart;
  TServerNotifyEvent OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;
  TServerProcedureEvent OnServerProcedure;
  // Record triggers and the record error events, read by adapters the constructor registers;
  // SetDefaults clears them.
  TTriggerEvent BeforeInsertTrigger;
  TTriggerEvent AfterInsertTrigger;
  TTriggerEvent BeforeUpdateTrigger;
  TTriggerEvent AfterUpdateTrigger;
  TTriggerEvent BeforeDeleteTrigger;
  TTriggerEvent AfterDeleteTrigger;
  TErrorEvent OnInsertError;
  TErrorEvent OnUpdateError;
  TErrorEvent OnDeleteError;
  // Hooks the engine calls through the holder only while a handler is set: each setter installs
  // its own adapter, or removes it when the handler is cleared, and SetDefaults removes all nine,
  // so that the engine's own cipher, zlib, unfiltered text and NULL functions are back.
  const TCryptoInitEvent& OnCryptoInit() const { return onCryptoInit_; }
  void SetOnCryptoInit(TCryptoInitEvent handler);
  const TCryptoBlockEvent& OnEncryptBlock() const { return onEncryptBlock_; }
  void SetOnEncryptBlock(TCryptoBlockEvent handler);
  const TCryptoBlockEvent& OnDecryptBlock() const { return onDecryptBlock_; }
  void SetOnDecryptBlock(TCryptoBlockEvent handler);
  const TCryptoResetEvent& OnCryptoReset() const { return onCryptoReset_; }
  void SetOnCryptoReset(TCryptoResetEvent handler);
  const TCompressEvent& OnCompress() const { return onCompress_; }
  void SetOnCompress(TCompressEvent handler);
  const TDecompressEvent& OnDecompress() const { return onDecompress_; }
  void SetOnDecompress(TDecompressEvent handler);
  const TCustomFunctionEvent& OnCustomFunction() const { return onCustomFunction_; }
  void SetOnCustomFunction(TCustomFunctionEvent handler);
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return onTextIndexFilter_; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const {
    return onTextIndexTokenFilter_;
  }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);

  // Sessions.
  void AddSession(TQDBSession* session);
  void RemoveSession(TQDBSession* session);
  int SessionCount() const;
  TQDBSession* GetSession(int index) const;
  // An empty name gives the default session; names compare without case.
  TQDBSession* FindSession(const std::string& name) const;
  // As FindSession; raises "Session name '%s' is not valid" when none matches.
  TQDBSession* GetSessionByName(const std::string& name) const;
  void GetSessionNames(TStringList& list) const;
  TQDBSession* OpenSession(const std::string& name);
  TQDBSession* DefaultSession() const;
  // The lowest number not in use, from 0; FreeSessionNumber ignores a negative number.
  int GetSessionNumber();
  void FreeSessionNumber(int number);

 private:
  void ApplyToEngine(const TEngineSettings& settings);
  static TServerParams ServerParams(const TEngineSettings& settings);
  TQDBSession* FindSessionLocked(const std::string& name) const;
  // The event adapters, registered with the engine for the holder's life.
  void SetEventAdapters(bool registered);
  // The record trigger and record error adapters, registered the same way.
  void SetRecordEventAdapters(bool registered);
  // The server procedure's adapter (qdb_engine_procedures.cpp), registered the same way.
  void SetProcedureAdapter(bool registered);
  // Clears the nine hook handlers and removes their adapters.
  void ClearHooks();

  TDataEngine& engine_;
  mutable std::mutex FSection;
  TEngineSettings settings_;
  std::unique_ptr<TQDBFunctions> functions_;
  mutable std::mutex FSessionSection;
  std::vector<TQDBSession*> sessions_;
  // Sessions the holder made itself (OpenSession) or that start-up left in its keeping.
  std::vector<std::unique_ptr<TQDBSession>> ownedSessions_;
  std::vector<bool> sessionNumbers_;
  TCryptoInitEvent onCryptoInit_;
  TCryptoBlockEvent onEncryptBlock_;
  TCryptoBlockEvent onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TCustomFunctionEvent onCustomFunction_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
  friend class TQDBStartup;
  void TakeSession(std::unique_ptr<TQDBSession> session);
};

}  // namespace qdb
