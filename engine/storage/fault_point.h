// A stop inside the file layer for the crash tests: armed, it ends the process at the N-th write
// to a disk file after arming, either once that write is done or after only the first half of its
// bytes (a torn write), as a kill or a power cut in the middle of a flush would.
//
// Nothing arms it in the program; the crash tests' helper process arms it from its command line,
// so a test can stop a commit at every one of its writes in turn. Disarmed, a write pays one
// relaxed load.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qdb {

// The process's exit code when the fault point stops it.
inline constexpr int kFaultPointExitCode = 86;

// Counts writes from now on; the WriteNumber-th (1-based) ends the process. Torn: only the first
// half of that write's bytes reach the file.
void ArmFaultPoint(int32_t WriteNumber, bool Torn);
// Counts every step from now on (a write, a flush of a file or a folder, a rename, a deletion,
// the last three seen through the file layer's observer, disk_file.h); the StepNumber-th ends
// the process, a write once done, any other step before it is done. 0: counted only.
void ArmFaultPointAtEveryStep(int32_t StepNumber);
void DisarmFaultPoint();
// Instead of ending the process, holds it at the WriteNumber-th write after arming, before that
// write is made: Hold runs there (and may wait as long as it likes), then that write and every
// later one go on as usual. So a test can act while a commit of another process is half done.
void HoldAtFaultPoint(int32_t WriteNumber, std::function<void()> Hold);
// The writes counted since the fault point was armed.
int32_t FaultPointWrites();

// WriteDiskFileAt through the fault point: every write of a table file and of the rollback
// journal goes through here.
int32_t WriteDiskFileAtFaultPoint(int handle, int64_t offset, const void* buffer, int32_t count);

// FlushDiskFile through the fault point: every flush to the disk of a table file and of the
// rollback journal goes through here.
bool FlushDiskFileAtFaultPoint(int handle);
// FlushDiskFilesTogether through the fault point, with its results; the files it did not take
// (kFlushNotTaken) are the caller's to flush.
std::vector<int> FlushDiskFilesAtFaultPoint(const std::vector<int>& handles);

// What the file layer did to one file while counting was on.
struct TFileActivity {
  int32_t Writes = 0;
  int32_t Flushes = 0;
  // The file was flushed to the disk after its last write.
  bool FlushedLast = false;
};

// Counting, for the tests of what a commit writes and flushes: on, it starts afresh and notes
// every write and flush to the disk by file name; off, a write or flush pays one relaxed load.
void CountFileActivity(bool On);
std::map<std::string, TFileActivity> FileActivity();

// A power cut, for the tests: while Folder is set, every file flushed to the disk through the
// fault point is copied whole into Folder, under its own name, as it stands once flushed. The
// folder then holds what a power cut would leave of each file flushed so far, every write made
// since its last flush dropped. An empty Folder stops the copying.
void KeepFlushedCopies(const std::string& Folder);

// A power cut over one folder, for the tests of operations that rename and delete files: while
// Image is set, it holds what the disk would keep of Folder if the power went now. Its names are
// those of Folder at its last flush through the fault point (at the call: as it stands), each
// file's bytes as they stood at its last flush through the fault point (or at the call; none
// for a file never flushed). RebuildFolderImage makes Target so; with a Seed other than 0, each
// write made to a file after its last flush is kept or lost at random instead (a generator seeded
// with Seed), as a disk that wrote some of its cache before the power went. An empty Image stops
// it.
void KeepFolderImage(const std::string& Folder, const std::string& Image);
void RebuildFolderImage(const std::string& Image, const std::string& Target, uint32_t Seed = 0);

// While on, every flush of a table file or journal through the fault point fails as a disk
// error would, but for the first Spared of them.
void FailFileFlushes(bool On, int32_t Spared = 0);

}  // namespace qdb
