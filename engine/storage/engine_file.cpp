/*
 * Turns calls on one named file into calls on the file registry, picked by the in-memory flag, and
 * on the shared base file object an open returns. OpenFile and CreateFile store that object
 * together with this open's handle, and reads, writes, seeks, locks and flushes go through the
 * pair until CloseFile clears it. Results below zero are negated error codes and become raised
 * engine errors here, while a transfer that comes up short raises a read or write error of its
 * own. The in-memory flag must not change while the file is open, because CloseFile uses it again
 * to find the registry that holds the handle.
 */
#include "engine/storage/engine_file.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_error.h"
#include "engine/storage/file_registry.h"

namespace qdb {

namespace {

TErrorNames TableNamed(const std::string& name) {
  TErrorNames names;
  names.TableName = name;
  return names;
}

}  // namespace

TEngineFile::~TEngineFile() {
  try {
    // By now the derived part of the object is gone, so this runs TEngineFile's own CloseFile and
    // no override of it.
    CloseFile();
  } catch (...) {
    // A destructor must not throw; the registry reports a close it cannot do as a result code.
  }
}

// Result must be below zero: -11010 is raised as code 11010.
void TEngineFile::RaiseResult(int32_t result) const {
  RaiseError(static_cast<uint16_t>(-result), TableNamed(ProperFileName()));
}

void TEngineFile::RaiseFileError(uint16_t code) const {
  RaiseError(code, TableNamed(ProperFileName()));
}

bool TEngineFile::Exists() const {
  return FileRegistry(FInMemory).FileExists(FFileName, FHidden);
}

void TEngineFile::OpenFile() {
  // A second open changes nothing, so flags set since the first one take effect only after a
  // close.
  if (FIsOpen) return;
  FMarkedReadOnly = false;
  TBaseFile* file = nullptr;
  // The open looks at the name itself: whether the file exists is asked only when it fails, so
  // that a missing file (or a folder of its name) still raises the missing file's error alone,
  // with no system error of the failed open attached.
  const int32_t pending = PendingOSError();
  const int32_t result = FileRegistry(FInMemory).OpenFile(
      FFileName, file, FMarkedReadOnly, FReadOnly, FExclusive, FTemporary, FHidden);
  if (result < 0 && !Exists()) {
    SetPendingOSError(pending);
    RaiseFileError(QDB_OSENOENT);
  }
  if (result < 0) RaiseResult(result);
  // The fields are set only once the result is known to be good, so a refused open leaves the
  // object closed. A result that is not negative is the handle.
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TEngineFile::CreateFile() {
  // Unlike OpenFile, this gives up an existing open first; if the create then fails, the object
  // stays closed.
  if (FIsOpen) CloseFile();
  TBaseFile* file = nullptr;
  const int32_t result = FileRegistry(FInMemory).CreateFile(FFileName, file, FTemporary, FHidden);
  if (result < 0) RaiseResult(result);
  FBaseFile = file;
  FHandle = result;
  FIsOpen = true;
}

void TEngineFile::CloseFile() {
  // Closing a file that is not open skips the registry and only clears the fields again, so
  // repeated calls do no harm.
  if (FHandle > 0 && FBaseFile != nullptr) {
    FileRegistry(FInMemory).CloseFile(FBaseFile, FHandle);
  }
  FBaseFile = nullptr;
  FHandle = 0;
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  const int32_t result = FileRegistry(FInMemory).DeleteFile(FFileName);
  if (result < 0) RaiseResult(result);
}

void TEngineFile::RenameFile(const std::string& newName) {
  const int32_t result = FileRegistry(FInMemory).RenameFile(FFileName, newName);
  if (result < 0) RaiseResult(result);
  FFileName = newName;
}

void TEngineFile::CopyToFile(const std::string& newName, uint8_t compression,
                             const TCopyProgress& progress) {
  if (!FIsOpen) RaiseFileError(QDB_READERR);
  // The qdb:: is needed because the member of the same name hides the free function.
  const int32_t result =
      qdb::CopyToFile(*FBaseFile, FHandle, FInMemory, newName, compression, progress);
  if (result < 0) RaiseResult(result);
}

void TEngineFile::CopyFromFile(const std::string& fromName, const TCopyProgress& progress) {
  if (!FIsOpen) RaiseError(QDB_WRITEERR, TableNamed(FFileName));
  BeforeWrite();
  const int32_t result = qdb::CopyFromFile(*FBaseFile, FHandle, FInMemory, fromName, progress);
  if (result < 0) RaiseError(static_cast<uint16_t>(-result), TableNamed(FFileName));
}

void TEngineFile::CopyTo(TEngineFile& engineFile, uint8_t compression,
                         const TCopyProgress& progress) {
  if (!FIsOpen) RaiseFileError(QDB_READERR);
  // The other file raises this error itself, so that the message names the file that is closed.
  if (!engineFile.FIsOpen) engineFile.RaiseFileError(QDB_WRITEERR);
  const int32_t result = CopyToHandle(*FBaseFile, FHandle, *engineFile.FBaseFile,
                                      engineFile.FHandle, compression, progress);
  if (result < 0) RaiseResult(result);
}

void TEngineFile::CopyFrom(TEngineFile& engineFile, int64_t totalBytes,
                           const TCopyProgress& progress) {
  if (!FIsOpen) RaiseFileError(QDB_WRITEERR);
  if (!engineFile.FIsOpen) engineFile.RaiseFileError(QDB_READERR);
  BeforeWrite();
  const int32_t result = CopyFromHandle(*FBaseFile, FHandle, *engineFile.FBaseFile,
                                        engineFile.FHandle, totalBytes, progress);
  if (result < 0) RaiseResult(result);
}

// Only the other file has to be open, and only its position moves; a failed skip is still raised
// under this file's name.
void TEngineFile::SkipFrom(TEngineFile& engineFile, int64_t totalBytes) {
  if (!engineFile.FIsOpen) engineFile.RaiseFileError(QDB_READERR);
  const int32_t result = SkipFromHandle(*engineFile.FBaseFile, engineFile.FHandle, totalBytes);
  if (result < 0) RaiseResult(result);
}

int32_t TEngineFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
  if (!FIsOpen) RaiseFileError(QDB_READERR);
  const int32_t got = FBaseFile->Read(FHandle, buffer, numBytes);
  if (got < 0) RaiseResult(got);
  if (got < numBytes && !ignoreLessBytes) RaiseFileError(QDB_READERR);
  return got;
}

int32_t TEngineFile::ReadString(std::string& buffer, bool ignoreLessBytes) {
  uint8_t length = 0;
  // The length byte is read leniently and then checked here, so a missing one raises even when the
  // caller accepts a short text.
  if (Read(&length, 1, true) != 1) RaiseFileError(QDB_READERR);
  buffer.assign(length, '\0');
  const int32_t got = Read(buffer.data(), length, ignoreLessBytes);
  // Trims to what was read: a length byte of 10 with 4 bytes left in the file gives a string of 4
  // when short reads are accepted.
  buffer.resize(static_cast<size_t>(got));
  return got;
}

void TEngineFile::Write(const void* buffer, int32_t numBytes) {
  if (!FIsOpen) RaiseFileError(QDB_WRITEERR);
  BeforeWrite();
  const int32_t written = FBaseFile->Write(FHandle, buffer, numBytes);
  if (written < 0) RaiseResult(written);
  if (written < numBytes) RaiseFileError(QDB_WRITEERR);
}

void TEngineFile::WriteString(const std::string& buffer) {
  // A text of 300 bytes is cut to 255 and goes out as one write of 256. An empty text still writes
  // its zero length byte, so it never becomes the write of 0 bytes that sets the end of the file.
  const size_t length = std::min<size_t>(buffer.size(), 255);
  std::string image(1, static_cast<char>(length));
  image.append(buffer, 0, length);
  Write(image.data(), static_cast<int32_t>(image.size()));
}

int32_t TEngineFile::ReadAtPosition(int64_t position, void* buffer, int32_t numBytes,
                                    bool ignoreLessBytes) {
  if (!FIsOpen) RaiseFileError(QDB_READERR);
  const int32_t got = FBaseFile->ReadAt(FHandle, position, buffer, numBytes);
  if (got < 0) RaiseResult(got);
  if (got < numBytes && !ignoreLessBytes) RaiseFileError(QDB_READERR);
  return got;
}

void TEngineFile::WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes) {
  if (!FIsOpen) RaiseFileError(QDB_WRITEERR);
  // This path does not pass through the virtual Write, so BeforeWrite has to be called here as
  // well.
  BeforeWrite();
  const int32_t written = FBaseFile->WriteAt(FHandle, position, buffer, numBytes);
  if (written < 0) RaiseResult(written);
  if (written < numBytes) RaiseFileError(QDB_WRITEERR);
}

