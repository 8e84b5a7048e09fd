// The engine's calls on files on disk: open, create, close, delete, rename, byte-range locks,
// seek, read, write, truncate, flush, attributes and listing.
//
// A handle is a file descriptor (0 or more), opened with O_CLOEXEC so no child process inherits
// it. Nothing here blocks on another process and nothing raises: failures are reported by the
// result (a negated engine code, false or -1) and the system's error is kept as the calling
// thread's last OS error (os_error.h), which the caller turns into an engine code with OSError.
//
// Share modes. Every open holds a lock on one presence byte, kPresenceByte, at the top of the
// offset range and above every lock position of the engine's lock layouts: a shared open holds it
// shared, an exclusive open, a create, a delete and a rename hold it exclusively. So an exclusive
// open (or a create, delete or rename) fails with 11013 while any other open of the file exists,
// and a shared open fails while an exclusive one exists. The locks are open-file-description
// locks (F_OFD_SETLK): each open is its own description, so two opens in one process exclude each
// other exactly as two processes do, and a lock goes away with its handle or its process.
//
// Byte-range locks. LockDiskFile takes an exclusive lock at once or not at all. Locks of one
// handle merge and split like any fcntl lock, so its user must keep its own ranges apart (the base
// file's in-process range list does) and must not unlock what it did not lock: unlocking a range
// not held succeeds.
//
// A descriptor opened read-only cannot hold an exclusive fcntl lock. On one, an exclusive lock is
// a shared lock given back at once when another open holds any lock on the same bytes; between
// such locks and the exclusive locks of writable handles, exclusion is complete (two racing
// read-only lockers may both give up). An exclusive open asked for read-only access opens the file
// for writing when the system allows it, only to hold its presence byte exclusively; when it
// cannot, shared opens that come after it are not kept out (it still fails while others exist).
//
// Windows' temporary and hidden attributes have no counterpart: a hidden file here is one whose
// name starts with ".", which its caller chooses.
//
// Names. The engine's file and folder names are Windows-1252 text, as the names stored in its
// files are; the file system's are UTF-8. Every call here takes and gives engine names and
// converts at the system call, through SystemFileName and EngineFileName alone, so "Empréstimos"
// is a UTF-8 file name on disk and is found again under its 8-bit name. A name on disk that the
// code page cannot hold is left out of listings: no engine name could open it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

// The file system's (UTF-8) form of an engine name.
std::string SystemFileName(std::string_view name);
// The engine's (Windows-1252) form of a name from the file system; false when the name is not
// UTF-8 or holds a character the code page cannot hold.
bool EngineFileName(std::string_view systemName, std::string& name);

// The byte whose lock says that a file is open, and how.
inline constexpr int64_t kPresenceByte = std::numeric_limits<int64_t>::max();

// Opens an existing regular file, read-only or read-write, exclusive or shared. The handle, or the
// negated engine code of the failure (-11010 missing, -11013 in use or access denied).
int OpenDiskFile(const std::string& name, bool readOnly, bool exclusive);

// What an open learned from the descriptor it made.
struct TOpenedDiskFile {
  // No write permission is set on the file: it is opened as for a read-only use.
  bool MarkedReadOnly = false;
  int64_t Size = 0;
};
// OpenDiskFile that reads the read-only attribute from the open descriptor instead of a look at
// the name before: a file so marked is opened read-only (exclusive: as a read-only exclusive
// open is) before its presence byte is taken.
int OpenDiskFile(const std::string& name, bool readOnly, bool exclusive, TOpenedDiskFile& opened);

// Creates a file read-write and exclusive, truncating one that exists; fails with -11013, leaving
// the file untouched, while another open of it exists. The handle or the negated engine code.
int CreateDiskFile(const std::string& name);

// Creates an empty file only when no file of that name exists (one creator wins however many
// processes race), and closes it; false when the file exists or cannot be made.
bool CreateNewDiskFile(const std::string& name);

bool CloseDiskFile(int handle);

// Reads up to Count bytes from the start of a file without taking its presence byte, so that the
// look never stands in the way of the file's owner or of its deletion; the count read, -1 when the
// file cannot be opened.
int32_t ReadDiskFileHead(const std::string& name, void* buffer, int32_t count);

// Deletes a file; fails while another open of it exists.
bool DeleteDiskFile(const std::string& name);
// Deletes the file the caller holds open alone (Handle, its presence byte held exclusively) while
// still holding it, so that nobody can take the file between the last look at it and its
// deletion: an open of the name that comes after finds no file, one made before finds the name
// gone once it gets the presence byte. Fails when Name no longer leads to the held file.
bool DeleteHeldDiskFile(int handle, const std::string& name);

// Renames a file; fails when newName exists or while another open of the file exists.
bool RenameDiskFile(const std::string& oldName, const std::string& newName);
// Renames a file over target in one step, replacing the file there (a link there is replaced,
// never followed); fails while another open of either file exists.
bool ReplaceDiskFile(const std::string& name, const std::string& target);

