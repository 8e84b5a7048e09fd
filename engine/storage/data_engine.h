// TDataEngine: the storage engine's root object, one per process.
//
// Every engine object reaches it through GetDataEngine() to raise errors, read the defaults and
// limits, and call the host hooks. It holds:
//   - the defaults and limits every table, file and lock obeys: the signature and its MD5 digest,
//     the twelve table-file extensions, buffer limits, lock waits and retries, and, from
//     Initialize, the maximum file size and record count and the byte-range lock layout;
//   - the locale list, the registries of open physical and in-memory files, the custom function
//     definitions and the session list, each owned by the engine;
//   - the 26 host hooks;
//   - the pseudo-random generator the lock file draws its read-lock slots from.
// The last-error record and its error section live in engine/base (engine_error.h), so that layers
// below this one can raise errors; RaiseError here forwards to qdb::RaiseError.
//
// Lifecycle: constructed with the defaults (not initialized) -> Initialize -> Reset -> may be
// initialized again -> destroyed (which resets). Plain settings are public fields: the component
// layer writes them while the engine is not initialized, and everyone reads them afterwards without
// locking. What Initialize computes is read through methods.
//
// The process's engine: GetDataEngine() returns one instance created on first use and destroyed at
// process exit. The component layer's engine holder drives it (settings, Initialize, Reset, hooks)
// and will own it once that layer exists; other instances are made only by tests.
//
// The database server is built with its own module, which the engine never links: the host gives
// the engine the server module's factory (SetServerFactory), and Initialize on a server engine
// makes the server through it (without one, no server is made). The full-text word lists, triggers
// and custom functions are defined in text_index_words.cpp, engine_triggers.cpp and
// custom_functions.cpp, the sessions in data_session.h. The locale section is the one of
// locale_settings.h, which the text routines below the engine take as well. The engine holds its
// sessions and function definitions by std::unique_ptr and frees them in data_engine.cpp, where
// their classes are complete.
//
// Thread safety: the locale, physical-file, memory-file and session sections (with the error
// section, the engine's five) guard what several threads share; no operation holds two of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/data_locales.h"
#include "engine/base/engine_error.h"
#include "engine/base/locale_settings.h"
#include "engine/base/md5.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/remote_channel.h"
#include "engine/storage/server_control.h"

namespace qdb {

class TDataLocale;
class TLocaleStringList;

// What TDataEngine::BuildWordList lists.
struct TWordListOptions {
  // Each word once, with the number of its occurrences in place of its position.
  bool Occurrences = false;
  // An asterisk marks a partial word rather than separating words.
  bool PartialWords = false;
};

// The arguments of Initialize that concern the database server.
struct TServerParams {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  int32_t ServerMainPort = 0;
  int32_t ServerMainThreadCacheSize = 0;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 0;
  int32_t ServerAdminThreadCacheSize = 0;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // Settings. The component layer's defaults are the same values.
  bool IsServer = false;
  std::string LockFileName = "qdb.lck";  // replaced by Initialize
  bool LargeFileSupport = false;         // selects the large limits and lock offsets at Initialize
  std::string DataExtension = ".dat";
  std::string IndexExtension = ".idx";
  std::string BlobExtension = ".blb";
  std::string DataBackupExtension = ".dbk";
  std::string IndexBackupExtension = ".ibk";
  std::string BlobBackupExtension = ".bbk";
  std::string DataUpgradeExtension = ".dup";
  std::string IndexUpgradeExtension = ".iup";
  std::string BlobUpgradeExtension = ".bup";
  std::string DataTempExtension = ".dat";
  std::string IndexTempExtension = ".idx";
  std::string BlobTempExtension = ".blb";
  bool TempTablesInDataDirectory = false;
  int32_t MaxDataBufferSize = 32768;  // block cache of one table's data file: bytes, blocks
  int32_t MaxDataBufferCount = 8192;
  int32_t MaxIndexBufferSize = 65536;
  int32_t MaxIndexBufferCount = 8192;
  int32_t MaxBlobBufferSize = 32768;
  int32_t MaxBlobBufferCount = 8192;
  // A filtered cursor keeps a sorted key list only when the filter keeps at most this percentage.
  uint8_t FilterIndexThreshhold = 1;
  uint16_t ReadLockWaitTime = 3;  // milliseconds between attempts
  uint16_t WriteLockWaitTime = 3;
  uint16_t TransLockWaitTime = 3;
  uint16_t ReadLockRetries = 32768;  // counted retries before a lock fails
  uint16_t WriteLockRetries = 32768;
  uint16_t TransLockRetries = 32768;
  // A long scan under a read lock releases it after every max(1, records div this) records.
  uint16_t MaxReadLockCount = 100;

