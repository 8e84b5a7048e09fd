#include "engine/storage/journal_recovery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_error.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

struct TJournalFile {
  std::string Name;
  int64_t OldSize = 0;
  bool Stamped = false;
  int Handle = -1;
};

struct TJournalImage {
  uint16_t File = 0;
  int64_t Position = 0;
  size_t Offset = 0;  // of the bytes, in the journal's image
  int32_t Size = 0;
};

[[noreturn]] void RaiseFailure(uint16_t code, const std::string& name) {
  OSError();
  RaiseError(code, {.TableName = name});
}

// The whole journal open as Handle.
std::vector<uint8_t> ReadJournal(int handle) {
  std::vector<uint8_t> image;
  const int64_t size = DiskFileSize(handle);
  if (size > 0) {
    image.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < image.size()) {
      const int32_t chunk =
          static_cast<int32_t>(std::min<size_t>(image.size() - done, size_t{1} << 30));
      const int32_t got =
          ReadDiskFileAt(handle, static_cast<int64_t>(done), image.data() + done, chunk);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    image.resize(done);
  }
  return image;
}

// The journal opened for writing with its owner byte held, -1 when there is no journal; Busy when
// another open holds the byte.
int OpenOwnedJournal(const std::string& path, bool& busy) {
  busy = false;
  const int handle = OpenDiskFile(path, false, false);
  if (handle < 0) {
    if (DiskFileExists(path)) RaiseFailure(QDB_READERR, path);
    return -1;
  }
  const TLockResult owned = LockDiskFile(handle, kJournalOwnerByte, 1);
  if (owned == TLockResult::Locked) return handle;
  const int error = GetLastOSError();
  CloseDiskFile(handle);
  busy = owned == TLockResult::Busy;
  if (busy) return -1;
  SetLastOSError(error);
  RaiseFailure(QDB_WRITEERR, path);
}

// Whether the journal's image begins with its signature.
bool Describes(const std::vector<uint8_t>& image) {
  return image.size() >= kJournalHeaderSize &&
         std::memcmp(image.data(), kJournalSignature, sizeof(kJournalSignature)) == 0;
}

// The entries up to the first one cut short or damaged.
void ParseJournal(const std::vector<uint8_t>& image, std::vector<TJournalFile>& files,
                  std::vector<TJournalImage>& images) {
  if (!Describes(image)) return;
  const uint8_t* salt = image.data() + 8;
  size_t at = kJournalHeaderSize;
  while (image.size() - at >= kJournalEntryHeadSize + kJournalEntryCheckSize) {
    const uint8_t* head = image.data() + at;
    const uint8_t kind = head[0];
    const uint16_t file = GetUInt16LE(head + 2);
    const int64_t position = GetInt64LE(head + 4);
    const int32_t size = GetInt32LE(head + 12);
    if (size < 0 || size > kJournalMaxPayload) return;
    const size_t total = kJournalEntryHeadSize + static_cast<size_t>(size) + kJournalEntryCheckSize;
    if (image.size() - at < total) return;
    uint32_t crc = JournalCrc(0, salt, 4);
    crc = JournalCrc(crc, head, kJournalEntryHeadSize + static_cast<size_t>(size));
    if (crc != static_cast<uint32_t>(GetInt32LE(head + total - kJournalEntryCheckSize))) return;
    if (kind == kJournalFileEntry) {
      if (file != files.size() + 1 || position < 0 || size == 0 || size > 255) return;
      files.push_back(
          {.Name = std::string(reinterpret_cast<const char*>(head) + kJournalEntryHeadSize,
                               static_cast<size_t>(size)),
           .OldSize = position,
           .Stamped = (head[1] & kJournalStampedFile) != 0});
    } else if (kind == kJournalImageEntry) {
      if (file == 0 || file > files.size() || position < 0) return;
      images.push_back(
          {.File = file, .Position = position, .Offset = at + kJournalEntryHeadSize, .Size = size});
    } else {
      return;
    }
    at += total;
  }
}

