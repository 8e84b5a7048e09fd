/*
 * Turns an engine code and the names it concerns into a thrown EQDBEngineError, leaving a
 * process-wide copy that LastError reads under the same mutex. Operating-system and socket numbers
 * travel separately: they are set beforehand on the thread that will raise, and RaiseError
 * collects and zeroes them, so a later error does not repeat them.
 */
#include "engine/base/engine_error.h"

#include <mutex>

#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// Built on first use, so an error raised during another file's static initialization finds the
// mutex constructed.
std::mutex& ErrorSection() {
  static std::mutex section;
  return section;
}

TLastError& Record() {
  static TLastError record;
  return record;
}

thread_local int32_t pendingOSError = 0;
thread_local int32_t pendingSocketError = 0;

}  // namespace

EQDBEngineError::EQDBEngineError(uint16_t errorCode, const TLastError& record)
    : EDatabaseError(""),
      errorCode_(errorCode),
      osErrorCode_(record.OSErrorNumber),
      socketErrorCode_(record.SocketErrorNumber),
      names_(record.Names) {
  SetMessage(FormatText("QDB Engine Error # %u %s", static_cast<unsigned>(errorCode),
                        GetErrorString(errorCode, record).c_str()));
}

void RaiseError(uint16_t errorCode, const TErrorNames& names) {
  std::unique_lock<std::mutex> lock(ErrorSection());
  TLastError& record = Record();
  record = TLastError{};
  record.ErrorNumber = errorCode;
  record.OSErrorNumber = pendingOSError;
  record.SocketErrorNumber = pendingSocketError;
  record.Names = names;
  pendingOSError = 0;
  pendingSocketError = 0;
  EQDBEngineError error(errorCode, record);
  // The exception already holds its own copies, so the record may change while the stack unwinds.
  lock.unlock();
  throw error;
}

TLastError LastError() {
  std::lock_guard<std::mutex> lock(ErrorSection());
  return Record();
}

void SetPendingOSError(int32_t engineCode) {
  pendingOSError = engineCode;
}
int32_t PendingOSError() {
  return pendingOSError;
}
void SetPendingSocketError(int32_t socketError) {
  pendingSocketError = socketError;
}
int32_t PendingSocketError() {
  return pendingSocketError;
}

uint16_t ConvertExceptionToCode(const std::exception& e) {
  if (const auto* engineError = dynamic_cast<const EQDBEngineError*>(&e))
    return engineError->ErrorCode();
  return QDB_OSUNKNOWN;
}

}  // namespace qdb
