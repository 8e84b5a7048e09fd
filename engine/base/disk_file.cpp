#include "engine/base/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "engine/base/code_page.h"
#include "engine/base/os_error.h"

namespace qdb {

std::string SystemFileName(std::string_view name) {
  // ASCII is the same in both encodings, and nearly every path is ASCII alone.
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return AnsiToUtf8(name);
  return std::string(name);
}

bool EngineFileName(std::string_view systemName, std::string& name) {
  return TryUtf8ToAnsi(systemName, name);
}

namespace {

int NegatedEngineError() {
  return -static_cast<int>(OSErrorToEngineError());
}

// Keeps errno as the last OS error and gives the negated engine code of it.
int FailedOpen() {
  SetLastOSError(errno);
  return NegatedEngineError();
}

// Keeps error as the last OS error and closes handle, which the failure leaves of no use.
void Abandon(int handle, int error) {
  SetLastOSError(error);
  close(handle);
}

int AbandonOpen(int handle, int error) {
  Abandon(handle, error);
  return NegatedEngineError();
}

bool Failed() {
  SetLastOSError(errno);
  return false;
}

// The system's form of a name for the calls of one step: the name's own bytes when it is ASCII
// alone, as nearly every path is, so that opening a table file copies no name.
class TSystemName {
 public:
  explicit TSystemName(const std::string& name) : FName(name.c_str()) {
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x80) continue;
      FConverted = AnsiToUtf8(name);
      FName = FConverted.c_str();
      break;
    }
  }
  TSystemName(const TSystemName&) = delete;
  TSystemName& operator=(const TSystemName&) = delete;

  const char* c_str() const { return FName; }

 private:
  std::string FConverted;
  const char* FName;
};

int OpenRetrying(const std::string& name, int flags, mode_t mode = 0) {
  const TSystemName systemName(name);
  int handle;
  do handle = open(systemName.c_str(), flags | O_CLOEXEC, mode);
  while (handle < 0 && errno == EINTR);
  return handle;
}

TLockResult ResultOfLockError(int error) {
  SetLastOSError(error);
  return error == EAGAIN || error == EACCES ? TLockResult::Busy : TLockResult::Error;
}

struct flock Range(short type, int64_t offset, int64_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = length;
  return range;
}

TLockResult SetLock(int handle, short type, int64_t offset, int64_t length) {
  struct flock range = Range(type, offset, length);
  if (fcntl(handle, F_OFD_SETLK, &range) == 0) return TLockResult::Locked;
  return ResultOfLockError(errno);
}

// Whether another open file description holds any lock on the range (F_OFD_GETLK ignores the
// locks of the asking description itself).
TLockResult OthersHoldRange(int handle, int64_t offset, int64_t length, bool& held) {
  struct flock range = Range(F_WRLCK, offset, length);
  if (fcntl(handle, F_OFD_GETLK, &range) != 0) return ResultOfLockError(errno);
  held = range.l_type != F_UNLCK;
  return TLockResult::Locked;
}

// An exclusive lock: a write lock on a writable descriptor; on a read-only one a read lock kept
// only when no other description holds the bytes.
TLockResult LockExclusively(int handle, int64_t offset, int64_t length, bool writable) {
  if (writable) return SetLock(handle, F_WRLCK, offset, length);

  TLockResult result = SetLock(handle, F_RDLCK, offset, length);
  if (result != TLockResult::Locked) return result;
  bool held = false;
  result = OthersHoldRange(handle, offset, length, held);
  if (result == TLockResult::Locked && !held) return result;
  SetLock(handle, F_UNLCK, offset, length);
  return held ? ResultOfLockError(EAGAIN) : result;
}

TLockResult LockExclusively(int handle, int64_t offset, int64_t length) {
  const int writable = DiskFileWritable(handle);
  if (writable < 0) return ResultOfLockError(GetLastOSError());
  return LockExclusively(handle, offset, length, writable == 1);
}