void WriteBack(const TJournalFile& file, int64_t position, const void* bytes, int32_t size) {
  if (WriteDiskFileAtFaultPoint(file.Handle, position, bytes, size) != size)
    RaiseFailure(QDB_WRITEERR, file.Name);
}

void CloseAll(std::vector<TJournalFile>& files) {
  for (TJournalFile& file : files) {
    if (file.Handle >= 0) CloseDiskFile(file.Handle);
    file.Handle = -1;
  }
}

}  // namespace

bool JournalIsLive(const std::string& Path) {
  uint8_t head[sizeof(kJournalSignature)];
  return ReadDiskFileHead(Path, head, sizeof head) == static_cast<int32_t>(sizeof head) &&
         std::memcmp(head, kJournalSignature, sizeof head) == 0;
}

TJournalRollback RollBackJournal(const std::string& Folder, const std::string& JournalName,
                                 int OwnerHandle) {
  TJournalRollback result;
  const std::string path = Folder + JournalName;
  int handle = OwnerHandle;
  if (handle < 0) {
    handle = OpenOwnedJournal(path, result.OwnerLives);
    if (handle < 0) return result;
  }
  const auto closeOwn = [&] {
    if (handle != OwnerHandle) CloseDiskFile(handle);
  };
  std::vector<TJournalFile> files;
  try {
    const std::vector<uint8_t> image = ReadJournal(handle);
    // A retired journal, or one whose first write never completed, undoes nothing: it stays for
    // the next flush.
    result.Found = Describes(image);
    if (!result.Found) {
      closeOwn();
      return result;
    }
    std::vector<TJournalImage> images;
    ParseJournal(image, files, images);
    for (TJournalFile& file : files) {
      file.Handle = OpenDiskFile(Folder + file.Name, false, false);
      // A table deleted since has nothing left to restore.
      if (file.Handle < 0 && DiskFileExists(Folder + file.Name))
        RaiseFailure(QDB_WRITEERR, file.Name);
    }
    // The first image of a place is the oldest: written last, it is the one that stays.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
      const TJournalFile& file = files[it->File - 1];
      if (file.Handle < 0) continue;
      WriteBack(file, it->Position, image.data() + it->Offset, it->Size);
      ++result.Images;
    }
    for (TJournalFile& file : files) {
      if (file.Handle < 0) continue;
      const int64_t size = DiskFileSize(file.Handle);
      if (size > file.OldSize && !TruncateDiskFileAt(file.Handle, file.OldSize))
        RaiseFailure(QDB_WRITEERR, file.Name);
      if (file.Stamped && file.OldSize >= 4) {
        // Two steps on: past whatever stamp the flush that was undone may have written.
        uint8_t stamp[4];
        if (ReadDiskFileAt(file.Handle, 0, stamp, 4) != 4) RaiseFailure(QDB_READERR, file.Name);
        PutInt32LE(stamp, WrappingAdd(GetInt32LE(stamp), 2));
        WriteBack(file, 0, stamp, 4);
      }
      if (!FlushDiskFileAtFaultPoint(file.Handle)) RaiseFailure(QDB_WRITEERR, file.Name);
      ++result.Files;
      result.FileNames.push_back(file.Name);
    }
    CloseAll(files);
    // The tables are as before the flush, on the disk: the journal describes it no longer, on the
    // disk too, before anybody may write the tables again (a journal still live after a power cut
    // would undo what they write).
    const uint8_t blank[kJournalHeaderSize] = {};
    const int32_t size = static_cast<int32_t>(kJournalHeaderSize);
    if (WriteDiskFileAtFaultPoint(handle, 0, blank, size) != size ||
        !FlushDiskFileAtFaultPoint(handle))
      RaiseFailure(QDB_WRITEERR, path);
  } catch (...) {
    CloseAll(files);
    closeOwn();
    throw;
  }
  if (handle == OwnerHandle) return result;
  CloseDiskFile(handle);
  // Retired, it may as well stay: a delete refused while another open keeps it changes nothing.
  if (DeleteDiskFile(path)) FlushDiskFolder(Folder);
  return result;
}

}  // namespace qdb