void TEngineFile::Flush() {
  // A flush the disk refused leaves the file's last writes where a power cut loses them.
  if (FIsOpen && !FBaseFile->Flush(FHandle)) RaiseFileError(QDB_WRITEERR);
}

int TEngineFile::DiskHandle() const {
  return FIsOpen ? FBaseFile->DiskHandle() : -1;
}

void TEngineFile::RaiseFlushFailure(int OSErrorNumber) const {
  // Set before the raise, so that the error is raised with the flush's own number in place rather
  // than one left by another call.
  SetLastOSError(OSErrorNumber);
  RaiseFileError(QDB_WRITEERR);
}

int64_t TEngineFile::Seek(int64_t position, uint16_t from) {
  if (!FIsOpen) return 0;
  return FBaseFile->Seek(FHandle, position, from);
}

int64_t TEngineFile::GetPos() {
  return Seek(0, TBaseFile::kFromCurrent);
}

int64_t TEngineFile::GetSize() {
  if (!FIsOpen) return 0;
  // The size is found by moving the position, so the section is held until the position is back.
  // At 100 in a file of 4,096 bytes, the seek to the end returns 4,096 and the last seek returns
  // to 100.
  TEngineFileLock hold(*this);
  const int64_t position = GetPos();
  int64_t size = 0;
  try {
    size = Seek(0, TBaseFile::kFromEnd);
  } catch (...) {
    Seek(position, TBaseFile::kFromStart);
    throw;
  }
  Seek(position, TBaseFile::kFromStart);
  return size;
}

bool TEngineFile::LockRegion(int64_t offset, int64_t lockLength) {
  return FIsOpen && FBaseFile->Lock(FHandle, offset, lockLength);
}

bool TEngineFile::UnlockRegion(int64_t offset, int64_t lockLength) {
  return FIsOpen && FBaseFile->Unlock(FHandle, offset, lockLength);
}

// The file must stay open until the matching UnlockFile: CloseFile clears the pointer, and
// UnlockFile would then release nothing. On a closed file both do nothing.
void TEngineFile::LockFile() {
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace qdb
