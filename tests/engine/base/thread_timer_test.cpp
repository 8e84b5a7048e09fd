#include "engine/base/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using namespace std::chrono_literals;

// Counts handler calls and lets the test wait for a number of them; only a hang reaches the
// bound.
class Calls {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, test_support::kLongWait, [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Marks, when the worker thread that touched it ends, that it has ended: thread-local objects
// are destroyed as their thread finishes, before a join of it returns.
struct WorkerEnd {
  std::atomic<bool>* ended = nullptr;
  ~WorkerEnd() {
    if (ended != nullptr) *ended = true;
  }
};
thread_local WorkerEnd workerEnd;

// Lets `count` intervals of 1 ms pass as a timer of their own counts them: what a timer must not
// do has had as long to happen as that timer needed for its calls, however loaded the machine.
void LetIntervalsPass(int count) {
  Calls ticks;
  TThreadTimer witness;
  witness.SetInterval(1);
  witness.SetOnTimer([&](TThreadTimer&) { ticks.Add(); });
  witness.SetEnabled(true);
  ASSERT_TRUE(ticks.WaitFor(count));
}

TEST(ThreadTimer, FiresOnItsOwnThreadAndStopsCleanly) {
  Calls calls;
  std::atomic<bool> onOtherThread{true};
  const auto creator = std::this_thread::get_id();
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    if (std::this_thread::get_id() == creator || &sender != &timer) onOtherThread = false;
    calls.Add();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(3));
  timer.SetEnabled(false);
  const int stopped = calls.Count();
  EXPECT_TRUE(onOtherThread);

  // Each stop has joined its worker: the thread has ended, not merely been told to, when the
  // change returns. The handler is still busy when the stop comes, so a stop that let the thread
  // go would return before its end.
  for (auto stop : {+[](TThreadTimer& t) { t.SetEnabled(false); },
                    +[](TThreadTimer& t) { t.SetInterval(7); }}) {
    std::atomic<bool> ended{false};
    std::atomic<bool> stopping{false};
    Calls entered;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer&) {
      workerEnd.ended = &ended;
      entered.Add();
      // Busy until the stop has been asked for, and a moment past it, so that a stop that did
      // not wait for the worker would return first; a stop that waits returns only after it.
      while (!stopping) std::this_thread::yield();
      std::this_thread::sleep_for(20ms);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(entered.WaitFor(1));
    stopping = true;
    stop(timer);
    EXPECT_TRUE(ended);
    timer.SetEnabled(false);
  }
  EXPECT_EQ(calls.Count(), stopped);
}

TEST(ThreadTimer, StartsOnlyWithAnIntervalAHandlerAndEnabled) {
  Calls calls;
  TThreadTimer timer;
  timer.SetInterval(0);
  timer.SetEnabled(true);
  timer.SetOnTimer([&](TThreadTimer&) { calls.Add(); });
  LetIntervalsPass(30);
  EXPECT_EQ(calls.Count(), 0);

  TThreadTimer later;
  later.SetInterval(5);
  later.SetEnabled(true);
  later.SetOnTimer([&](TThreadTimer&) { calls.Add(); });
  EXPECT_TRUE(calls.WaitFor(1));
}

TEST(ThreadTimer, FreeingWaitsForAHandlerCallUnderWay) {
  Calls entered;
  std::atomic<bool> freeing{false};
  std::atomic<bool> finished{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer&) {
    entered.Add();
    // Still under way when the destructor comes, and a moment past it (see above).
    while (!freeing) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(entered.WaitFor(1));
  freeing = true;
  timer.reset();
  EXPECT_TRUE(finished);
}

TEST(ThreadTimer, AHandlerMayStopOrFreeItsOwnTimer) {
  Calls calls;
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer& sender) {
    sender.SetEnabled(false);
    calls.Add();
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(calls.WaitFor(1));
  LetIntervalsPass(20);
  EXPECT_EQ(calls.Count(), 1);
  EXPECT_FALSE(timer.Enabled());

  Calls freed;
  auto* owned = new TThreadTimer;
  owned->SetInterval(1);
  owned->SetOnTimer([&](TThreadTimer& sender) {
    delete &sender;
    freed.Add();
  });
  owned->SetEnabled(true);
  ASSERT_TRUE(freed.WaitFor(1));
  LetIntervalsPass(20);
  EXPECT_EQ(freed.Count(), 1);
}

}  // namespace
}  // namespace qdb
