// The server's housekeeping on its timers: the sweep of dead sessions and the scheduled events.
#include <malloc.h>

#include <chrono>
#include <thread>

#include "engine/base/engine_error.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_engine.h"
#include "server/data_server.h"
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

// A disconnected session goes when more than MaxDeadSessions of its kind come before it in
// handle order, or when it has been disconnected for more than DeadSessionExpires seconds (0:
// never). A server session that stays has its transactions rolled back and its locks released
// once it has been disconnected for TransactionGraceSeconds. Administration sessions are judged
// by the same rules, counted apart, so dropped administrators cannot fill the table. Every removal starts a new scan; so does a session that
// stays busy. The scans end when the server closes.
void TDataServer::RemoveDeadSessions() {
  const TServerSettings settings = configuration_->GetServer();
  bool again = true;
  while (again && !closing_.load()) {
    again = false;
    // With no server session left, nobody uses an in-memory database; checked and done under
    // the table's write lock, so that no session is made meanwhile. The walk still goes on for
    // the dropped administration sessions.
    sessions_.ExclusiveWhenNone(
        [](const TBaseSession& session) { return session.IncludeInScans(); },
        [this] { DeleteAllMemoryFiles(); });
    int32_t deadMain = 0;
    int32_t deadAdmin = 0;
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
        const int32_t dead = main ? ++deadMain : ++deadAdmin;
        const TDateTime now = Now();
        const bool expired =
            settings.DeadSessionExpires != 0 &&
            SecondsSince(session->LastConnected, now) > settings.DeadSessionExpires;
        if (dead <= settings.MaxDeadSessions && !expired) {
          if (SecondsSince(session->LastConnected, now) >=
              static_cast<int64_t>(options_.TransactionGraceSeconds))
            AbandonTransactionsAndLocks(*session);
          sessions_.Unlock(session);
          continue;
        }
        session->DisplayLogout();
        LogEvent(lcWarning, leDeadSession, "Dead session removed",
                 {.User = session->UserName, .Session = session->Handle()});
        FreeSession(*session, leDeadSession, "Internal error removing dead session [");
        again = true;
      }
    } catch (const std::exception&) {
      again = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.SweepLock.WaitTime));
    }
  }
}

// Nothing a client that comes back later could lose is committed work: its uncommitted
// changes go so that other writers need not wait for it, and its cursors and statements so that
// dropped sessions hold no memory until they expire. The allocator is asked to give the freed
// memory back to the system. A failure is logged and not retried.
void TDataServer::AbandonTransactionsAndLocks(TBaseSession& session) {
  auto* server = dynamic_cast<TServerSession*>(&session);
  if (server == nullptr) return;
  try {
    if (server->AbandonTransactionsAndLocks()) {
      LogEvent(lcWarning, leDeadSession,
               "Transactions rolled back, locks released and cursors and statements freed of a "
               "session without a connection",
               {.User = session.UserName, .Session = session.Handle()});
      ::malloc_trim(0);
    }
  } catch (const std::exception& error) {
    LogEvent(lcError, leDeadSession,
             "Internal error releasing a disconnected session [" + std::string(error.what()) + "]",
             {.User = session.UserName, .Session = session.Handle()});
  }
}

void TDataServer::DeleteAllMemoryFiles() {
  TFileRegistry& files = engine_.Files(true);
  std::vector<std::string> names;
  files.GetFileNames(std::string("*") + kPathDelimiter + "*.*",
                     {.IncludePath = true, .IncludeExtensions = true}, names);
  for (const auto& name : names) files.DeleteFile(name);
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