enum class TLockResult {
  Locked,  // the range is now held by this handle
  Busy,    // another open holds some byte of it: a failed attempt, worth retrying later
  Error,   // the lock cannot be had at all (ENOLCK, EBADF, EINVAL, EOVERFLOW): do not retry
};

// Locks offset .. offset + length - 1 exclusively without waiting. A negative offset, a length
// below 1 or a range reaching kPresenceByte gives Error with EINVAL.
TLockResult LockDiskFile(int handle, int64_t offset, int64_t length);
// The same for a caller that already knows whether the handle was opened for writing
// (DiskFileWritable), which spares a system call per lock.
TLockResult LockDiskFile(int handle, int64_t offset, int64_t length, bool writable);
// 1 when the handle was opened for writing, 0 when for reading only, -1 when it cannot be told.
int DiskFileWritable(int handle);
bool UnlockDiskFile(int handle, int64_t offset, int64_t length);
// A lock another open holds on some byte of offset .. offset + length - 1 (any one of them, not
// necessarily the lowest): its first byte and length. False when there is none or the system
// cannot tell.
bool FindDiskFileLock(int handle, int64_t offset, int64_t length, int64_t& first, int64_t& count);

// Moves the file position from the start (origin 0), the current position (1) or the end (2);
// the new position, or -1.
int64_t SeekDiskFile(int handle, int origin, int64_t distance);

// Bytes read (fewer only at the end of the file), or -1.
int32_t ReadDiskFile(int handle, void* buffer, int32_t count);
// Bytes written, or -1.
int32_t WriteDiskFile(int handle, const void* buffer, int32_t count);
// The same at an offset, leaving the file position where it is.
int32_t ReadDiskFileAt(int handle, int64_t offset, void* buffer, int32_t count);
int32_t WriteDiskFileAt(int handle, int64_t offset, const void* buffer, int32_t count);

// Sets the end of the file at the current position.
bool TruncateDiskFile(int handle);
// Sets the end of the file at size.
bool TruncateDiskFileAt(int handle, int64_t size);
// The size of the open file, or -1.
int64_t DiskFileSize(int handle);
// Flushes the file's data and size to the disk.
bool FlushDiskFile(int handle);

// Whether the open file is still the one the name leads to: 1 when it is (same device and inode,
// still linked), 0 when it was deleted, or replaced by another file of that name (a copy put in
// its place, a rename over it), -1 with the last OS error when it cannot be told.
int DiskFileStillNamed(int handle, const std::string& name);

// 1 when nobody may write the file by its permission bits (the read-only attribute), 0 when
// somebody may, -1 with the last OS error ENOENT when its attributes cannot be read.
int DiskFileIsReadOnly(const std::string& name);

// Whether the calling process may not write the existing file by its permission bits (as another
// system user's file of mode 0644 is refused).
bool DiskFileWriteRefused(const std::string& name);

// Gives a file the read and write permission bits of Model, its owner's always, whatever the
// umask of the process that made it: a file the engine makes beside a database's tables (Model)
// may then be written by whoever may write them, from any workstation. It takes Model's group too
// where the user may give it (one of his groups), for tables shared through their group. False
// when Model cannot be examined or the bits cannot be set.
bool ShareDiskFileMode(const std::string& name, const std::string& model);

// The DOS date-time of the last write in local time (date in the high 16 bits, time in the low
// 16); -1 for a missing file, a directory, or a time outside 1980..2107.
int32_t DiskFileAge(const std::string& name);

// What one look at a name tells: whether an entry of that name exists, whether it is a folder,
// and whether nobody may write it by its permission bits (the read-only attribute).
struct TDiskEntry {
  bool Exists = false;
  bool Folder = false;
  bool ReadOnly = false;
};
TDiskEntry ExamineDiskName(const std::string& name);

// Whether the name is an existing file other than a directory.
bool DiskFileExists(const std::string& name);
// Whether the name is an existing entry of any kind, a folder included.
bool DiskNameExists(const std::string& name);

// Whether two folders (empty: the current one) lie on one file system, where a rename can move a
// file from one to the other; false when either cannot be examined.
bool SameDiskVolume(const std::string& folderA, const std::string& folderB);
// Flushes a folder's entries (the names renamed, created or deleted in it) to the disk.
bool FlushDiskFolder(const std::string& folder);

// For the crash tests: a function told of every deletion, rename and folder flush just before it
// is made (Target: a rename's new name), which may end the process there; a folder flush it
// answers true for is taken as done without the system's. None by default (one relaxed load).
enum class TDiskStep { Delete, Rename, Replace, FlushFolder };
using TDiskStepObserver = bool (*)(TDiskStep step, const std::string& name,
                                   const std::string& target);
void ObserveDiskSteps(TDiskStepObserver observer);

// Replaces list by the names of every entry of a folder ("." and ".." aside), unsorted.
void ListDiskFolder(std::vector<std::string>& list, const std::string& folder);

// Replaces list by the names of the regular, not hidden files that match mask: a folder (none for
// the current one) and a pattern with "*" and "?", matched whatever the case ("*.*" matches every
// name). Names come sorted, with their extension or without it.
void ListDiskFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions);

}  // namespace qdb
