#include "engine/base/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qdb {
namespace {

using namespace std::chrono_literals;

// Counts handler calls and lets the test wait, with a bound, for a number of them.
class Calls {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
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
  std::atomic<bool> entered{false};
  for (auto stop : {+[](TThreadTimer& t) { t.SetEnabled(false); },
                    +[](TThreadTimer& t) { t.SetInterval(7); }}) {
    std::atomic<bool> ended{false};
    entered = false;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer&) {
      workerEnd.ended = &ended;
      entered = true;
      std::this_thread::sleep_for(20ms);
    });
    timer.SetEnabled(true);
    for (int i = 0; i < 10000 && !entered; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(entered);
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
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.Count(), 0);

  TThreadTimer later;
  later.SetInterval(5);
  later.SetEnabled(true);
  std::this_thread::sleep_for(20ms);
  later.SetOnTimer([&](TThreadTimer&) { calls.Add(); });
  EXPECT_TRUE(calls.WaitFor(1));
}

TEST(ThreadTimer, FreeingWaitsForAHandlerCallUnderWay) {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer&) {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  timer->SetEnabled(true);
  for (int i = 0; i < 1000 && !entered; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(entered);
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
  std::this_thread::sleep_for(20ms);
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
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(freed.Count(), 1);
}

}  // namespace
}  // namespace qdb
