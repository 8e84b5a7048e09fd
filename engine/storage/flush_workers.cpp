#include "engine/storage/flush_workers.h"

#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

namespace qdb {

namespace {

// More files than this in one commit wait for a free thread.
constexpr size_t kMaxWorkers = 7;

}  // namespace

TFlushWorkers& TFlushWorkers::Shared() {
  static TFlushWorkers* const workers = new TFlushWorkers();
  return *workers;
}

TFlushWorkers::TFlushWorkers() : FProcess(static_cast<int>(getpid())) {}

size_t TFlushWorkers::Started() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStarted;
}

void TFlushWorkers::RunOnThreads(size_t Count, const std::function<void(size_t)>& Work) {
  std::vector<std::thread> helpers;
  size_t next = 1;
  try {
    for (; next < Count; ++next) helpers.emplace_back(Work, next);
  } catch (const std::system_error&) {
    // No more threads: the rest are made here.
  }
  for (size_t i = next; i < Count; ++i) Work(i);
  Work(0);
  for (std::thread& helper : helpers) helper.join();
}

bool TFlushWorkers::TakeOne(std::unique_lock<std::mutex>& lock) {
  if (FWork == nullptr || FNext >= FCount) return false;
  const size_t index = FNext++;
  const std::function<void(size_t)>* work = FWork;
  lock.unlock();
  (*work)(index);
  lock.lock();
  if (--FUnfinished == 0) FDone.notify_all();
  return true;
}

void TFlushWorkers::Serve() {
  std::unique_lock<std::mutex> lock(FLock);
  uint64_t seen = FBatch;
  for (;;) {
    FWake.wait(lock, [&] { return FBatch != seen; });
    seen = FBatch;
    while (TakeOne(lock)) {
    }
  }
}

void TFlushWorkers::Run(size_t Count, const std::function<void(size_t)>& Work) {
  if (Count == 0) return;
  if (Count == 1) {
    Work(0);
    return;
  }
  // A forked process has none of the threads its parent started.
  if (static_cast<int>(getpid()) != FProcess) {
    RunOnThreads(Count, Work);
    return;
  }
  std::unique_lock<std::mutex> running(FRunning, std::try_to_lock);
  if (!running.owns_lock()) {
    RunOnThreads(Count, Work);
    return;
  }
  std::unique_lock<std::mutex> lock(FLock);
  try {
    for (; FStarted < Count - 1 && FStarted < kMaxWorkers; ++FStarted) {
      // They wait for work until the process ends.
      std::thread([this] { Serve(); }).detach();
    }
  } catch (const std::system_error&) {
    // Fewer threads: those there are, and this one, share the calls.
  }
  FWork = &Work;
  FCount = Count;
  FNext = 0;
  FUnfinished = Count;
  ++FBatch;
  // Woken outside the lock, so that they do not wake only to wait for it.
  lock.unlock();
  FWake.notify_all();
  lock.lock();
  while (TakeOne(lock)) {
  }
  FDone.wait(lock, [&] { return FUnfinished == 0; });
  FWork = nullptr;
}

}  // namespace qdb
