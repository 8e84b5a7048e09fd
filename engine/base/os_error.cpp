#include "engine/base/os_error.h"

#include <cerrno>

#include "engine/base/engine_error.h"

namespace qdb {

namespace {

thread_local int lastOSError = 0;

}  // namespace

uint16_t ErrnoToEngineError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
    case EAGAIN:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

int GetLastOSError() {
  return lastOSError;
}

void SetLastOSError(int error) {
  lastOSError = error;
}

uint16_t OSErrorToEngineError() {
  return ErrnoToEngineError(lastOSError);
}

uint16_t OSError() {
  const uint16_t code = OSErrorToEngineError();
  SetPendingOSError(code);
  return code;
}

}  // namespace qdb
