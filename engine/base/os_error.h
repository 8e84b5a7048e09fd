// Operating-system errors in engine terms.
//
// Every call of the OS layer that fails keeps the system's error number (errno) as the calling
// thread's last OS error at the moment of failure, so later library calls cannot change it before
// the caller asks. The caller then turns it into an engine code with OSError, which also records
// the code as the thread's pending OS error; the next RaiseError carries it as the error's OS
// number. The pending number is thus always one of the engine codes below, never an errno value.
//
// errno                                                          engine code
// ENOENT, ENOTDIR, ENAMETOOLONG                                  11010 QDB_OSENOENT
// EMFILE, ENFILE                                                 11012 QDB_OSEMFILE
// EACCES, EPERM, EROFS, EISDIR, EBUSY, ETXTBSY, EEXIST, EAGAIN   11013 QDB_OSEACCES
//   (EAGAIN and EACCES are also what a lock held elsewhere gives: "in use")
// EBADF                                                          11014 QDB_OSEBADF
// ENOMEM                                                         11016 QDB_OSENOMEM
// ENODEV, ENXIO                                                  11023 QDB_OSENODEV
// EXDEV                                                          11025 QDB_OSENOTSAM
// ENOSPC, EDQUOT, EFBIG (a full disk, quota or file-size limit)  11040 QDB_OSENOSPC
// any other (EIO, ENOLCK, EINVAL, EOVERFLOW, none, ...)          11047 QDB_OSUNKNOWN
#pragma once

#include <cstdint>

namespace qdb {

// The engine code of an errno value, by the table above.
uint16_t ErrnoToEngineError(int error);

// The calling thread's last OS error number (an errno value, 0 when none was kept yet).
int GetLastOSError();
// Keeps error as the calling thread's last OS error; the OS layer calls it at each failure.
void SetLastOSError(int error);

// The engine code of the calling thread's last OS error.
uint16_t OSErrorToEngineError();

// The engine code of the calling thread's last OS error, recorded as its pending OS error.
uint16_t OSError();

}  // namespace qdb
