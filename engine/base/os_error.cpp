/*
 * Keeps one error number per thread and translates it into engine codes on request. The
 * translation reads the kept number, not errno, so a failure must be stored with SetLastOSError
 * before OSError is called.
 */
#include "engine/base/os_error.h"

#include <cerrno>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

thread_local int lastOSError = 0;

}  // namespace

uint16_t ErrnoToEngineError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return QDB_OSENOENT;
    case EMFILE:
    case ENFILE:
      return QDB_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
    // On Linux EWOULDBLOCK has this same value; a case of its own would be a duplicate label.
    case EAGAIN:
      return QDB_OSEACCES;
    case EBADF:
      return QDB_OSEBADF;
    case ENOMEM:
      return QDB_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return QDB_OSENODEV;
    case EXDEV:
      return QDB_OSENOTSAM;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return QDB_OSENOSPC;
    default:
      return QDB_OSUNKNOWN;
  }
}

int GetLastOSError() {
  return lastOSError;
}

void SetLastOSError(int error) {
  lastOSError = error;
}

uint16_t OSErrorToEngineError() {
  // Reading does not clear the number, so repeated calls agree.
  return ErrnoToEngineError(lastOSError);
}

uint16_t OSError() {
  const uint16_t code = OSErrorToEngineError();
  SetPendingOSError(code);
  return code;
}

}  // namespace qdb
