// Several files flushed to the disk at once, handed to the kernel in one call.
//
// A commit flushes every file it wrote. Asked one after the other, or from threads of the
// process, each flush waits for its own turn on the processor and at the disk; handed over
// together, the kernel runs them side by side and the caller waits once, for the last. Each is
// the same flush as FlushDiskFile's (the file's data and size), so what reaches the disk, and
// when the call returns, is unchanged.
#pragma once

#include <cstdint>
#include <vector>

namespace qdb {

// What became of one file of the batch.
inline constexpr int kFlushNotTaken = -1;

// Flushes the files of Handles (file descriptors) side by side and returns, per handle, 0 when it
// was flushed, the system's error number when its flush failed, or kFlushNotTaken when the kernel
// did not take it (a negative handle, no asynchronous interface, or another batch of the process
// under way): the caller flushes those itself.
std::vector<int> FlushDiskFilesTogether(const std::vector<int>& Handles);

// The flushes this process has handed to the kernel through FlushDiskFilesTogether, for the benchmarks' count
// of flushes to the disk (which cannot see these calls of the kernel's).
int64_t DiskFilesFlushedTogether();

}  // namespace qdb