  // Stamped into every table-file header, request and reply and checked on open. Writing the
  // signature recomputes the digest.
  const std::string& Signature() const { return signature_; }
  void SetSignature(const std::string& Value);
  const TMD5Digest& SignatureDigest() const { return signatureDigest_; }

  // Starts the engine: fills the locale list, seeds the pseudo-random generator, stores LockFile
  // as LockFileName, sets the limits and the lock layout, loads the custom functions and, on a
  // server engine, creates the server. A failure while creating the server propagates with the
  // engine still not initialized.
  void Initialize(const std::string& LockFile, const TServerParams& Server = {});
  // How a server engine makes its server; set by the host before Initialize.
  using TServerFactory =
      std::function<std::shared_ptr<TServerControl>(TDataEngine& engine, const TServerParams&)>;
  void SetServerFactory(TServerFactory factory) { serverFactory_ = std::move(factory); }
  TServerControl* Server() const { return server_.get(); }
  // How a remote session reaches its server; set by the host (engine/remote's
  // RegisterRemoteChannels). Without one a remote session cannot connect (11280).
  void SetRemoteChannelFactory(TRemoteChannelFactory factory) {
    remoteChannelFactory_ = std::move(factory);
  }
  std::unique_ptr<TRemoteChannel> MakeRemoteChannel() const {
    return remoteChannelFactory_ ? remoteChannelFactory_(signatureDigest_) : nullptr;
  }

