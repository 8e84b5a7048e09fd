// The server's housekeeping on its timers: the sweep of dead sessions and the scheduled events.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "engine/base/engine_error.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/string_utils.h"
#include "server/data_server.h"
#include "server/dropped_session_order.h"
#include "server/event_due.h"
#include "server/server_session.h"
#include "server/thread_priority.h"

namespace qdb {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Whole seconds since a moment, by the clock.
int64_t SecondsSince(TDateTime moment, TDateTime now) {
  return static_cast<int64_t>((now - moment) * kSecondsPerDay + 1e-6);
}

}  // namespace

// A disconnected session goes when it has been disconnected for more than DeadSessionExpires
// seconds (0: never), or when more than MaxDeadSessions of its kind are kept: then in the order
// of DroppedSessionsBeyond, so that one user's flood of dropped logins pushes no other user's
// session out, and never inside its grace (TransactionGraceSeconds). A server session that stays
// has its transactions rolled back and its locks released once its grace is over.
// Administration sessions are judged by the same rules, counted apart, so dropped administrators
// cannot fill the table. Every removal starts a new scan; so does a disconnected session that
// stays busy. A connected session busy with its client's request is passed over: waiting for
// it would leave every session after it to wait too, a dropped one's transaction held beyond
// its grace for as long as a writer waits for it. The scans end when the server closes.
void TDataServer::RemoveDeadSessions() {
  std::lock_guard<std::mutex> sweeping(sweepLock_);
  const TServerSettings settings = configuration_->GetServer();
  bool again = true;
  bool freed = false;
  while (again && !closing_.load()) {
    again = false;
    // With no server session left, nobody uses an in-memory database; checked and done under
    // the table's write lock, so that no session is made meanwhile. The walk still goes on for
    // the dropped administration sessions.
    sessions_.ExclusiveWhenNone(
        [](const TBaseSession& session) { return session.IncludeInScans(); },
        [this] { DeleteAllMemoryFiles(); });
    std::array<std::vector<TDroppedSession>, 2> dropped;  // server, administration sessions
    int32_t handle = 0;
    TBaseSession* session = nullptr;
    try {
      while (!again && sessions_.NextLocked(handle, session, options_.SweepLock)) {
        if (!session->IncludeInScans()) {
          // The walk does not lock administration sessions, so the pointer may already be
          // gone: the session is found again by handle and locked in one try (a busy one is
          // connected anyway).
          try {
            session = sessions_.Acquire(handle, {.WaitCount = 1, .WaitTime = 0});
          } catch (const EQDBEngineError&) {
            continue;
          }
          if (session == nullptr) continue;
        }
        const bool main = session->IncludeInScans();
        if (session->Connected()) {
          sessions_.Unlock(session);
          continue;
        }
        if (settings.DeadSessionExpires != 0 &&
            SecondsSince(session->LastConnected, Now()) > settings.DeadSessionExpires) {
          RemoveDroppedSession(*session);
          again = true;
          continue;
        }
        const TDroppedSession seen = DroppedOf(*session);
        if (!seen.InGrace) freed = AbandonTransactionsAndLocks(*session) || freed;
        dropped[main ? 0 : 1].push_back(seen);
        sessions_.Unlock(session);
      }
      if (!again)
        for (size_t kind = 0; kind < dropped.size(); ++kind)
          again = RemoveDroppedBeyond(dropped[kind], settings.MaxDeadSessions,
                                      keptInGrace_[kind]) || again;
    } catch (const std::exception&) {
      again = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.SweepLock.WaitTime));
    }
  }
  // Once for the whole sweep: the trim holds each of the allocator's arenas while it walks it
  // and returns pages, which every other thread's allocations wait for.
  if (freed) ::malloc_trim(0);
}

TDroppedSession TDataServer::DroppedOf(const TBaseSession& session) const {
  return {.Handle = session.Handle(),
          .User = LowerCase(session.UserName),
          .Address = session.LastAddress,
          .LastConnected = session.LastConnected,
          .InGrace = SecondsSince(session.LastConnected, Now()) <
                     static_cast<int64_t>(options_.TransactionGraceSeconds)};
}

