/*
 * Carries out file operations on one shared descriptor and keeps beside it what is known of that
 * descriptor: its position, whether it can write, and the file's size. CreateNew and Open obtain
 * the descriptor and reset that knowledge through TakeDescriptor; Read, Write and Seek then work
 * from FPosition, and the writes report to NoteWrite what became of the size. Locks are entered in
 * the in-process list before the system is asked, and leave it only after the system has let go or
 * refused. The public operations hold the file section from start to end, since all handles share
 * this state.
 */
#include "engine/storage/physical_file.h"

#include <algorithm>
#include <cerrno>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/os_error.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/fault_point.h"

namespace qdb {

namespace {

using SectionGuard = std::lock_guard<TCriticalSection>;

// The negated engine code of the last OS failure, recorded as the pending OS error.
int32_t Failure() {
  // To be called right after the failing call, as another system call could replace the thread's
  // last error.
  return -static_cast<int32_t>(OSError());
}

}  // namespace

TPhysicalFile::~TPhysicalFile() {
  CloseDescriptor();
}

bool TPhysicalFile::IsOpen() const {
  return FPhysicalHandle >= 0;
}

// May be called again at no cost: the handle is set to -1, which the destructor, Close, CreateNew
// and Delete all rely on.
void TPhysicalFile::CloseDescriptor() {
  if (!IsOpen()) return;
  CloseDiskFile(FPhysicalHandle);
  FPhysicalHandle = -1;
}

// Everything learned of the previous descriptor is forgotten here, so callers set what they know
// of the new one afterwards.
void TPhysicalFile::TakeDescriptor(int handle) {
  FPhysicalHandle = handle;
  FPosition = 0;
  FWritable = -1;
  FKnownSize = -1;
}

// With 100 bytes known, 20 written at 90 make it 110, and 20 written at 10 leave it 100. An
// unknown size stays unknown, because a write shows only where it ended, not how far the file
// reaches. A failed write may have changed the file, so the size is forgotten.
void TPhysicalFile::NoteWrite(int64_t position, int32_t count) {
  if (count < 0)
    FKnownSize = -1;
  else if (FKnownSize >= 0)
    FKnownSize = std::max(FKnownSize, position + count);
}

int64_t TPhysicalFile::GetFileSize() {
  SectionGuard guard(FFileSection);
  const int64_t size = DiskFileSize(FPhysicalHandle);
  // A size that cannot be had is answered as 0.
  return size < 0 ? 0 : size;
}

int32_t TPhysicalFile::CreateNew() {
  SectionGuard guard(FFileSection);
  CloseDescriptor();
  // A temporary file's name is the engine's own, found free in every letter case before it is
  // made: the temporary folder, which holds every open result of the server, is not listed again
  // for each of its files.
  std::string diskName = Temporary() ? FFileName : ResolveDiskFileName(FFileName);
  const int handle = CreateDiskFile(diskName);
  if (handle < 0) {
    OSError();
    return handle;
  }
  // Comes before the fields below, because it resets the known size to -1.
  TakeDescriptor(handle);
  FDiskName = std::move(diskName);
  FHandleReadOnly = false;
  FReadOnly = false;
  FMarkedReadOnly = false;
  // Made empty, and held alone: the presence byte is taken exclusively.
  FKnownSize = 0;
  FSizeAtOpen = 0;
  return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
  SectionGuard guard(FFileSection);
  // Both are asked because Delete closes the descriptor without changing the use count.
  if (FUseCount == 0 || !IsOpen()) {
    FMarkedReadOnly = false;
    // The name as given is tried first; only a name not found is looked for in another case.
    const std::string* diskName = &FFileName;
    std::string otherCase;
    TOpenedDiskFile opened;
    int handle = OpenDiskFile(*diskName, FReadOnly, FExclusive, opened);
    if (handle < 0 && GetLastOSError() == ENOENT) {
      TDiskEntry entry;
      otherCase = ResolveDiskFileName(FFileName, entry);
      if (!entry.Exists) {
        // Set again, since the search through the folder may have left another error, and Failure
        // is to report a missing file.
        SetLastOSError(ENOENT);
        return Failure();
      }
      diskName = &otherCase;
      handle = OpenDiskFile(*diskName, FReadOnly, FExclusive, opened);
    }
    // FReadOnly changes only when the read-only try succeeds; otherwise the first try's result
    // stands.
    if (handle < 0 && !FReadOnly) {
      const int readOnlyHandle = OpenDiskFile(*diskName, true, FExclusive, opened);
      if (readOnlyHandle >= 0) {
        handle = readOnlyHandle;
        FReadOnly = true;
      }
    }
    if (handle < 0) {
      OSError();
      return handle;
    }
    if (opened.MarkedReadOnly) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    TakeDescriptor(handle);
    FDiskName = *diskName;
    FSizeAtOpen = opened.Size;
    // Noted only after the fallback and the attribute have settled FReadOnly, because later opens
    // that share this descriptor are held to it.
    FHandleReadOnly = FReadOnly;
  } else if (FHandleReadOnly) {
    // The descriptor every handle shares cannot write, whatever this open asked for.
    FReadOnly = true;
  }
  return AddHandle();
}

void TPhysicalFile::Close(int32_t fileHandle) {
  SectionGuard guard(FFileSection);
  if (FindHandle(fileHandle) == nullptr) return;
  // The descriptor stays open while other handles use it, so the system would keep this handle's
  // ranges locked if they were not released one by one.
  for (const TLockedRange& range : FLocks.ReleaseHandle(fileHandle)) {
    UnlockDiskFile(FPhysicalHandle, range.First, range.Length);
  }
  RemoveHandle(fileHandle);
  if (FUseCount == 0) CloseDescriptor();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  SectionGuard guard(FFileSection);
  if (!RenameDiskFile(ResolveDiskFileName(FFileName), ResolveDiskFileName(newName))) {
    return Failure();
  }
  // Changed only once the disk has the new name, so a failed rename leaves the object with the old
  // one.
  FFileName = newName;
  return 0;
}

int32_t TPhysicalFile::Delete() {
  SectionGuard guard(FFileSection);
  // The descriptor is gone even when the delete then fails; the next Open makes a new one.
  CloseDescriptor();
  if (!DeleteDiskFile(ResolveDiskFileName(FFileName))) return Failure();
  return 0;
}

int32_t TPhysicalFile::Read(int32_t, void* buffer, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  const int32_t count = ReadDiskFileAt(FPhysicalHandle, FPosition, buffer, numBytes);
  if (count < 0) return Failure();
  // Moves by what was read, not by what was asked: 30 of 50 bytes read at 100 leave the position
  // at 130.
  FPosition += count;
  return count;
}

int32_t TPhysicalFile::Write(int32_t, const void* buffer, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  if (numBytes == 0) {
    // Nobody else can change an exclusive file, so a known size equal to the position means there
    // is nothing to cut. An unknown size, -1, never matches, as the position is never negative.
    if (FExclusive && FKnownSize == FPosition) return 0;
    if (!TruncateDiskFileAt(FPhysicalHandle, FPosition)) {
      FKnownSize = -1;
      return Failure();
    }
    // In a shared file another process may write right after the cut, so its size is not
    // remembered.
    FKnownSize = FExclusive ? FPosition : -1;
    return 0;
  }
  const int32_t count = WriteDiskFileAtFaultPoint(FPhysicalHandle, FPosition, buffer, numBytes);
  // Told before the failure check, so that a failed write also clears the known size, and before
  // FPosition moves.
  NoteWrite(FPosition, count);
  if (count < 0) return Failure();
  FPosition += count;
  return count;
}

bool TPhysicalFile::Flush(int32_t) {
  SectionGuard guard(FFileSection);
  return FlushDiskFileAtFaultPoint(FPhysicalHandle);
}

int TPhysicalFile::DiskHandle() {
  SectionGuard guard(FFileSection);
  return FPhysicalHandle;
}

// Answers as a seek of the descriptor would: -1 with the system's error for a closed file, an
// unknown origin or a position before the start, and the position stays where it was.
int64_t TPhysicalFile::Seek(int32_t, int64_t position, uint16_t from) {
  SectionGuard guard(FFileSection);
  if (!IsOpen()) {
    SetLastOSError(EBADF);
    return -1;
  }
  int64_t origin = 0;
  switch (from) {
    case kFromStart:
      break;
    case kFromCurrent:
      origin = FPosition;
      break;
    case kFromEnd:
      origin = DiskFileSize(FPhysicalHandle);
      if (origin < 0) return -1;
      break;
    default:
      SetLastOSError(EINVAL);
      return -1;
  }
  int64_t target = 0;
  // The sum is checked before it is used, as signed overflow is undefined. From the end of a
  // 100-byte file, -20 gives 80, while -120 gives -20 and is refused with EINVAL. A target past
  // the end is accepted.
  const bool overflow = __builtin_add_overflow(origin, position, &target);
  if (overflow || target < 0) {
    SetLastOSError(overflow ? EOVERFLOW : EINVAL);
    return -1;
  }
  FPosition = target;
  return target;
}

// Leaves FPosition alone, so it does not disturb a sequence of Read and Write calls.
int32_t TPhysicalFile::ReadAt(int32_t, int64_t position, void* buffer, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  const int32_t count = ReadDiskFileAt(FPhysicalHandle, position, buffer, numBytes);
  return count < 0 ? Failure() : count;
}

int32_t TPhysicalFile::WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                               int32_t numBytes) {
  SectionGuard guard(FFileSection);
  // A count of 0 means a cut, not a transfer, and is left to the base class.
  if (numBytes == 0) return TBaseFile::WriteAt(fileHandle, position, buffer, numBytes);
  const int32_t count = WriteDiskFileAtFaultPoint(FPhysicalHandle, position, buffer, numBytes);
  NoteWrite(position, count);
  return count < 0 ? Failure() : count;
}

