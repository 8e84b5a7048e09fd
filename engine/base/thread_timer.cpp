/*
 * Runs a handler periodically on a worker thread. Each setter stops the present worker, changes
 * the field and starts a new worker if the settings allow it. The worker waits on its event for
 * one interval; a time-out leads to DoTimer, a signal ends the loop.
 */
#include "engine/base/thread_timer.h"

namespace qdb {

TTimerThread::TTimerThread(TThreadTimer* timer, uint32_t interval)
    : timer_(timer), interval_(interval) {}

TTimerThread::~TTimerThread() {
  if (thread_.joinable()) Stop();
}

void TTimerThread::Start(std::shared_ptr<TTimerThread> self) {
  // The worker waits for thread_ to be set: its handler may stop it, which reads thread_.
  std::lock_guard<std::mutex> starting(self->starting_);
  self->thread_ = std::thread([self] { self->Execute(); });
}

void TTimerThread::Stop() {
  terminated_ = true;
  event_.Signal();
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so a handler that stops its own timer detaches. The shared
  // pointer captured by the thread's lambda keeps this object alive until Execute returns.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void TTimerThread::Execute() {
  { std::lock_guard<std::mutex> started(starting_); }
  while (!terminated_ && event_.Wait(interval_) == TWaitResult::TimedOut) {
    if (!terminated_) timer_->DoTimer();
  }
}

TThreadTimer::~TThreadTimer() {
  enabled_ = false;
  StopTimer();
}

void TThreadTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  StopTimer();
  enabled_ = value;
  StartTimer();
}

void TThreadTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  StopTimer();
  interval_ = value;
  StartTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent value) {
  // The worker must end before onTimer_ is overwritten, because DoTimer copies it on that thread.
  StopTimer();
  onTimer_ = std::move(value);
  StartTimer();
}

void TThreadTimer::DoTimer() {
  // A copy: the handler may replace itself while it runs.
  if (TTimerEvent handler = onTimer_) handler(*this);
}

void TThreadTimer::StopTimer() {
  if (std::shared_ptr<TTimerThread> worker = std::move(thread_)) worker->Stop();
}

void TThreadTimer::StartTimer() {
  if (interval_ == 0 || !enabled_ || !onTimer_) return;
  auto worker = std::make_shared<TTimerThread>(this, interval_);
  thread_ = worker;
  TTimerThread::Start(std::move(worker));
}

}  // namespace qdb