// Takes the presence byte for a new open: the handle, or the negated engine code with the handle
// closed.
int TakePresence(int handle, bool exclusive) {
  const TLockResult result = exclusive ? LockExclusively(handle, kPresenceByte, 1)
                                       : SetLock(handle, F_RDLCK, kPresenceByte, 1);
  if (result == TLockResult::Locked) return handle;
  return AbandonOpen(handle, GetLastOSError());
}

bool CannotWrite(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EISDIR;
}

// Opens name and holds its presence byte exclusively, for a delete or rename; the handle or the
// negated engine code. Read-only files and directories are held through a read-only descriptor.
int HoldAlone(const std::string& name) {
  int handle = OpenRetrying(name, O_RDWR);
  if (handle < 0 && CannotWrite(errno)) handle = OpenRetrying(name, O_RDONLY);
  if (handle < 0) return FailedOpen();
  return TakePresence(handle, true);
}

// Repeats a read or write step until count bytes have moved or the file ends; the bytes moved,
// or -1.
template <typename Step>
int32_t Transfer(int32_t count, Step step) {
  if (count < 0) {
    SetLastOSError(EINVAL);
    return -1;
  }
  int32_t done = 0;
  while (done < count) {
    const ssize_t moved = step(done, count - done);
    if (moved == 0) break;
    if (moved < 0) {
      if (errno == EINTR) continue;
      SetLastOSError(errno);
      return -1;
    }
    done += static_cast<int32_t>(moved);
  }
  return done;
}

