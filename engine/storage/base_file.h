// The one file object per file name of the process.
//
// The engine's file registry keeps exactly one TBaseFile for each name it has open (or, for the
// in-memory database, has created), and every engine file that opens the name gets its own handle
// on it. The object counts the handles, gives each its own position, and guards the file with two
// sections: the file section around everything that touches a position, the size or the operating
// system's handle, and the lock section (inside TByteRangeLocks) around the locked ranges.
//
// This class behaves as an in-memory file that holds no bytes: it keeps the handles, positions,
// size and locks. TMemoryFile adds the bytes; TPhysicalFile replaces the transfers with the
// operating system's and adds its byte-range locks behind the in-process list.
//
// Operations that return int32_t give 0 or a handle on success and a negated engine error code on
// failure; nothing here raises an engine error (a disk file's lock may, see physical_file.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/critical_section.h"
#include "engine/storage/byte_range_locks.h"

namespace qdb {

class TBaseFile {
 public:
  TBaseFile() = default;
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Seek origins.
  static constexpr uint16_t kFromStart = 0;
  static constexpr uint16_t kFromCurrent = 1;
  static constexpr uint16_t kFromEnd = 2;

  virtual int64_t GetFileSize();
  // Empties the file and opens a handle on it.
  virtual int32_t CreateNew();
  virtual int32_t Open();
  // Drops the handle and releases the byte ranges it still holds.
  virtual void Close(int32_t fileHandle);
  virtual int32_t Rename(const std::string& newName);
  virtual int32_t Delete();
  // Transfers at the handle's position and moves it on; the byte count or a negated error code.
  virtual int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes);
  // A write of 0 bytes sets the end of the file at the position.
  virtual int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes);
  virtual bool Flush(int32_t fileHandle);
  // The operating system's descriptor behind Flush, for flushes of several files at once; -1 when
  // the file has none (Flush then does what it needs alone).
  virtual int DiskHandle() { return -1; }
  virtual int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from);
  // A seek from the start and a transfer as one step. Where the handle's position is left is not
  // to be relied on: a disk file transfers at the position without moving its descriptor's.
  virtual int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes);
  virtual int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                          int32_t numBytes);
  virtual bool Lock(int32_t fileHandle, int64_t offset, int64_t lockLength);
  virtual bool Unlock(int32_t fileHandle, int64_t offset, int64_t lockLength);
  // A range locked, through any handle of this object or by another process, that shares a byte
  // with Offset .. Offset + Length - 1: its first byte and length. False when none is found.
  virtual bool FindLockedRange(int64_t offset, int64_t length, int64_t& first, int64_t& count);
  // The size the file had when it was opened, a hint that another writer may have made stale; -1
  // when not known.
  virtual int64_t SizeAtOpen() const { return -1; }
  // Whether the open file is still the one its name leads to: 1 when it is, 0 when it was deleted
  // or replaced under the process, -1 with the pending OS error when that cannot be told. A file
  // that lives in the process is always itself.
  virtual int StillNamed() { return 1; }

  // The file section is re-entrant, so a holder may call every operation above.
  void LockFileSection() { FFileSection.lock(); }
  void UnlockFileSection() { FFileSection.unlock(); }
  TCriticalSection& FileSection() { return FFileSection; }

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool value) { FHidden = value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  int64_t FileSize() { return GetFileSize(); }
  uint16_t UseCount() const { return FUseCount; }
  // Number of byte ranges held through any handle.
  size_t LockedRangeCount() const { return FLocks.Count(); }
  // A writer's wait for a range, told to the handles of this process (TByteRangeLocks).
  void NoteWaitingWriter(int32_t fileHandle, int64_t offset, int64_t length,
                         std::chrono::steady_clock::time_point until) {
    FLocks.NoteWaitingWriter(fileHandle, offset, length, until);
  }
  void ForgetWaitingWriter(int32_t fileHandle, int64_t offset) {
    FLocks.ForgetWaitingWriter(fileHandle, offset);
  }
  bool GivesWayToWriter(int32_t fileHandle, int64_t offset) const {
    return FLocks.GivesWayToWriter(fileHandle, offset);
  }

 protected:
  struct THandleEntry {
    int32_t Handle = 0;
    int64_t Position = 0;
  };

  // Adds a handle at position 0 and returns its number; the caller holds the file section.
  int32_t AddHandle();
  // Removes the handle; false when it does not exist. The caller holds the file section.
  bool RemoveHandle(int32_t fileHandle);
  // The entry of a handle, or null.
  THandleEntry* FindHandle(int32_t fileHandle);

  TCriticalSection FFileSection;
  TByteRangeLocks FLocks;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  bool FMarkedReadOnly = false;
  std::string FFileName;
  int64_t FFileSize = 0;
  uint16_t FUseCount = 0;

 private:
  std::vector<THandleEntry> FHandlesList;
  int32_t FLastHandle = 0;
};

}  // namespace qdb
