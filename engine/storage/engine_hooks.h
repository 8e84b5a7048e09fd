// The host hooks of the engine: plain callbacks through which the engine calls out to its host.
//
// Every hook is a pair of a client datum and a callback whose first argument is that datum; an
// unset hook has no callback. Each callback answers a Boolean that the engine does not use: answers
// travel in the reference arguments. Hooks run synchronously on the thread of the operation that
// fires them, which on a database server is a connection or timer thread, so host code must allow
// several calls at once.
//
// Text arguments are 8-bit (Windows-1252) as the engine holds it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace qdb {

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFieldDefinition;
struct TFunctionDefinition;
struct TDataLogRecord;

// Encryption: a cipher context is an opaque block made by crypto-init from a key (the 16-byte MD5
// digest of a password) and passed back to the other three; blocks are 8 bytes transformed in
// place.
using pCryptoInitCallback = bool (*)(void* ClientData, const void* Key, int32_t KeyLen,
                                     void*& OutData, int32_t& OutDataBytes);
using pEncryptBlockCallback = bool (*)(void* ClientData, void* Data, void* BlockBuffer);
using pDecryptBlockCallback = bool (*)(void* ClientData, void* Data, void* BlockBuffer);
using pCryptoResetCallback = bool (*)(void* ClientData, void* Data);

// Compression of whole buffers; the output buffer is the caller's to release.
using pCompressCallback = bool (*)(void* ClientData, const void* InBuffer, int32_t InBytes,
                                   uint8_t Level, void*& OutBuffer, int32_t& OutBytes);
using pDecompressCallback = bool (*)(void* ClientData, const void* InBuffer, int32_t InBytes,
                                     void*& OutBuffer, int32_t& OutBytes);

// Full-text indexing: rewrite a field's text before it is split, or drop single words.
using pTextIndexFilterCallback = bool (*)(void* ClientData, const std::string& TableName,
                                          const std::string& FieldName, std::string& TextToIndex);
using pTextIndexTokenFilterCallback = bool (*)(void* ClientData, const std::string& TableName,
                                               const std::string& FieldName,
                                               const std::string& TextIndexToken, bool& Include);

// Custom functions: the definitions fetched at start (room for 1,024) and the calls by name.
using pGetFunctionsCallback = bool (*)(void* ClientData, uint16_t& FunctionCount,
                                       TFunctionDefinition* FunctionDefinitions);
using pFunctionCallback = bool (*)(void* ClientData, const std::string& FunctionName,
                                   uint16_t InParamCount,
                                   TFieldDefinition* const* InParamDefinitions,
                                   const void* InRecordBuffer, uint8_t ResultDataType,
                                   uint8_t ResultSubType, int32_t& ResultSize, void*& ResultBuffer);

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

using pTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType, TDataSession* DataSession,
                                  TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                                  int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer);
using pErrorCallback = bool (*)(void* ClientData, uint8_t ErrorType, TDataSession* DataSession,
                                TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                                int32_t RecordNumber, void* RecordBuffer, const std::exception& E,
                                uint8_t& Response);
using pTransactionTriggerCallback = bool (*)(void* ClientData, uint8_t TriggerType,
                                             TDataSession* DataSession,
                                             TDataDirectory* DataDirectory,
                                             const std::vector<std::string>* Tables);
using pSQLTriggerCallback = bool (*)(void* ClientData, TDataSession* DataSession,
                                     TDataDirectory* DataDirectory, uint8_t StatementType,
                                     const std::string& SQL, double ExecutionTime,
                                     int32_t RowsAffected);

// The database server's notifications. UserData is the host's own object for one connection.
using pServerNotifyCallback = bool (*)(void* ClientData);
using pServerLogEventCallback = bool (*)(void* ClientData, const TDataLogRecord& LogRecord);
using pServerLogCountCallback = bool (*)(void* ClientData, int32_t& LogCount);
using pServerLogRecordCallback = bool (*)(void* ClientData, int32_t Number,
                                          TDataLogRecord& LogRecord);
using pServerConnectCallback = bool (*)(void* ClientData, bool IsEncrypted,
                                        const std::string& ConnectAddress, void*& UserData);
using pServerReconnectCallback = bool (*)(void* ClientData, bool IsEncrypted,
                                          const std::string& ConnectAddress, void* UserData);
using pServerLoginCallback = bool (*)(void* ClientData, const std::string& UserName,
                                      void* UserData);
using pServerLogoutCallback = bool (*)(void* ClientData, void*& UserData);
using pServerDisconnectCallback = bool (*)(void* ClientData, void* UserData,
                                           const std::string& LastConnectAddress);
using pServerScheduledEventCallback = bool (*)(void* ClientData, const std::string& EventName,
                                               bool& Completed);
using pServerProcedureCallback = bool (*)(void* ClientData, TDataSession* DataSession,
                                          const std::string& ProcedureName, uint16_t InParamCount,
                                          TFieldDefinition* const* InParamDefinitions,
                                          const void* InRecordBuffer, uint16_t& OutParamCount,
                                          TFieldDefinition**& OutParamDefinitions,
                                          void*& OutRecordBuffer, uint16_t& OutBlobCount,
                                          void**& OutBlobBuffers);

template <typename Callback>
struct THook {
  void* ClientData = nullptr;
  Callback Function = nullptr;

  explicit operator bool() const { return Function != nullptr; }
};

// The 26 hooks the engine holds.
struct TEngineHooks {
  THook<pCryptoInitCallback> CryptoInit;
  THook<pEncryptBlockCallback> EncryptBlock;
  THook<pDecryptBlockCallback> DecryptBlock;
  THook<pCryptoResetCallback> CryptoReset;
  THook<pCompressCallback> Compress;
  THook<pDecompressCallback> Decompress;
  THook<pTextIndexFilterCallback> TextIndexFilter;
  THook<pTextIndexTokenFilterCallback> TextIndexTokenFilter;
  THook<pFunctionCallback> CustomFunction;
  THook<pGetFunctionsCallback> GetCustomFunctions;
  THook<pTriggerCallback> Trigger;
  THook<pErrorCallback> Error;
  THook<pTransactionTriggerCallback> TransactionTrigger;
  THook<pSQLTriggerCallback> SQLTrigger;
  THook<pServerNotifyCallback> ServerStart;
  THook<pServerNotifyCallback> ServerStop;
  THook<pServerLogEventCallback> ServerLogEvent;
  THook<pServerLogCountCallback> ServerLogCount;
  THook<pServerLogRecordCallback> ServerLogRecord;
  THook<pServerConnectCallback> ServerConnect;
  THook<pServerReconnectCallback> ServerReconnect;
  THook<pServerLoginCallback> ServerLogin;
  THook<pServerLogoutCallback> ServerLogout;
  THook<pServerDisconnectCallback> ServerDisconnect;
  THook<pServerScheduledEventCallback> ServerScheduledEvent;
  THook<pServerProcedureCallback> ServerProcedure;
};

}  // namespace qdb