// Whether name still leads to the file open as handle: a delete or rename elsewhere may come
// between opening a name and taking its presence byte.
bool StillNamed(const struct stat& opened, const std::string& name) {
  struct stat named {};
  return stat(TSystemName(name).c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool ValidRange(int64_t offset, int64_t length) {
  return offset >= 0 && length >= 1 && offset <= kPresenceByte - length;
}

}  // namespace

namespace {

// The descriptor for OpenDiskFile before its presence byte; Info is what fstat gave.
int OpenDescriptor(const std::string& name, bool readOnly, bool exclusive, struct stat& info) {
  int handle = -1;
  if (readOnly && exclusive) {
    handle = OpenRetrying(name, O_RDWR);
    if (handle < 0 && !CannotWrite(errno)) return FailedOpen();
  }
  if (handle < 0) handle = OpenRetrying(name, readOnly ? O_RDONLY : O_RDWR);
  if (handle < 0) return FailedOpen();
  if (fstat(handle, &info) != 0) return AbandonOpen(handle, errno);
  if (S_ISDIR(info.st_mode)) return AbandonOpen(handle, EISDIR);
  return handle;
}

bool MarkedReadOnly(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Takes the presence byte of a descriptor OpenDescriptor made from name.
int HoldPresence(int handle, const std::string& name, bool exclusive, const struct stat& info) {
  if (const int held = TakePresence(handle, exclusive); held < 0) return held;
  // The descriptor's device and inode are those fstat gave: an open file keeps them.
  if (!StillNamed(info, name)) return AbandonOpen(handle, ENOENT);
  return handle;
}

}  // namespace

int OpenDiskFile(const std::string& name, bool readOnly, bool exclusive) {
  struct stat info {};
  const int handle = OpenDescriptor(name, readOnly, exclusive, info);
  if (handle < 0) return handle;
  return HoldPresence(handle, name, exclusive, info);
}

int OpenDiskFile(const std::string& name, bool readOnly, bool exclusive, TOpenedDiskFile& opened) {
  struct stat info {};
  int handle = OpenDescriptor(name, readOnly, exclusive, info);
  if (handle < 0) return handle;
  opened.MarkedReadOnly = MarkedReadOnly(info);
  if (opened.MarkedReadOnly && !readOnly && !exclusive) {
    // Opened for writing where the attribute allowed it (a privileged user): the file is opened
    // again for reading only, nothing yet locked.
    close(handle);
    handle = OpenDescriptor(name, true, false, info);
    if (handle < 0) return handle;
  }
  opened.Size = info.st_size;
  return HoldPresence(handle, name, exclusive, info);
}

int CreateDiskFile(const std::string& name) {
  // Not O_TRUNC: the file is cut only once no other open of it can see that happen. A file
  // deleted or renamed between the open and the presence lock is left alone and the name
  // opened again.
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    const int handle = OpenRetrying(name, O_RDWR | O_CREAT, 0666);
    if (handle < 0) return FailedOpen();
    if (const int held = TakePresence(handle, true); held < 0) return held;
    struct stat opened {};
    if (fstat(handle, &opened) != 0) return AbandonOpen(handle, errno);
    if (!StillNamed(opened, name)) {
      if (attempt < kAttempts) {
        close(handle);
        continue;
      }
      return AbandonOpen(handle, ENOENT);
    }
    // A file made just now is empty already and is not cut: a cut to nothing reads to the file
    // system as a file being replaced, which it then writes out to the disk at its first close.
    // A result table made, read and deleted within a moment would wait for those writes and for
    // the freeing of their blocks when deleted, however busy the disk is with others' work.
    // Anything but a plain file (a pipe, a device) tells no size and is still put to the cut,
    // which refuses it: the engine's writes must not go to a device a name leads to.
    const bool cut = opened.st_size != 0 || !S_ISREG(opened.st_mode);
    if (cut && ftruncate(handle, 0) != 0) return AbandonOpen(handle, errno);
    return handle;
  }
}

bool CreateNewDiskFile(const std::string& name) {
  const int handle = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (handle < 0) return Failed();
  close(handle);
  return true;
}

bool CloseDiskFile(int handle) {
  return close(handle) == 0 || Failed();
}

int32_t ReadDiskFileHead(const std::string& name, void* buffer, int32_t count) {
  const int handle = OpenRetrying(name, O_RDONLY);
  if (handle < 0) {
    Failed();
    return -1;
  }
  const int32_t got = ReadDiskFileAt(handle, 0, buffer, count);
  close(handle);
  return got;
}

namespace {

std::atomic<TDiskStepObserver> gDiskStepObserver{nullptr};

// The observer's say on a step about to be made: true when it took the step as done.
bool Observed(TDiskStep step, const std::string& name, const std::string& target = {}) {
  const TDiskStepObserver observer = gDiskStepObserver.load(std::memory_order_relaxed);
  return observer != nullptr && observer(step, name, target);
}

}  // namespace

void ObserveDiskSteps(TDiskStepObserver observer) {
  gDiskStepObserver = observer;
}

bool DeleteDiskFile(const std::string& name) {
  Observed(TDiskStep::Delete, name);
  const int handle = HoldAlone(name);
  if (handle < 0) return false;
  if (unlink(TSystemName(name).c_str()) != 0) {
    Abandon(handle, errno);
    return false;
  }
  close(handle);
  return true;
}

bool DeleteHeldDiskFile(int handle, const std::string& name) {
  Observed(TDiskStep::Delete, name);
  struct stat held {};
  if (fstat(handle, &held) != 0) return Failed();
  if (!StillNamed(held, name)) {
    SetLastOSError(ENOENT);
    return false;
  }
  return unlink(TSystemName(name).c_str()) == 0 || Failed();
}

bool RenameDiskFile(const std::string& oldName, const std::string& newName) {
  Observed(TDiskStep::Rename, oldName, newName);
  const int handle = HoldAlone(oldName);
  if (handle < 0) return false;
  const std::string from = SystemFileName(oldName), to = SystemFileName(newName);
  int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: the check and the rename are two steps there.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) {
      errno = EEXIST;
    } else if (errno == ENOENT) {
      result = rename(from.c_str(), to.c_str());
    }
  }
  if (result != 0) {
    Abandon(handle, errno);
    return false;
  }
  close(handle);
  return true;
}

bool ReplaceDiskFile(const std::string& name, const std::string& target) {
  Observed(TDiskStep::Replace, name, target);
  const int handle = HoldAlone(name);
  if (handle < 0) return false;
  const std::string from = SystemFileName(name), to = SystemFileName(target);
  // A file at the target is held alone as well, so that no open of it loses its file.
  int held = -1;
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    held = HoldAlone(target);
    if (held < 0) {
      close(handle);
      return false;
    }
  }
  const bool renamed = rename(from.c_str(), to.c_str()) == 0;
  const int error = errno;
  if (held >= 0) close(held);
  if (!renamed) {
    Abandon(handle, error);
    return false;
  }
  close(handle);
  return true;
}