  // The database server, as seen by the engine (server_notifications.cpp). Listener control and
  // state go to the server; without one they do nothing and the queries answer 0 (up time -1
  // only from a stopped server). Each notification calls its hook when the engine is a server
  // and the hook is set; a hook's exception goes on to the caller.
  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();
  TDateTime GetServerUTCDateTime() const;
  int64_t GetServerUpTime() const;
  double GetServerMemoryUsage() const { return 0; }
  int32_t GetServerSessionCount() const;
  int32_t GetServerConnectedSessionCount() const;
  bool GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) const;
  bool DisconnectServerSession(int32_t SessionID) const;
  bool RemoveServerSession(int32_t SessionID) const;
  // Administration of a server engine: the rules and errors are TServerAdministration's
  // (server_administration.h). Without a server each does nothing and raises nothing: lists
  // come back empty and the results keep what they held.
  void GetServerUserNames(std::vector<std::string>& List);
  void GetServerUser(const std::string& UserName, TUserSettings& User);
  void AddServerUser(const std::string& UserName, const TUserSettings& User);
  void ModifyServerUser(const std::string& UserName, const TUserSettings& User);
  void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteServerUser(const std::string& UserName);
  void GetServerDatabaseNames(std::vector<std::string>& List);
  void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                            const std::string& ServerPath);
  void DeleteServerDatabase(const std::string& DatabaseName);
  void GetServerDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             uint32_t& UserRights);
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             uint32_t RightsToAssign);
  void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                uint32_t RightsToAssign);
  void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetServerProcedureNames(std::vector<std::string>& List);
  void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(const std::string& ProcedureName,
                          const std::string& ProcedureDescription);
  void ModifyServerProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription);
  void DeleteServerProcedure(const std::string& ProcedureName);
  void GetServerProcedureUserNames(const std::string& ProcedureName,
                                   std::vector<std::string>& List);
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              uint32_t& UserRights);
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              uint32_t RightsToAssign);
  void ModifyServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser, uint32_t RightsToAssign);
  void DeleteServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);
  void GetServerEventNames(std::vector<std::string>& List);
  void GetServerEvent(const std::string& EventName, TEventTimetable& Event, TDateTime& LastRun);
  void AddServerEvent(const std::string& EventName, const TEventTimetable& Event);
  void ModifyServerEvent(const std::string& EventName, const TEventTimetable& Event);
  void DeleteServerEvent(const std::string& EventName);
  // Fills the settings and replaces both address lists; a ConnectTimeout below 60 is stored
  // as 60.
  void GetServerConfig(TServerSettings& Settings);
  void ModifyServerConfig(const TServerSettings& Settings);
  // Runs the host's procedure hook for a client's call, with the session marked as inside the
  // engine while it runs (cleared also when it raises). The out-parameters start empty.
  void ServerProcedure(TDataSession* DataSession, const std::string& ProcedureName,
                       uint16_t InParamCount, TFieldDefinition* const* InParamDefinitions,
                       const void* InRecordBuffer, uint16_t& OutParamCount,
                       TFieldDefinition**& OutParamDefinitions, void*& OutRecordBuffer,
                       uint16_t& OutBlobCount, void**& OutBlobBuffers) const;
  void ServerStart() const;
  void ServerStop() const;
  void LogServerEvent(const TDataLogRecord& LogRecord) const;
  // Whether a hook answers: the server keeps no log of its own.
  bool GetServerLogCount(int32_t& LogCount) const;
  // The caller zero-fills the record; the hook fills it in place.
  bool GetServerLogRecord(int32_t Number, TDataLogRecord& LogRecord) const;
  // The host's object for the new connection, null without a hook.
  void* ServerConnect(bool IsEncrypted, const std::string& ConnectAddress) const;
  void ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress, void* UserData) const;
  void ServerLogin(const std::string& UserName, void* UserData) const;
  void ServerLogout(void*& UserData) const;
  void ServerDisconnect(void* UserData, const std::string& LastConnectAddress) const;
  // Completed stays false without a hook.
  void ServerScheduledEvent(const std::string& EventName, bool& Completed) const;
  // Stops the engine: frees the server, the sessions, the custom functions, every registered file
  // (in-memory tables do not survive) and the locales.
  void Reset();
  bool Initialized() const { return initialized_; }
  // Selects a case mapping through a temporary copy on one old platform; never set here.
  bool IsWindows95() const { return isWindows95_; }

  // Limits and the byte-range lock layout, valid after Initialize (0 before). Locks are counted
  // downwards from the byte named, and the lowest lock byte lies above MaximumFileSize, so locked
  // bytes never overlap stored ones.
  int64_t MaximumFileSize() const { return layout_.MaximumFileSize; }
  int32_t MaximumNumRecords() const { return layout_.MaximumNumRecords; }
  int64_t FileLockByte() const { return layout_.FileLockByte; }
  int64_t RecordLockByte() const { return layout_.RecordLockByte; }
  int64_t FileLockRange() const { return layout_.FileLockRange; }
  int64_t TransLockRange() const { return layout_.TransLockRange; }
  int64_t ReadLockRange() const { return layout_.ReadLockRange; }
  int64_t WriteLockRange() const { return layout_.WriteLockRange; }
  int64_t TransWriteLockRange() const { return layout_.TransWriteLockRange; }
  int64_t RecordLockRange() const { return layout_.RecordLockRange; }
  int64_t TransLockByte() const { return layout_.TransLockByte; }
  int64_t ReadLockByte() const { return layout_.ReadLockByte; }
  int64_t WriteLockByte() const { return layout_.WriteLockByte; }
  int64_t TransWriteLockByte() const { return layout_.TransWriteLockByte; }
  int64_t SemaphoreLockByte() const { return layout_.SemaphoreLockByte; }
  int64_t SemaphoreLockRange() const { return layout_.SemaphoreLockRange; }

  // Table-file format bytes: 0 "1.00" .. 6 "4.00"; the engine writes 6.
  static bool ValidVersion(uint8_t VersionByte);
  static std::string VersionToStr(uint8_t VersionByte);

  // Full-text indexes: the default stop words ("A", "AN", ... "WILL", added to the list without
  // clearing it) and word separators, and the splitting of a text into words. A word is a run of
  // include characters ended by a space character (and, with PartialWords, "*" belongs to the
  // word); other characters are dropped from it; a word keeps at most its first 61 characters.
  // Each word the token filter keeps is added with its start offset attached, or with
  // Occurrences, with a count of the times the list returned its entry (at most 65,535).
  static void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TCharSet& TextSpaceChars,
                                        TCharSet& TextIncludeChars);
  static TCharSet GetDefaultTextIndexSpaceChars();
  static TCharSet GetDefaultTextIndexIncludeChars();
  void BuildWordList(const std::string& TableName, const std::string& FieldName,
                     const char* WordBuffer, int32_t WordBufferSize, TLocaleStringList& WordList,
                     const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                     const TWordListOptions& Options) const;
  // The text the host's filter makes of a field's text, or the text itself without a filter or
  // when the filter raises.
  std::string TextIndexFilter(const std::string& TableName, const std::string& FieldName,
                              const std::string& TextToIndex) const;
  // Include as the host's token filter leaves it; True without a filter or when it raises.
  void TextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                            const std::string& TextIndexToken, bool& Include) const;

  // Triggers: each calls its hook, when set, with the session marked as inside the engine for the
  // duration. An exception of the hook propagates to the operation that fired it.
  void Trigger(uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
               TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
               void* OldRecordBuffer) const;
  void Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
             TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
             const std::exception& E, uint8_t& Response) const;
  void TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession,
                          TDataDirectory* DataDirectory,
                          const std::vector<std::string>* Tables) const;
  void SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory, uint8_t StatementType,
                  const std::string& SQL, double ExecutionTime, int32_t RowsAffected) const;

  // Custom functions, fetched from the host at Initialize (at most 1,024, numbered from 1) and
  // freed at Reset.
  uint16_t FunctionCount() const { return functionCount_; }
  const TFunctionDefinition* GetFunctionDefinitionByPos(int32_t FunctionIndex) const;
  // The first definition with that name, letter case aside; null when none.
  const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& FunctionName) const;
  // Calls the host's function, which fills the result; without the hook ResultBuffer stays null.
  void CustomFunction(const std::string& FunctionName, uint16_t InParamCount,
                      TFieldDefinition* const* InParamDefinitions, const void* InRecordBuffer,
                      uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                      void*& ResultBuffer) const;

  const TDataLocales& LocaleList() const { return locales_; }
  // The registry of open disk files, or of in-memory files.
  TFileRegistry& Files(bool isMemory) { return isMemory ? memoryFiles_ : physicalFiles_; }

  // Creates a session owned by the engine, adds it to the session list and returns it. A template
  // only so that this header needs no more than the declaration of TDataSession; it is meant for
  // TDataSession, whose constructor takes its owning engine.
  template <typename Session = TDataSession>
  Session* StartDataSession();
  // Removes the session from the list and frees it; a session not in the list is left alone.
  void CloseDataSession(TDataSession* Value);

  // Temporary changes of the process-wide number and date formats happen inside this section.
  void LockLocaleSettings() { qdb::LockLocaleSettings(); }
  void UnlockLocaleSettings() { qdb::UnlockLocaleSettings(); }

  // A pseudo-random number in [0, Range), Range > 0; thread-safe.
  uint32_t Random(uint32_t Range);

  // Errors (engine_error.h); the message texts take the last-error record's names.
  [[noreturn]] void RaiseError(uint16_t ErrorCode, const TErrorNames& Names = {}) const;
  std::string GetErrorString(uint16_t ErrorCode) const;
  static uint16_t ConvertExceptionToCode(const std::exception& E);
  static std::string TranslateErrorConstant(uint16_t Value);
  static std::string TranslateRequestConstant(uint16_t Value);

  // Hooks: each setter stores the hook, or the client datum and callback bound into one, and
  // nothing else; an empty hook or a null callback unsets it.
  const TEngineHooks& Hooks() const { return hooks_; }
  void SetCryptoInitCallback(TCryptoInitHook Hook) { hooks_.CryptoInit = std::move(Hook); }
  void SetCryptoInitCallback(void* ClientData, pCryptoInitCallback Callback) {
    hooks_.CryptoInit = BindClientCallback<TCryptoInitHook>(ClientData, Callback);
  }
  void SetEncryptBlockCallback(TEncryptBlockHook Hook) { hooks_.EncryptBlock = std::move(Hook); }
  void SetEncryptBlockCallback(void* ClientData, pEncryptBlockCallback Callback) {
    hooks_.EncryptBlock = BindClientCallback<TEncryptBlockHook>(ClientData, Callback);
  }
  void SetDecryptBlockCallback(TDecryptBlockHook Hook) { hooks_.DecryptBlock = std::move(Hook); }
  void SetDecryptBlockCallback(void* ClientData, pDecryptBlockCallback Callback) {
    hooks_.DecryptBlock = BindClientCallback<TDecryptBlockHook>(ClientData, Callback);
  }
  void SetCryptoResetCallback(TCryptoResetHook Hook) { hooks_.CryptoReset = std::move(Hook); }
  void SetCryptoResetCallback(void* ClientData, pCryptoResetCallback Callback) {
    hooks_.CryptoReset = BindClientCallback<TCryptoResetHook>(ClientData, Callback);
  }
  void SetCompressCallback(TCompressHook Hook) { hooks_.Compress = std::move(Hook); }
  void SetCompressCallback(void* ClientData, pCompressCallback Callback) {
    hooks_.Compress = BindClientCallback<TCompressHook>(ClientData, Callback);
  }
  void SetDecompressCallback(TDecompressHook Hook) { hooks_.Decompress = std::move(Hook); }
  void SetDecompressCallback(void* ClientData, pDecompressCallback Callback) {
    hooks_.Decompress = BindClientCallback<TDecompressHook>(ClientData, Callback);
  }
  void SetTextIndexFilterCallback(TTextIndexFilterHook Hook) {
    hooks_.TextIndexFilter = std::move(Hook);
  }
  void SetTextIndexFilterCallback(void* ClientData, pTextIndexFilterCallback Callback) {
    hooks_.TextIndexFilter = BindClientCallback<TTextIndexFilterHook>(ClientData, Callback);
  }
  void SetTextIndexTokenFilterCallback(TTextIndexTokenFilterHook Hook) {
    hooks_.TextIndexTokenFilter = std::move(Hook);
  }
  void SetTextIndexTokenFilterCallback(void* ClientData, pTextIndexTokenFilterCallback Callback) {
    hooks_.TextIndexTokenFilter =
        BindClientCallback<TTextIndexTokenFilterHook>(ClientData, Callback);
  }
  void SetCustomFunctionCallback(TFunctionHook Hook) { hooks_.CustomFunction = std::move(Hook); }
  void SetCustomFunctionCallback(void* ClientData, pFunctionCallback Callback) {
    hooks_.CustomFunction = BindClientCallback<TFunctionHook>(ClientData, Callback);
  }
  void SetGetCustomFunctionsCallback(TGetFunctionsHook Hook) {
    hooks_.GetCustomFunctions = std::move(Hook);
  }
  void SetGetCustomFunctionsCallback(void* ClientData, pGetFunctionsCallback Callback) {
    hooks_.GetCustomFunctions = BindClientCallback<TGetFunctionsHook>(ClientData, Callback);
  }
  void SetTriggerCallback(TTriggerHook Hook) { hooks_.Trigger = std::move(Hook); }
  void SetTriggerCallback(void* ClientData, pTriggerCallback Callback) {
    hooks_.Trigger = BindClientCallback<TTriggerHook>(ClientData, Callback);
  }
  void SetErrorCallback(TErrorHook Hook) { hooks_.Error = std::move(Hook); }
  void SetErrorCallback(void* ClientData, pErrorCallback Callback) {
    hooks_.Error = BindClientCallback<TErrorHook>(ClientData, Callback);
  }
  void SetTransactionTriggerCallback(TTransactionTriggerHook Hook) {
    hooks_.TransactionTrigger = std::move(Hook);
  }
  void SetTransactionTriggerCallback(void* ClientData, pTransactionTriggerCallback Callback) {
    hooks_.TransactionTrigger = BindClientCallback<TTransactionTriggerHook>(ClientData, Callback);
  }
  void SetSQLTriggerCallback(TSQLTriggerHook Hook) { hooks_.SQLTrigger = std::move(Hook); }
  void SetSQLTriggerCallback(void* ClientData, pSQLTriggerCallback Callback) {
    hooks_.SQLTrigger = BindClientCallback<TSQLTriggerHook>(ClientData, Callback);
  }
  void SetServerStartCallback(TServerNotifyHook Hook) { hooks_.ServerStart = std::move(Hook); }
  void SetServerStartCallback(void* ClientData, pServerNotifyCallback Callback) {
    hooks_.ServerStart = BindClientCallback<TServerNotifyHook>(ClientData, Callback);
  }
  void SetServerStopCallback(TServerNotifyHook Hook) { hooks_.ServerStop = std::move(Hook); }
  void SetServerStopCallback(void* ClientData, pServerNotifyCallback Callback) {
    hooks_.ServerStop = BindClientCallback<TServerNotifyHook>(ClientData, Callback);
  }
  void SetServerLogEventCallback(TServerLogEventHook Hook) {
    hooks_.ServerLogEvent = std::move(Hook);
  }
  void SetServerLogEventCallback(void* ClientData, pServerLogEventCallback Callback) {
    hooks_.ServerLogEvent = BindClientCallback<TServerLogEventHook>(ClientData, Callback);
  }
  void SetServerLogCountCallback(TServerLogCountHook Hook) {
    hooks_.ServerLogCount = std::move(Hook);
  }
  void SetServerLogCountCallback(void* ClientData, pServerLogCountCallback Callback) {
    hooks_.ServerLogCount = BindClientCallback<TServerLogCountHook>(ClientData, Callback);
  }
  void SetServerLogRecordCallback(TServerLogRecordHook Hook) {
    hooks_.ServerLogRecord = std::move(Hook);
  }
  void SetServerLogRecordCallback(void* ClientData, pServerLogRecordCallback Callback) {
    hooks_.ServerLogRecord = BindClientCallback<TServerLogRecordHook>(ClientData, Callback);
  }
  void SetServerConnectCallback(TServerConnectHook Hook) { hooks_.ServerConnect = std::move(Hook); }
  void SetServerConnectCallback(void* ClientData, pServerConnectCallback Callback) {
    hooks_.ServerConnect = BindClientCallback<TServerConnectHook>(ClientData, Callback);
  }
  void SetServerReconnectCallback(TServerReconnectHook Hook) {
    hooks_.ServerReconnect = std::move(Hook);
  }
  void SetServerReconnectCallback(void* ClientData, pServerReconnectCallback Callback) {
    hooks_.ServerReconnect = BindClientCallback<TServerReconnectHook>(ClientData, Callback);
  }
  void SetServerLoginCallback(TServerLoginHook Hook) { hooks_.ServerLogin = std::move(Hook); }
  void SetServerLoginCallback(void* ClientData, pServerLoginCallback Callback) {
    hooks_.ServerLogin = BindClientCallback<TServerLoginHook>(ClientData, Callback);
  }
  void SetServerLogoutCallback(TServerLogoutHook Hook) { hooks_.ServerLogout = std::move(Hook); }
  void SetServerLogoutCallback(void* ClientData, pServerLogoutCallback Callback) {
    hooks_.ServerLogout = BindClientCallback<TServerLogoutHook>(ClientData, Callback);
  }
  void SetServerDisconnectCallback(TServerDisconnectHook Hook) {
    hooks_.ServerDisconnect = std::move(Hook);
  }
  void SetServerDisconnectCallback(void* ClientData, pServerDisconnectCallback Callback) {
    hooks_.ServerDisconnect = BindClientCallback<TServerDisconnectHook>(ClientData, Callback);
  }
  void SetServerScheduledEventCallback(TServerScheduledEventHook Hook) {
    hooks_.ServerScheduledEvent = std::move(Hook);
  }
  void SetServerScheduledEventCallback(void* ClientData, pServerScheduledEventCallback Callback) {
    hooks_.ServerScheduledEvent =
        BindClientCallback<TServerScheduledEventHook>(ClientData, Callback);
  }
  void SetServerProcedureCallback(TServerProcedureHook Hook) {
    hooks_.ServerProcedure = std::move(Hook);
  }
  void SetServerProcedureCallback(void* ClientData, pServerProcedureCallback Callback) {
    hooks_.ServerProcedure = BindClientCallback<TServerProcedureHook>(ClientData, Callback);
  }

 private:
  struct TLockLayout {
    int64_t MaximumFileSize = 0;
    int32_t MaximumNumRecords = 0;
    int64_t FileLockByte = 0;
    int64_t RecordLockByte = 0;
    int64_t FileLockRange = 0;
    int64_t TransLockRange = 0;
    int64_t ReadLockRange = 0;
    int64_t WriteLockRange = 0;
    int64_t TransWriteLockRange = 0;
    int64_t RecordLockRange = 0;
    int64_t TransLockByte = 0;
    int64_t ReadLockByte = 0;
    int64_t WriteLockByte = 0;
    int64_t TransWriteLockByte = 0;
    int64_t SemaphoreLockByte = 0;
    int64_t SemaphoreLockRange = 0;
  };

  static TLockLayout ComputeLockLayout(bool largeFileSupport);

  // Steps of Initialize; those of modules built later leave their lists empty and create nothing.
  void PopulateLocales();
  void CreateServer(const TServerParams& Server);
  // Asks the get-custom-functions hook, when set, for the definitions.
  void LoadFunctionDefinitions();
  void FreeFunctionDefinitions();

  bool initialized_ = false;
  bool isWindows95_ = false;
  std::string signature_;
  TMD5Digest signatureDigest_;
  TLockLayout layout_;
  uint16_t functionCount_ = 0;
  std::vector<std::unique_ptr<TFunctionDefinition>> functions_;  // definition n at n - 1
  TEngineHooks hooks_;

  std::mutex sessionSection_;
  std::mutex randomSection_;

  TDataLocales locales_;
  TFileRegistry physicalFiles_{false};  // each registry holds its own section
  TFileRegistry memoryFiles_{true};
  std::vector<std::unique_ptr<TDataSession>> sessions_;
  std::shared_ptr<TServerControl> server_;  // present only while running as a server
  TServerFactory serverFactory_;
  TRemoteChannelFactory remoteChannelFactory_;
  std::mt19937 random_;
};

// The process's engine.
TDataEngine& GetDataEngine();

template <typename Session>
Session* TDataEngine::StartDataSession() {
  auto session = std::make_unique<Session>(this);
  Session* started = session.get();
  std::lock_guard<std::mutex> lock(sessionSection_);
  sessions_.push_back(std::move(session));
  return started;
}

}  // namespace qdb