int TPhysicalFile::StillNamed() {
  SectionGuard guard(FFileSection);
  // A closed file answers 1, as there is no descriptor to compare with the name.
  if (!IsOpen()) return 1;
  const int named = DiskFileStillNamed(FPhysicalHandle, FDiskName);
  if (named < 0) OSError();
  return named;
}

bool TPhysicalFile::Lock(int32_t fileHandle, int64_t offset, int64_t lockLength) {
  SectionGuard guard(FFileSection);
  if (FindHandle(fileHandle) == nullptr) return false;
  if (!FLocks.Lock(fileHandle, offset, lockLength)) return false;
  // Asked once for each descriptor; if the question fails, the value stays negative, this lock
  // ends as an error and the next one asks again.
  if (FWritable < 0) FWritable = DiskFileWritable(FPhysicalHandle);
  const TLockResult result =
      FWritable < 0 ? TLockResult::Error
                    : LockDiskFile(FPhysicalHandle, offset, lockLength, FWritable == 1);
  if (result == TLockResult::Locked) return true;
  // Taken off before returning or raising, or the list would go on refusing a range that nobody
  // holds.
  FLocks.Unlock(fileHandle, offset);
  if (result == TLockResult::Error) {
    // Not contention: the lock can never be had, so the caller must not go on retrying.
    TErrorNames names;
    names.TableName = FFileName;
    RaiseError(OSError(), names);
  }
  return false;
}

bool TPhysicalFile::Unlock(int32_t fileHandle, int64_t offset, int64_t) {
  SectionGuard guard(FFileSection);
  TLockedRange range;
  if (!FLocks.Find(fileHandle, offset, range)) return false;
  // The range comes from the list, found by handle and offset; the caller's length is not used.
  // The system lets go first, so that if it fails the list still shows the range as held.
  if (!UnlockDiskFile(FPhysicalHandle, range.First, range.Length)) {
    OSError();
    return false;
  }
  FLocks.Unlock(fileHandle, offset);
  return true;
}

bool TPhysicalFile::FindLockedRange(int64_t offset, int64_t length, int64_t& first,
                                    int64_t& count) {
  SectionGuard guard(FFileSection);
  if (TBaseFile::FindLockedRange(offset, length, first, count)) return true;
  // Reached only when no range in the list overlaps; a closed file then reports no lock.
  return IsOpen() && FindDiskFileLock(FPhysicalHandle, offset, length, first, count);
}

}  // namespace qdb
