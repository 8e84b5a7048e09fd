// TFlushWorkers: the threads that flush the table files of a commit to the disk side by side.
//
// A forced commit flushes every file it wrote; the disk serves them best all at once, one call a
// thread. The commit hands them to the kernel together first (disk_flush_batch.h); these threads
// flush what the kernel did not take (no asynchronous interface, or another commit using it). Starting a thread for each file of every commit was a noticeable share of a small
// commit's processor time, so the threads are started once and wait for the next commit.
// One commit uses them at a time: a commit that finds them busy (another database of the process
// committing), or a process forked from the one that started them, starts threads of its own for
// that commit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qdb {

class TFlushWorkers {
 public:
  // The process's workers; never destroyed, so that a flush at the end of the program finds them.
  static TFlushWorkers& Shared();

  // Calls Work(0) .. Work(Count - 1), each once, side by side, the calling thread doing its part;
  // returns when every call has returned. Work must not raise.
  void Run(size_t Count, const std::function<void(size_t)>& Work);

  // The threads started so far (for tests).
  size_t Started() const;

  TFlushWorkers(const TFlushWorkers&) = delete;
  TFlushWorkers& operator=(const TFlushWorkers&) = delete;

 private:
  TFlushWorkers();
  ~TFlushWorkers() = default;

  void Serve();
  // Takes the next call of the batch under way and makes it; false when none is left.
  bool TakeOne(std::unique_lock<std::mutex>& lock);
  static void RunOnThreads(size_t Count, const std::function<void(size_t)>& Work);

  const int FProcess;
  // One batch at a time.
  std::mutex FRunning;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FDone;
  size_t FStarted = 0;
  const std::function<void(size_t)>* FWork = nullptr;
  size_t FCount = 0;
  size_t FNext = 0;
  size_t FUnfinished = 0;
  uint64_t FBatch = 0;
};

}  // namespace qdb
