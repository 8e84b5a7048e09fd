// The host hooks of the engine: the functions through which the engine calls out to its host.
//
// Every hook is a std::function; an empty one is an unset hook. Answers travel in the reference
// arguments. A host may also give a hook as the pair of a client datum and a plain callback whose
// first argument is that datum (the engine's setters take both forms); such a callback answers a
// Boolean that the engine does not use. Hooks run synchronously on the thread of the operation that
// fires them, which on a database server is a connection or timer thread, so host code must allow
// several calls at once.
//
// Text arguments are 8-bit (Windows-1252) as the engine holds it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace qdb {

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFieldDefinition;
struct TFunctionDefinition;
struct TDataLogRecord;

// The plain callback a host may give for a hook: the hook's arguments after the client datum.
template <typename Hook>
struct TClientCallbackOf;
template <typename... Args>
struct TClientCallbackOf<std::function<void(Args...)>> {
  using Type = bool (*)(void* ClientData, Args...);
};
template <typename Hook>
using TClientCallback = typename TClientCallbackOf<Hook>::Type;

// The hook that calls Callback with ClientData first; empty without a callback.
template <typename Hook>
Hook BindClientCallback(void* ClientData, TClientCallback<Hook> Callback) {
  if (Callback == nullptr) return nullptr;
  return std::bind_front(Callback, ClientData);
}

// Encryption: a cipher context is an opaque block made by crypto-init from a key (the 16-byte MD5
// digest of a password) and passed back to the other three; blocks are 8 bytes transformed in
// place.
using TCryptoInitHook =
    std::function<void(const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes)>;
using pCryptoInitCallback = TClientCallback<TCryptoInitHook>;
using TEncryptBlockHook = std::function<void(void* Data, void* BlockBuffer)>;
using pEncryptBlockCallback = TClientCallback<TEncryptBlockHook>;
using TDecryptBlockHook = std::function<void(void* Data, void* BlockBuffer)>;
using pDecryptBlockCallback = TClientCallback<TDecryptBlockHook>;
using TCryptoResetHook = std::function<void(void* Data)>;
using pCryptoResetCallback = TClientCallback<TCryptoResetHook>;

// Compression of whole buffers; the output buffer is the caller's to release.
using TCompressHook = std::function<void(const void* InBuffer, int32_t InBytes, uint8_t Level,
                                         void*& OutBuffer, int32_t& OutBytes)>;
using pCompressCallback = TClientCallback<TCompressHook>;
using TDecompressHook =
    std::function<void(const void* InBuffer, int32_t InBytes, void*& OutBuffer, int32_t& OutBytes)>;
using pDecompressCallback = TClientCallback<TDecompressHook>;

// Full-text indexing: rewrite a field's text before it is split, or drop single words.
using TTextIndexFilterHook = std::function<void(
    const std::string& TableName, const std::string& FieldName, std::string& TextToIndex)>;
using pTextIndexFilterCallback = TClientCallback<TTextIndexFilterHook>;
using TTextIndexTokenFilterHook =
    std::function<void(const std::string& TableName, const std::string& FieldName,
                       const std::string& TextIndexToken, bool& Include)>;
using pTextIndexTokenFilterCallback = TClientCallback<TTextIndexTokenFilterHook>;

// Custom functions: the definitions fetched at start (room for 1,024) and the calls by name.
using TGetFunctionsHook =
    std::function<void(uint16_t& FunctionCount, TFunctionDefinition* FunctionDefinitions)>;
using pGetFunctionsCallback = TClientCallback<TGetFunctionsHook>;
using TFunctionHook = std::function<void(
    const std::string& FunctionName, uint16_t InParamCount,
    TFieldDefinition* const* InParamDefinitions, const void* InRecordBuffer, uint8_t ResultDataType,
    uint8_t ResultSubType, int32_t& ResultSize, void*& ResultBuffer)>;
using pFunctionCallback = TClientCallback<TFunctionHook>;

// Triggers: record changes (TriggerType a TRecordTrigger), failed record changes (ErrorType a
// TRecordWriteKind, Response one of the kWriteError answers), transactions (TriggerType a
// TTransactionEvent; Tables the restricted tables of a start, else null) and executed SQL
// statements. The hooks carry these as their stored numbers, which hosts already rely on.
enum class TRecordTrigger : uint8_t {
  BeforeInsert = 0,
  AfterInsert = 1,
  BeforeUpdate = 2,
  AfterUpdate = 3,
  BeforeDelete = 4,
  AfterDelete = 5,
};

// The error types the error callback is given.
enum class TRecordWriteKind : uint8_t {
  Append = 0,
  Modify = 1,
  Delete = 3,
};

// The error callback's answers (its Response).
inline constexpr uint8_t kWriteErrorFail = 0;   // the error passes on to the caller
inline constexpr uint8_t kWriteErrorAbort = 1;  // the write ends with a silent abort (EAbort)
inline constexpr uint8_t kWriteErrorRetry = 2;  // the whole write starts again

