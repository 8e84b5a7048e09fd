// A file on disk, shared by every engine file of the process that opens its name.
//
// One operating-system descriptor serves all handles of the object; its position is shared, so
// every transfer is preceded by a seek under the file section, and the handles' own positions are
// not used. Only this object moves the descriptor, so it keeps the position itself and transfers
// at it (pread, pwrite): a seek costs no system call. Byte-range locks go first through the
// in-process list (an overlap is refused even between two handles of this process) and then to the
// operating system, so that other processes are excluded too; a range refused by the operating
// system is taken off the list again, and a closing handle releases the ranges it still holds in
// both.
//
// A file held exclusively can change only through this object, so the object remembers the size
// its own writes and cuts left it at: a cut to the size the file already has makes no system
// call (an emptied result table is cut on every run of its statement). A shared file's size is
// always asked of the file.
//
// Failures come back as negated engine codes, mapped from the operating system's error and left
// as the calling thread's pending operating-system error for the next engine error. The one
// exception is a lock the operating system can never grant (no lock resources, a bad range):
// that raises its engine error at once, since the callers retry refused locks for a long time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/base_file.h"

namespace qdb {

class TPhysicalFile : public TBaseFile {
 public:
  ~TPhysicalFile() override;

  int64_t GetFileSize() override;
  int32_t CreateNew() override;
  // At the first open: opens the name as given (looked for in another case only when missing),
  // read-write unless asked for read-only access or the file's read-only attribute (read from the
  // descriptor) forces it, falling back to read-only when read-write is refused.
  int32_t Open() override;
  void Close(int32_t fileHandle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
  bool Flush(int32_t fileHandle) override;
  int DiskHandle() override;
  int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from) override;
  // One positioned call each; a write of 0 bytes still cuts the file there.
  int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) override;
  int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer,
                  int32_t numBytes) override;
  bool Lock(int32_t fileHandle, int64_t offset, int64_t lockLength) override;
  bool Unlock(int32_t fileHandle, int64_t offset, int64_t lockLength) override;
  // This process's ranges first, then the operating system's answer for other processes.
  bool FindLockedRange(int64_t offset, int64_t length, int64_t& first, int64_t& count) override;
  int64_t SizeAtOpen() const override { return FSizeAtOpen; }
  int StillNamed() override;

 private:
  bool IsOpen() const;
  void CloseDescriptor();

  // A new descriptor, at position 0, whose access mode is still to be asked.
  void TakeDescriptor(int handle);
  // What a write of count bytes (negative: a failure) at position did to the size remembered.
  void NoteWrite(int64_t position, int32_t count);

  int FPhysicalHandle = -1;
  // The descriptor was opened for reading only; later opens of the object are read-only too.
  bool FHandleReadOnly = false;
  // The position of the descriptor, which every transfer uses and moves.
  int64_t FPosition = 0;
  // Whether the descriptor can write (it may, even when opened for a read-only use), as the
  // locks need to know: 1, 0, or -1 until first asked.
  int FWritable = -1;
  // The file's size after this object's last write or cut while the file is held exclusively;
  // -1 when it is not known.
  int64_t FKnownSize = -1;
  // The name the descriptor was opened by, as found on the disk (StillNamed).
  std::string FDiskName;
  // What the descriptor's open found (SizeAtOpen).
  int64_t FSizeAtOpen = -1;
};

}  // namespace qdb
