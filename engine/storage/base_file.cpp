/*
 * Keeps the bookkeeping of an in-memory file without its bytes: a list of open handles, a position
 * for each, one shared size and the locked ranges. A handle comes from CreateNew or Open, is
 * looked up again by each seek and transfer, and ends in Close, which also gives up its ranges.
 * Transfers here only move positions and the size and leave the caller's buffer untouched. An
 * unknown handle is not an error: it yields 0, false or no effect.
 */
#include "engine/storage/base_file.h"

#include <algorithm>

namespace qdb {

using SectionGuard = std::lock_guard<TCriticalSection>;

int32_t TBaseFile::AddHandle() {
  // Numbers start at 1 and closing does not wind the counter back, so a handle that was closed is
  // not found again under a newer one's number.
  ++FUseCount;
  FHandlesList.push_back({++FLastHandle, 0});
  return FLastHandle;
}

bool TBaseFile::RemoveHandle(int32_t fileHandle) {
  auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                         [&](const THandleEntry& e) { return e.Handle == fileHandle; });
  if (it == FHandlesList.end()) return false;
  FHandlesList.erase(it);
  if (FUseCount > 0) --FUseCount;
  return true;
}

// The pointer leads into the vector, so it holds only until a handle is added or removed; callers
// keep the file section while they use it.
TBaseFile::THandleEntry* TBaseFile::FindHandle(int32_t fileHandle) {
  for (THandleEntry& e : FHandlesList) {
    if (e.Handle == fileHandle) return &e;
  }
  return nullptr;
}

int64_t TBaseFile::GetFileSize() {
  return FFileSize;
}

int32_t TBaseFile::CreateNew() {
  SectionGuard guard(FFileSection);
  // Handles already open keep their positions, which may now lie past the end; Read then gives 0.
  FFileSize = 0;
  return AddHandle();
}

int32_t TBaseFile::Open() {
  SectionGuard guard(FFileSection);
  return AddHandle();
}

void TBaseFile::Close(int32_t fileHandle) {
  SectionGuard guard(FFileSection);
  // Ranges are released only when the handle was really removed, so closing twice does nothing the
  // second time.
  if (RemoveHandle(fileHandle)) FLocks.ReleaseHandle(fileHandle);
}

int32_t TBaseFile::Rename(const std::string& newName) {
  FFileName = newName;
  return 0;
}

int32_t TBaseFile::Delete() {
  return 0;
}

bool TBaseFile::Flush(int32_t) {
  return true;
}

int64_t TBaseFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
  SectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return 0;
  switch (from) {
    case kFromStart:
      entry->Position = position;
      break;
    case kFromCurrent:
      entry->Position += position;
      break;
    case kFromEnd:
      entry->Position = GetFileSize() + position;
      break;
    default:
      // An unknown origin leaves the position alone and reports it. No origin checks the result,
      // so it may be negative or past the end.
      break;
  }
  return entry->Position;
}

int32_t TBaseFile::Read(int32_t fileHandle, void*, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr || numBytes <= 0) return 0;
  if (entry->Position < 0 || entry->Position >= FFileSize) return 0;
  // With a size of 100 and a position of 90, asking for 20 gives 10 and leaves the position at
  // 100, where the next read gives 0.
  const int32_t count =
      static_cast<int32_t>(std::min<int64_t>(numBytes, FFileSize - entry->Position));
  entry->Position += count;
  return count;
}

int32_t TBaseFile::Write(int32_t fileHandle, const void*, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr || numBytes < 0) return 0;
  if (numBytes == 0) {
    // This can shorten or extend the file; a negative position counts as 0.
    FFileSize = std::max<int64_t>(entry->Position, 0);
    return 0;
  }
  if (entry->Position < 0) return 0;
  entry->Position += numBytes;
  // Only a write past the end grows the file: 5 bytes at position 8 of a 10-byte file make it 13.
  if (entry->Position > FFileSize) FFileSize = entry->Position;
  return numBytes;
}

int32_t TBaseFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
  // Seek and Read enter the section again. Holding it across both keeps another thread from moving
  // this handle's position in between.
  SectionGuard guard(FFileSection);
  Seek(fileHandle, position, kFromStart);
  return Read(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                           int32_t numBytes) {
  SectionGuard guard(FFileSection);
  Seek(fileHandle, position, kFromStart);
  return Write(fileHandle, buffer, numBytes);
}

bool TBaseFile::Lock(int32_t fileHandle, int64_t offset, int64_t lockLength) {
  {
    SectionGuard guard(FFileSection);
    if (FindHandle(fileHandle) == nullptr) return false;
  }
  return FLocks.Lock(fileHandle, offset, lockLength);
}

bool TBaseFile::Unlock(int32_t fileHandle, int64_t offset, int64_t) {
  return FLocks.Unlock(fileHandle, offset);
}

bool TBaseFile::FindLockedRange(int64_t offset, int64_t length, int64_t& first, int64_t& count) {
  TLockedRange range;
  if (!FLocks.FindOverlap(offset, length, range)) return false;
  first = range.First;
  count = range.Length;
  return true;
}

}  // namespace qdb