// A session reconnected since it was seen, or dropped again, is left to the next sweep. The
// sessions kept beyond the limit inside their grace are logged when there are more than at the
// last sweep, with the user who dropped the most. Whether any went.
bool TDataServer::RemoveDroppedBeyond(const std::vector<TDroppedSession>& dropped, int32_t keep,
                                      size_t& keptInGrace) {
  bool removed = false;
  const std::vector<int32_t> beyond = DroppedSessionsBeyond(dropped, keep);
  for (const int32_t handle : beyond) {
    TBaseSession* session = nullptr;
    try {
      session = sessions_.Acquire(handle, options_.SweepLock);
    } catch (const EQDBEngineError&) {
      continue;
    }
    if (session == nullptr) continue;
    const auto seen = std::find_if(dropped.begin(), dropped.end(),
                                   [&](const TDroppedSession& s) { return s.Handle == handle; });
    if (session->Connected() || session->LastConnected != seen->LastConnected) {
      sessions_.Unlock(session);
      continue;
    }
    RemoveDroppedSession(*session);
    removed = true;
  }
  const size_t left = dropped.size() - beyond.size();
  const size_t kept = left > static_cast<size_t>(keep) ? left - static_cast<size_t>(keep) : 0;
  if (kept > keptInGrace) {
    const int32_t first = FirstDroppedSessionToGo(dropped);
    const auto most = std::find_if(dropped.begin(), dropped.end(),
                                   [&](const TDroppedSession& s) { return s.Handle == first; });
    LogEvent(lcWarning, leDeadSession,
             "Dropped sessions kept beyond the limit inside their grace: " +
                 std::to_string(kept) + ", most of them of the user " + most->User);
  }
  keptInGrace = kept;
  return removed;
}

void TDataServer::RemoveDroppedSession(TBaseSession& session) {
  session.DisplayLogout();
  LogEvent(lcWarning, leDeadSession, "Dead session removed",
           {.User = session.UserName, .Session = session.Handle()});
  FreeSession(session, leDeadSession, "Internal error removing dead session [");
}

// Nothing a client that comes back later could lose is committed work: its uncommitted
// changes go so that other writers need not wait for it, and its cursors and statements so that
// dropped sessions hold no memory until they expire. Whether anything was freed, for the sweep
// to ask the allocator to give the memory back to the system. A failure is logged and not
// retried.
bool TDataServer::AbandonTransactionsAndLocks(TBaseSession& session) {
  auto* server = dynamic_cast<TServerSession*>(&session);
  if (server == nullptr) return false;
  try {
    if (server->AbandonTransactionsAndLocks()) {
      LogEvent(lcWarning, leDeadSession,
               "Transactions rolled back, locks released and cursors and statements freed of a "
               "session without a connection",
               {.User = session.UserName, .Session = session.Handle()});
      return true;
    }
  } catch (const std::exception& error) {
    LogEvent(lcError, leDeadSession,
             "Internal error releasing a disconnected session [" + std::string(error.what()) + "]",
             {.User = session.UserName, .Session = session.Handle()});
  }
  return false;
}

void TDataServer::DeleteAllMemoryFiles() {
  TFileRegistry& files = engine_.Files(true);
  std::vector<std::string> names;
  files.GetFileNames(std::string("*") + kPathDelimiter + "*.*",
                     {.IncludePath = true, .IncludeExtensions = true}, names);
  for (const auto& name : names) files.DeleteFile(name);
  memoryLedger_.ForgetFolders();
}

void TDataServer::CheckScheduledEvents() {
  std::vector<std::string> names;
  configuration_->GetEventList(names);
  for (const auto& name : names) {
    if (closing_.load()) return;
    TEventTimetable event;
    TDateTime lastRun = 0;
    bool inProgress = false;
    if (!configuration_->GetEvent(name, event, lastRun, inProgress) || inProgress) continue;
    if (EventIsDue(event, lastRun, Now())) StartScheduledEvent(name);
  }
}

// The in-progress flag is set before the event's thread starts, so a second check cannot start
// it again; the server joins every event thread before it frees what they use.
void TDataServer::StartScheduledEvent(const std::string& name) {
  std::lock_guard<std::mutex> guard(eventLock_);
  if (closing_.load()) return;
  for (auto it = eventThreads_.begin(); it != eventThreads_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = eventThreads_.erase(it);
    } else {
      ++it;
    }
  }
  configuration_->ModifyEventInProgress(name, true, Now());
  ++runningEvents_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, name, done] {
    RunBelowNormalPriority();
    RunScheduledEvent(name);
    std::lock_guard<std::mutex> guard(eventLock_);
    --runningEvents_;
    done->store(true);
    eventsDone_.notify_all();
  });
  eventThreads_.push_back({std::move(thread), std::move(done)});
}

void TDataServer::RunScheduledEvent(const std::string& name) {
  const std::string prefix = "Scheduled event " + name;
  LogEvent(lcInformation, leScheduledEvent, prefix + " started");
  try {
    bool completed = false;
    if (options_.OnScheduledEvent) {
      options_.OnScheduledEvent(name, completed);
    } else {
      engine_.ServerScheduledEvent(name, completed);
    }
    if (completed) {
      configuration_->ModifyEventLastRun(name);
      LogEvent(lcInformation, leScheduledEvent, prefix + " completed");
    } else {
      LogEvent(lcWarning, leScheduledEvent, prefix + " did not complete");
    }
  } catch (const std::exception& error) {
    LogEvent(lcError, leScheduledEvent, prefix + " error [" + error.what() + "]");
  }
  configuration_->ModifyEventInProgress(name, false, Now());
}

int32_t TDataServer::RunningEventCount() {
  std::lock_guard<std::mutex> guard(eventLock_);
  return runningEvents_;
}

}  // namespace qdb
