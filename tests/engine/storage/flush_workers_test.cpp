// The threads that flush a commit's files: every call of a batch made once, whatever the batch's
// size, however many batches run from how many threads at once, with the same threads reused;
// and a forked process, which has none of its parent's threads, still gets its batch done.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/flush_workers.h"

namespace qdb {
namespace {

// Runs a batch of Count calls and answers whether each was made exactly once.
bool EachOnce(size_t count) {
  std::vector<std::atomic<int>> calls(count);
  TFlushWorkers::Shared().Run(count, [&](size_t i) {
    // Long enough for the threads to overlap.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    calls[i].fetch_add(1);
  });
  for (const std::atomic<int>& call : calls)
    if (call.load() != 1) return false;
  return true;
}

TEST(FlushWorkersTest, EveryCallOfEveryBatchIsMadeOnceWithTheSameThreads) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{8}, size_t{20}})
    EXPECT_TRUE(EachOnce(count)) << count;
  const size_t started = TFlushWorkers::Shared().Started();
  EXPECT_GT(started, 0u);
  for (int round = 0; round < 50; ++round) ASSERT_TRUE(EachOnce(6)) << round;
  EXPECT_EQ(TFlushWorkers::Shared().Started(), started);

  // Commits of several databases at once: one has the workers, the others threads of their own.
  std::atomic<int> wrong{0};
  std::vector<std::thread> committers;
  for (int c = 0; c < 4; ++c)
    committers.emplace_back([&] {
      for (int round = 0; round < 30; ++round)
        if (!EachOnce(static_cast<size_t>(2 + round % 7))) wrong.fetch_add(1);
    });
  for (std::thread& committer : committers) committer.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Runs batches until every worker thread has made a call of one, so that none of them is still
// starting up (holding the runtime's locks a forked child would inherit held) when the caller forks.
void UntilEveryWorkerServed() {
  std::mutex lock;
  std::set<std::thread::id> served;
  for (int round = 0; round < 500; ++round) {
    TFlushWorkers::Shared().Run(4, [&](size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const std::lock_guard<std::mutex> hold(lock);
      served.insert(std::this_thread::get_id());
    });
    const std::lock_guard<std::mutex> hold(lock);
    if (served.size() > TFlushWorkers::Shared().Started()) return;
  }
}

TEST(FlushWorkersTest, AForkedProcessGetsItsBatchDone) {
  ASSERT_TRUE(EachOnce(4));  // the workers are started in this process
  UntilEveryWorkerServed();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A batch waiting for its parent's threads would never end.
    alarm(20);
    _exit(EachOnce(4) && EachOnce(9) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qdb
