// The engine's error class and the process-wide record it is built from.
//
// Every failure inside the engine is raised through RaiseError as an EQDBEngineError carrying a
// 16-bit engine code and the names of the objects concerned. RaiseError fills the last-error record
// under a lock, moves the calling thread's pending operating-system and socket error numbers into
// it and clears them, then builds the exception from the record. Lower engine layers call the free
// function; the engine singleton's RaiseError method forwards to it. The lock is the engine's error
// section; the pending numbers are per thread, so one thread's failed call never lends its number
// to an error another thread raises. The message texts and symbolic names are tables of their own
// (error_messages.cpp, request_names.cpp).
//
// Text here is 8-bit (Windows-1252), as the engine stores it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/exceptions.h"

namespace qdb {

// The names, message and position an error concerns. Callers set only what applies:
//   RaiseError(QDB_HEADERCORRUPT, {.TableName = name});
struct TErrorNames {
  std::string RemoteName{};
  std::string UserName{};
  std::string DatabaseName{};
  std::string TableName{};
  std::string FieldName{};
  std::string IndexName{};
  std::string Message{};
  std::string ProcedureName{};
  std::string EventName{};
  int32_t Line = 0;
  int32_t Column = 0;
  int32_t SessionID = 0;
};

// The last-error record: what the most recent RaiseError stored.
struct TLastError {
  uint16_t ErrorNumber = 0;
  int32_t OSErrorNumber = 0;
  int32_t SocketErrorNumber = 0;
  TErrorNames Names;
};

class EQDBEngineError : public EDatabaseError {
 public:
  // Builds the exception for a code from the given record: the message is
  // "QDB Engine Error # <code> <text of the code with the record's names filled in>".
  EQDBEngineError(uint16_t errorCode, const TLastError& record);

  uint16_t ErrorCode() const { return errorCode_; }
  int32_t OSErrorCode() const { return osErrorCode_; }
  int32_t SocketErrorCode() const { return socketErrorCode_; }
  const std::string& ErrorRemoteName() const { return names_.RemoteName; }
  const std::string& ErrorUserName() const { return names_.UserName; }
  const std::string& ErrorDatabaseName() const { return names_.DatabaseName; }
  const std::string& ErrorTableName() const { return names_.TableName; }
  const std::string& ErrorFieldName() const { return names_.FieldName; }
  const std::string& ErrorIndexName() const { return names_.IndexName; }
  const std::string& ErrorMessage() const { return names_.Message; }
  const std::string& ErrorProcedureName() const { return names_.ProcedureName; }
  const std::string& ErrorEventName() const { return names_.EventName; }
  int32_t ErrorLine() const { return names_.Line; }
  int32_t ErrorColumn() const { return names_.Column; }

 private:
  uint16_t errorCode_;
  int32_t osErrorCode_;
  int32_t socketErrorCode_;
  TErrorNames names_;
};

// Stores the record and raises EQDBEngineError for the code. Never returns.
[[noreturn]] void RaiseError(uint16_t errorCode, const TErrorNames& names = {});

// A copy of the last-error record.
TLastError LastError();

// The message text of a code, with the values of the record filled in, cut at 254 characters.
// A code without a text gives "An unknown error occurred".
std::string GetErrorString(uint16_t errorCode, const TLastError& record);

// The symbolic name of an error code ("QDB_BOF"), or an empty text.
std::string TranslateErrorConstant(uint16_t errorCode);

// The symbolic name of a client/server request code ("REQUEST_PING"), or an empty text.
std::string TranslateRequestConstant(uint16_t requestCode);

// The calling thread's pending operating-system and socket error numbers; RaiseError moves them
// into the record and clears them.
void SetPendingOSError(int32_t engineCode);
int32_t PendingOSError();
void SetPendingSocketError(int32_t socketError);
int32_t PendingSocketError();

// The engine code of any exception: its code for an EQDBEngineError, 11047 otherwise.
uint16_t ConvertExceptionToCode(const std::exception& e);

}  // namespace qdb
