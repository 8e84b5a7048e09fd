// TThreadTimer: a timer that calls its handler every Interval ms on a worker thread of its own
// (TTimerThread), so periodic work needs no window message loop: the database server's sweep of
// dead sessions and its scheduled events, and the keep-alive ping of a remote session.
//
// Every change of Enabled, Interval or OnTimer replaces the worker: the old one is stopped and,
// when the interval is not 0, the timer is enabled and has a handler, a new one starts, so the
// first call after a change comes one full new interval later. Setting Enabled or Interval to the
// value it has does nothing.
//
// Stopping waits for the worker thread to end, so a handler call under way completes before a
// change or the destructor returns and no worker ever touches a changed or freed timer. The
// controlling thread must therefore not hold, while it changes or frees a timer, a lock that the
// handler takes. A handler may change or free its own timer: the worker then ends on its own after
// the handler returns, without touching the timer again.
//
// OnTimer runs on the worker thread; handlers guard what they share. The properties are set from
// one controlling thread (or from the handler itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/signal_event.h"

namespace qdb {

class TThreadTimer;

using TTimerEvent = std::function<void(TThreadTimer& sender)>;

// The worker of one TThreadTimer: waits on its event for one interval at a time and calls the
// timer's DoTimer at every time-out, until it is stopped.
class TTimerThread {
 public:
  TTimerThread(TThreadTimer* timer, uint32_t interval);
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Starts the worker; it holds self until its loop has ended.
  static void Start(std::shared_ptr<TTimerThread> self);
  // Tells the worker to end and waits for it; on the worker's own thread only tells it.
  void Stop();

  TThreadTimer* Timer() const { return timer_; }
  uint32_t Interval() const { return interval_; }

 private:
  void Execute();

  TSignalEvent event_;
  TThreadTimer* timer_;
  uint32_t interval_;
  std::atomic<bool> terminated_{false};
  std::mutex starting_;  // held by Start until thread_ is set
  std::thread thread_;
};

class TThreadTimer {
 public:
  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  const TTimerEvent& OnTimer() const { return onTimer_; }
  // Always restarts or stops the worker, even with the same handler.
  void SetOnTimer(TTimerEvent value);

  // Calls OnTimer with this timer as sender, when assigned.
  void DoTimer();

 private:
  void StopTimer();
  void StartTimer();

  uint32_t interval_ = 1000;
  std::shared_ptr<TTimerThread> thread_;
  TTimerEvent onTimer_;
  bool enabled_ = false;
};

}  // namespace qdb