TLockResult LockDiskFile(int handle, int64_t offset, int64_t length) {
  if (!ValidRange(offset, length)) return ResultOfLockError(EINVAL);
  return LockExclusively(handle, offset, length);
}

TLockResult LockDiskFile(int handle, int64_t offset, int64_t length, bool writable) {
  if (!ValidRange(offset, length)) return ResultOfLockError(EINVAL);
  return LockExclusively(handle, offset, length, writable);
}

int DiskFileWritable(int handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) {
    SetLastOSError(errno);
    return -1;
  }
  return (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
}

bool UnlockDiskFile(int handle, int64_t offset, int64_t length) {
  if (!ValidRange(offset, length)) {
    SetLastOSError(EINVAL);
    return false;
  }
  return SetLock(handle, F_UNLCK, offset, length) == TLockResult::Locked;
}

bool FindDiskFileLock(int handle, int64_t offset, int64_t length, int64_t& first, int64_t& count) {
  if (!ValidRange(offset, length)) return false;
  struct flock range = Range(F_WRLCK, offset, length);
  if (fcntl(handle, F_OFD_GETLK, &range) != 0) {
    SetLastOSError(errno);
    return false;
  }
  if (range.l_type == F_UNLCK) return false;
  first = range.l_start;
  // A lock to the end of the file (length 0) reaches every offset above its start.
  count = range.l_len == 0 ? kPresenceByte - range.l_start : range.l_len;
  return true;
}

int64_t SeekDiskFile(int handle, int origin, int64_t distance) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) {
    SetLastOSError(EINVAL);
    return -1;
  }
  const off_t position = lseek(handle, distance, kWhence[origin]);
  if (position < 0) SetLastOSError(errno);
  return position;
}

int32_t ReadDiskFile(int handle, void* buffer, int32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return Transfer(count, [&](int32_t done, int32_t left) {
    return read(handle, bytes + done, static_cast<size_t>(left));
  });
}

int32_t WriteDiskFile(int handle, const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  return Transfer(count, [&](int32_t done, int32_t left) {
    return write(handle, bytes + done, static_cast<size_t>(left));
  });
}

int32_t ReadDiskFileAt(int handle, int64_t offset, void* buffer, int32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return Transfer(count, [&](int32_t done, int32_t left) {
    return pread(handle, bytes + done, static_cast<size_t>(left), offset + done);
  });
}

int32_t WriteDiskFileAt(int handle, int64_t offset, const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  return Transfer(count, [&](int32_t done, int32_t left) {
    return pwrite(handle, bytes + done, static_cast<size_t>(left), offset + done);
  });
}

bool TruncateDiskFileAt(int handle, int64_t size) {
  return ftruncate(handle, size) == 0 || Failed();
}

int64_t DiskFileSize(int handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    SetLastOSError(errno);
    return -1;
  }
  return info.st_size;
}

bool TruncateDiskFile(int handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return Failed();
  return ftruncate(handle, position) == 0 || Failed();
}

bool FlushDiskFile(int handle) {
  return fdatasync(handle) == 0 || Failed();
}

