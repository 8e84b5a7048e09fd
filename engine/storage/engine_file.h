// The engine's handle on one named file, on disk or in memory.
//
// Every table file, the lock file, backup files, import and export files and the server's
// configuration file are engine files. An engine file opens, creates, deletes, renames and copies
// its file through the file registry, which shares one file object among all opens of a name in
// the process and gives each open its own handle; it reads and writes at positions, reads and
// writes short strings (a length byte, then at most 255 bytes), locks byte ranges, and raises the
// engine's errors with the file's proper name as the table name.
//
// A positioned transfer is LockFile, Seek, Read or Write, UnlockFile, or one ReadAtPosition or
// WriteAtPosition: the file section of the shared object makes each seek-and-transfer pair atomic
// with respect to the other handles.
// One engine file is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/storage/base_file.h"
#include "engine/storage/compressed_copy.h"

namespace qdb {

class TEngineFile {
 public:
  TEngineFile() = default;
  // Closes an open file.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name used in error messages; table files give the table's proper name.
  virtual std::string ProperFileName() const { return FFileName; }

  // A file that does not exist raises 11010; a refused open raises the registry's code.
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  virtual void DeleteFile();
  // FileName takes the new name only when the registry succeeded.
  virtual void RenameFile(const std::string& newName);
  bool Exists() const;

  // The whole open file into a new file of the same kind, compressed when Compression is not 0.
  virtual void CopyToFile(const std::string& newName, uint8_t compression,
                          const TCopyProgress& progress = {});
  // A named file of the same kind (a compressed copy is expanded) into this open file. Its errors
  // carry FileName rather than the proper name.
  virtual void CopyFromFile(const std::string& fromName, const TCopyProgress& progress = {});
  // This whole file into another open engine file at that file's position.
  virtual void CopyTo(TEngineFile& engineFile, uint8_t compression,
                      const TCopyProgress& progress = {});
  // TotalBytes of copy data from another open engine file's position into this file.
  virtual void CopyFrom(TEngineFile& engineFile, int64_t totalBytes,
                        const TCopyProgress& progress = {});
  // Moves the other file past TotalBytes of copy data.
  virtual void SkipFrom(TEngineFile& engineFile, int64_t totalBytes);

  // Reads at the position; fewer bytes than asked raise 9217 unless IgnoreLessBytes. A closed
  // file raises 9217.
  virtual int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes = false);
  virtual int32_t ReadString(std::string& buffer, bool ignoreLessBytes = false);
  // Writes at the position; a short write or a closed file raises 9218. Writing 0 bytes sets the
  // end of the file at the position.
  virtual void Write(const void* buffer, int32_t numBytes);
  void WriteString(const std::string& buffer);
  // Read and Write at a position, with their checks, as one step under the file's section; the
  // position afterwards is not to be relied on. A write of 0 bytes sets the end there.
  int32_t ReadAtPosition(int64_t position, void* buffer, int32_t numBytes,
                         bool ignoreLessBytes = false);
  void WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes);
  // How many of the Size bytes from Position on (at least one) form a piece the file answers
  // alike: Kept points at the piece's bytes when the process holds them as the file holds them,
  // and is null when they must be read.
  virtual int32_t StoredBytesAt(int64_t position, int32_t size, const uint8_t*& kept) const {
    (void)position;
    kept = nullptr;
    return size;
  }
  virtual void Flush();
  // The descriptor a flush of this open file goes to, -1 when it has none (see TBaseFile), and the
  // error Flush raises when that flush failed with the system's error number OSErrorNumber.
  int DiskHandle() const;
  [[noreturn]] void RaiseFlushFailure(int OSErrorNumber) const;

  // From 0 start, 1 current position, 2 end; the new position, 0 when not open.
  int64_t Seek(int64_t position, uint16_t from);
  int64_t GetPos();
  // The size, leaving the position where it was; 0 when not open.
  int64_t GetSize();
  // Whether the open file is still the one its name leads to (TBaseFile::StillNamed); 1 when not
  // open.
  int StillNamed() const { return FIsOpen ? FBaseFile->StillNamed() : 1; }
  // Locks or unlocks a byte range for this open; false when refused or not open.
  bool LockRegion(int64_t offset, int64_t lockLength);
  bool UnlockRegion(int64_t offset, int64_t lockLength);
  // This open waits for a range, or no longer does; whether this open should leave a byte alone
  // for a writer of the process that waits (TByteRangeLocks). Nothing when not open.
  void NoteWaitingWriter(int64_t offset, int64_t length,
                         std::chrono::steady_clock::time_point until) {
    if (FIsOpen) FBaseFile->NoteWaitingWriter(FHandle, offset, length, until);
  }
  void ForgetWaitingWriter(int64_t offset) {
    if (FIsOpen) FBaseFile->ForgetWaitingWriter(FHandle, offset);
  }
  bool GivesWayToWriter(int64_t offset) const {
    return FIsOpen && FBaseFile->GivesWayToWriter(FHandle, offset);
  }
  // A range some open, of this process or another, holds that shares a byte with Offset ..
  // Offset + Length - 1 (TBaseFile::FindLockedRange); false when none or not open.
  bool FindLockedRange(int64_t offset, int64_t length, int64_t& first, int64_t& count) const {
    return FIsOpen && FBaseFile->FindLockedRange(offset, length, first, count);
  }
  void LockFile();
  void UnlockFile();

  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool value) { FHidden = value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string value) { FFileName = std::move(value); }
  TBaseFile* BaseFile() const { return FBaseFile; }
  int32_t Handle() const { return FHandle; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }

 protected:
  // Raises a negated registry or file result as its code with the proper name.
  [[noreturn]] void RaiseResult(int32_t result) const;
  // Called before every write through this open (Write, WriteAtPosition, the copies into it): a
  // kind that holds bytes it read outside its cache gives them up there.
  virtual void BeforeWrite() {}
  [[noreturn]] void RaiseFileError(uint16_t code) const;

  bool FInMemory = false;
  TBaseFile* FBaseFile = nullptr;
  std::string FFileName;
  int32_t FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
};

// Holds an engine file's section for the life of the object.
class TEngineFileLock {
 public:
  explicit TEngineFileLock(TEngineFile& file) : FFile(file) { FFile.LockFile(); }
  ~TEngineFileLock() { FFile.UnlockFile(); }
  TEngineFileLock(const TEngineFileLock&) = delete;
  TEngineFileLock& operator=(const TEngineFileLock&) = delete;

 private:
  TEngineFile& FFile;
};

}  // namespace qdb