enum class TTransactionEvent : uint8_t {
  Start = 0,
  Commit = 1,
  Rollback = 2,
};

using TTriggerHook = std::function<void(
    uint8_t TriggerType, TDataSession* DataSession, TDataDirectory* DataDirectory,
    TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer)>;
using pTriggerCallback = TClientCallback<TTriggerHook>;
using TErrorHook =
    std::function<void(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                       TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
                       const std::exception& E, uint8_t& Response)>;
using pErrorCallback = TClientCallback<TErrorHook>;
using TTransactionTriggerHook =
    std::function<void(uint8_t TriggerType, TDataSession* DataSession,
                       TDataDirectory* DataDirectory, const std::vector<std::string>* Tables)>;
using pTransactionTriggerCallback = TClientCallback<TTransactionTriggerHook>;
using TSQLTriggerHook = std::function<void(TDataSession* DataSession, TDataDirectory* DataDirectory,
                                           uint8_t StatementType, const std::string& SQL,
                                           double ExecutionTime, int32_t RowsAffected)>;
using pSQLTriggerCallback = TClientCallback<TSQLTriggerHook>;

// The database server's notifications. UserData is the host's own object for one connection.
using TServerNotifyHook = std::function<void()>;
using pServerNotifyCallback = TClientCallback<TServerNotifyHook>;
using TServerLogEventHook = std::function<void(const TDataLogRecord& LogRecord)>;
using pServerLogEventCallback = TClientCallback<TServerLogEventHook>;
using TServerLogCountHook = std::function<void(int32_t& LogCount)>;
using pServerLogCountCallback = TClientCallback<TServerLogCountHook>;
using TServerLogRecordHook = std::function<void(int32_t Number, TDataLogRecord& LogRecord)>;
using pServerLogRecordCallback = TClientCallback<TServerLogRecordHook>;
using TServerConnectHook =
    std::function<void(bool IsEncrypted, const std::string& ConnectAddress, void*& UserData)>;
using pServerConnectCallback = TClientCallback<TServerConnectHook>;
using TServerReconnectHook =
    std::function<void(bool IsEncrypted, const std::string& ConnectAddress, void* UserData)>;
using pServerReconnectCallback = TClientCallback<TServerReconnectHook>;
using TServerLoginHook = std::function<void(const std::string& UserName, void* UserData)>;
using pServerLoginCallback = TClientCallback<TServerLoginHook>;
using TServerLogoutHook = std::function<void(void*& UserData)>;
using pServerLogoutCallback = TClientCallback<TServerLogoutHook>;
using TServerDisconnectHook =
    std::function<void(void* UserData, const std::string& LastConnectAddress)>;
using pServerDisconnectCallback = TClientCallback<TServerDisconnectHook>;
using TServerScheduledEventHook =
    std::function<void(const std::string& EventName, bool& Completed)>;
using pServerScheduledEventCallback = TClientCallback<TServerScheduledEventHook>;
using TServerProcedureHook = std::function<void(
    TDataSession* DataSession, const std::string& ProcedureName, uint16_t InParamCount,
    TFieldDefinition* const* InParamDefinitions, const void* InRecordBuffer,
    uint16_t& OutParamCount, TFieldDefinition**& OutParamDefinitions, void*& OutRecordBuffer,
    uint16_t& OutBlobCount, void**& OutBlobBuffers)>;
using pServerProcedureCallback = TClientCallback<TServerProcedureHook>;

// The 26 hooks the engine holds.
struct TEngineHooks {
  TCryptoInitHook CryptoInit;
  TEncryptBlockHook EncryptBlock;
  TDecryptBlockHook DecryptBlock;
  TCryptoResetHook CryptoReset;
  TCompressHook Compress;
  TDecompressHook Decompress;
  TTextIndexFilterHook TextIndexFilter;
  TTextIndexTokenFilterHook TextIndexTokenFilter;
  TFunctionHook CustomFunction;
  TGetFunctionsHook GetCustomFunctions;
  TTriggerHook Trigger;
  TErrorHook Error;
  TTransactionTriggerHook TransactionTrigger;
  TSQLTriggerHook SQLTrigger;
  TServerNotifyHook ServerStart;
  TServerNotifyHook ServerStop;
  TServerLogEventHook ServerLogEvent;
  TServerLogCountHook ServerLogCount;
  TServerLogRecordHook ServerLogRecord;
  TServerConnectHook ServerConnect;
  TServerReconnectHook ServerReconnect;
  TServerLoginHook ServerLogin;
  TServerLogoutHook ServerLogout;
  TServerDisconnectHook ServerDisconnect;
  TServerScheduledEventHook ServerScheduledEvent;
  TServerProcedureHook ServerProcedure;
};

}  // namespace qdb
