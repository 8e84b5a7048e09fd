#include "engine/base/disk_flush_batch.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace qdb {

namespace {

// Files handed over in one call; a longer batch goes in parts.
constexpr size_t kBatchSize = 64;

std::atomic<int64_t> gFlushed{0};

// The process's context for asynchronous flushes, made at the first batch. A process forked from
// the one that made it does not inherit it and makes its own.
struct TFlushContext {
  std::mutex Lock;
  aio_context_t Context = 0;
  pid_t Process = 0;
  bool Unavailable = false;
};

TFlushContext& SharedContext() {
  // Never destroyed: a flush at the end of the program still finds it.
  static TFlushContext* const context = new TFlushContext();
  return *context;
}

bool Ready(TFlushContext& shared) {
  const pid_t process = getpid();
  if (shared.Process != process) {
    shared.Context = 0;
    shared.Unavailable = false;
    shared.Process = process;
  }
  if (shared.Context != 0) return true;
  if (shared.Unavailable) return false;
  aio_context_t context = 0;
  if (syscall(SYS_io_setup, static_cast<unsigned>(kBatchSize), &context) != 0) {
    shared.Unavailable = true;
    return false;
  }
  shared.Context = context;
  return true;
}

// Hands the flushes of Handles[First .. First + Count - 1] to the kernel and waits for each it
// took; false when the wait failed, which leaves answers of this part to come later: the context
// is then no longer used, so that no later batch takes them for its own.
bool FlushPart(aio_context_t context, const std::vector<int>& handles, size_t first, size_t count,
               std::vector<int>& results) {
  iocb requests[kBatchSize];
  iocb* pointers[kBatchSize];
  size_t taken = 0;
  std::memset(requests, 0, sizeof requests);
  for (size_t i = first; i < first + count; ++i) {
    if (handles[i] < 0) continue;
    iocb& request = requests[taken];
    request.aio_lio_opcode = IOCB_CMD_FDSYNC;
    request.aio_fildes = static_cast<uint32_t>(handles[i]);
    request.aio_data = i;
    pointers[taken++] = &request;
  }
  long submitted = 0;
  while (submitted < static_cast<long>(taken)) {
    const long got = syscall(SYS_io_submit, context, static_cast<long>(taken) - submitted,
                             pointers + submitted);
    if (got > 0) {
      submitted += got;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Refused (or none taken): what was not submitted stays the caller's to flush.
    break;
  }
  io_event events[kBatchSize];
  long done = 0;
  while (done < submitted) {
    // Woken once, when the last is done, rather than at each.
    const long got =
        syscall(SYS_io_getevents, context, submitted - done, submitted - done, events, nullptr);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The wait itself failed: the flushes not heard of count as failed.
      const int error = errno;
      for (size_t i = first; i < first + count; ++i)
        if (handles[i] >= 0 && results[i] == kFlushNotTaken) results[i] = error;
      return false;
    }
    gFlushed.fetch_add(got, std::memory_order_relaxed);
    for (long k = 0; k < got; ++k) {
      const long long result = events[k].res;
      results[static_cast<size_t>(events[k].data)] = result >= 0 ? 0 : static_cast<int>(-result);
    }
    done += got;
  }
  return true;
}

}  // namespace

std::vector<int> FlushDiskFilesTogether(const std::vector<int>& Handles) {
  std::vector<int> results(Handles.size(), kFlushNotTaken);
  TFlushContext& shared = SharedContext();
  std::unique_lock<std::mutex> lock(shared.Lock, std::try_to_lock);
  if (!lock.owns_lock() || !Ready(shared)) return results;
  for (size_t first = 0; first < Handles.size(); first += kBatchSize) {
    if (!FlushPart(shared.Context, Handles, first, std::min(kBatchSize, Handles.size() - first),
                   results)) {
      shared.Context = 0;
      shared.Unavailable = true;
      break;
    }
  }
  return results;
}

int64_t DiskFilesFlushedTogether() {
  return gFlushed.load(std::memory_order_relaxed);
}

}  // namespace qdb