int DiskFileStillNamed(int handle, const std::string& name) {
  struct stat opened {};
  if (fstat(handle, &opened) != 0) {
    SetLastOSError(errno);
    return -1;
  }
  if (opened.st_nlink == 0) return 0;
  struct stat named {};
  if (stat(TSystemName(name).c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    SetLastOSError(errno);
    return -1;
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? 1 : 0;
}

int DiskFileIsReadOnly(const std::string& name) {
  struct stat info {};
  if (stat(TSystemName(name).c_str(), &info) != 0) {
    SetLastOSError(ENOENT);
    return -1;
  }
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

bool DiskFileWriteRefused(const std::string& name) {
  return access(TSystemName(name).c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

bool ShareDiskFileMode(const std::string& name, const std::string& model) {
  struct stat info {};
  if (stat(TSystemName(model).c_str(), &info) != 0) return Failed();
  const mode_t mode = (info.st_mode & 0666) | S_IRUSR | S_IWUSR;
  // A table shared through its group (0660) needs the model's group as well.
  struct stat made {};
  if (stat(TSystemName(name).c_str(), &made) == 0 && made.st_gid != info.st_gid &&
      chown(TSystemName(name).c_str(), static_cast<uid_t>(-1), info.st_gid) != 0) {
    // A user may give a file only a group of his own: the file keeps his, its mode still set.
  }
  return chmod(TSystemName(name).c_str(), mode) == 0 || Failed();
}

int32_t DiskFileAge(const std::string& name) {
  struct stat info {};
  if (stat(TSystemName(name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  std::tm local{};
  if (localtime_r(&info.st_mtime, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const uint32_t date =
      static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const uint32_t time =
      static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

TDiskEntry ExamineDiskName(const std::string& name) {
  struct stat info {};
  if (stat(TSystemName(name).c_str(), &info) != 0) return {};
  return {.Exists = true,
          .Folder = S_ISDIR(info.st_mode),
          .ReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0};
}

bool DiskFileExists(const std::string& name) {
  struct stat info {};
  return stat(TSystemName(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DiskNameExists(const std::string& name) {
  struct stat info {};
  return stat(TSystemName(name).c_str(), &info) == 0;
}

namespace {

std::string FolderOrCurrent(const std::string& folder) {
  return folder.empty() ? std::string(".") : SystemFileName(folder);
}

}  // namespace

bool SameDiskVolume(const std::string& folderA, const std::string& folderB) {
  struct stat a {}, b {};
  if (stat(FolderOrCurrent(folderA).c_str(), &a) != 0) return Failed();
  if (stat(FolderOrCurrent(folderB).c_str(), &b) != 0) return Failed();
  return a.st_dev == b.st_dev;
}

bool FlushDiskFolder(const std::string& folder) {
  if (Observed(TDiskStep::FlushFolder, folder)) return true;
  const int handle = open(FolderOrCurrent(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return Failed();
  const bool flushed = fsync(handle) == 0 || Failed();
  close(handle);
  return flushed;
}

namespace {

// Calls visit(engine name, system name, folder descriptor) for every entry of a folder that has
// an engine name, "." and ".." aside.
template <typename Visit>
void ForEachFolderEntry(const std::string& folder, Visit visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(SystemFileName(folder).c_str()), &closedir);
  if (!directory) {
    SetLastOSError(errno);
    return;
  }
  std::string name;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string_view systemName = entry->d_name;
    if (systemName == "." || systemName == "..") continue;
    if (EngineFileName(systemName, name)) visit(name, entry->d_name, dirfd(directory.get()));
  }
}

}  // namespace

void ListDiskFolder(std::vector<std::string>& list, const std::string& folder) {
  list.clear();
  ForEachFolderEntry(folder,
                     [&](const std::string& name, const char*, int) { list.push_back(name); });
}

void ListDiskFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions) {
  list.clear();
  const size_t slash = mask.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : mask.substr(0, slash + 1);
  const std::string given = slash == std::string::npos ? mask : mask.substr(slash + 1);
  // Matched in the system's form, as the C library reads names in the process's character set.
  const std::string pattern = given == "*.*" ? std::string(1, '*') : SystemFileName(given);

  ForEachFolderEntry(
      folder, [&](const std::string& name, const char* systemName, int folderHandle) {
        if (name[0] == '.' || fnmatch(pattern.c_str(), systemName, FNM_CASEFOLD) != 0) return;
        struct stat info {};
        if (fstatat(folderHandle, systemName, &info, 0) != 0 || !S_ISREG(info.st_mode)) return;
        const size_t dot = name.rfind('.');
        list.push_back(withExtensions || dot == std::string::npos ? name : name.substr(0, dot));
      });
  std::sort(list.begin(), list.end());
}

}  // namespace qdb
