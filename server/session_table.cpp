/*
 * Keeps sessions by handle, with every access to the object list made inside a read or write guard
 * on one shared section. Acquire and NextLocked take an entry's own lock while reading the
 * section, and Unlock gives it back. Adding and removing take the write side, so neither overlaps
 * a lookup. A counter of sessions taken out but not yet destroyed links Free to ExclusiveWhenNone.
 */
#include "server/session_table.h"

#include <chrono>
#include <thread>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

constexpr uint32_t kReadWait = 1;
constexpr uint32_t kWriteWait = 2;

class TReadGuard {
 public:
  explicit TReadGuard(TReadWriteSection& section) : section_(section) {
    section_.BeginRead(kReadWait);
  }
  ~TReadGuard() { section_.EndRead(); }
  TReadGuard(const TReadGuard&) = delete;
  TReadGuard& operator=(const TReadGuard&) = delete;

 private:
  TReadWriteSection& section_;
};

class TWriteGuard {
 public:
  explicit TWriteGuard(TReadWriteSection& section) : section_(section) {
    section_.BeginWrite(kWriteWait);
  }
  ~TWriteGuard() { section_.EndWrite(); }
  TWriteGuard(const TWriteGuard&) = delete;
  TWriteGuard& operator=(const TWriteGuard&) = delete;

 private:
  TReadWriteSection& section_;
};

// Without an early exit on the first differing byte.
bool SameSecret(const std::string& a, const std::string& b) {
  // Only the contents are compared in constant time; a difference in length is answered at once.
  if (a.size() != b.size()) return false;
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i)
    difference = difference | static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// When an identity is required, an empty identifier on either side never matches, so two empty
// ones do not count as equal.
bool IdentityMatches(const TBaseSession& session, const TSessionIdentity& identity) {
  if (!identity.Required) return true;
  return !identity.UniqueID.empty() && !session.UserUniqueID.empty() &&
         SameSecret(session.UserUniqueID, identity.UniqueID);
}

void Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TSessionTable::TSessionTable(int32_t capacity) : capacity_(capacity), objects_(capacity, true) {}

TSessionTable::~TSessionTable() { FreeAll(); }

// The session enters the list already locked, so no Acquire can take it before the caller unlocks
// it.
TBaseSession* TSessionTable::AddLocked(std::unique_ptr<TBaseSession> session) {
  TWriteGuard guard(section_);
  return static_cast<TBaseSession*>(objects_.AddObject(std::move(session), true));
}

void TSessionTable::Free(TBaseSession* session) {
  std::unique_ptr<THandleObject> owned;
  {
    TWriteGuard guard(section_);
    owned = objects_.TakeObject(session, session->ReleaseLockOnFree);
    // Raised while the write guard is still held: ExclusiveWhenNone thus finds the session either
    // in the table or in this count, never in neither.
    if (owned != nullptr) ++deleting_;
  }
  if (owned == nullptr) return;
  owned.reset();
  --deleting_;
}

void TSessionTable::FreeAll() {
  TWriteGuard guard(section_);
  objects_.ClearObjects();
}

TBaseSession* TSessionTable::Acquire(int32_t handle, const TSessionLockTries& tries,
                                     const TSessionIdentity& identity) {
  // With a WaitCount of 3 a busy session gets three tries and two pauses, then the error; 0 and 1
  // both mean a single try.
  for (uint32_t tried = 0;;) {
    {
      TReadGuard guard(section_);
      auto* session = static_cast<TBaseSession*>(objects_.FindObject(handle));
      if (session == nullptr) return nullptr;
      if (objects_.LockObject(session, 1, 0)) {
        // Checked again now that the lock is held. A mismatch gives the lock back and answers as
        // an unknown handle does.
        if (IdentityMatches(*session, identity)) return session;
        objects_.UnlockObject(session);
        return nullptr;
      }
      // Only the identity was read without the lock: the fields change under the lock, but the
      // worst a stale read can do is cut a connection that a later try would cut anyway.
      if (tries.CancelIfBusy && IdentityMatches(*session, identity)) session->CancelProgress();
    }
    if (++tried >= tries.WaitCount) RaiseError(QDB_SESSIONLOCKFAILED, {.SessionID = handle});
    Pause(tries.WaitTime);
  }
}

void TSessionTable::Unlock(TBaseSession* session) {
  TReadGuard guard(section_);
  objects_.UnlockObject(session);
}

TBaseSession* TSessionTable::Find(int32_t handle) {
  TReadGuard guard(section_);
  return static_cast<TBaseSession*>(objects_.FindObject(handle));
}

bool TSessionTable::NextLocked(int32_t& handle, TBaseSession*& session,
                               const TSessionLockTries& tries) {
  for (uint32_t tried = 0;;) {
    {
      TReadGuard guard(section_);
      // Advancing a copy leaves the caller's handle in place, so a retry looks for the same
      // successor again.
      int32_t next = handle;
      THandleObject* object = nullptr;
      if (!objects_.NextObject(next, object)) return false;
      auto* found = static_cast<TBaseSession*>(object);
      // A session left out of scans is returned without its lock, so the caller must not unlock
      // it.
      if (!found->IncludeInScans() || objects_.LockObject(found, 1, 0)) {
        handle = next;
        session = found;
        return true;
      }
      // The connection is read under a lock of its own, not the session's.
      if (found->Connected()) {
        handle = next;
        // The next session gets a full count of tries of its own.
        tried = 0;
        continue;
      }
    }
    if (++tried >= tries.WaitCount) RaiseError(QDB_SESSIONLOCKFAILED, {.SessionID = handle});
    Pause(tries.WaitTime);
  }
}

void TSessionTable::Scan(const std::function<void(TBaseSession&)>& visit) {
  TReadGuard guard(section_);
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (objects_.NextObject(handle, object)) visit(*static_cast<TBaseSession*>(object));
}

bool TSessionTable::ExclusiveWhenNone(const std::function<bool(const TBaseSession&)>& counts,
                                      const std::function<void()>& work) {
  TWriteGuard guard(section_);
  // A session being destroyed can no longer be asked through counts, so its mere existence refuses
  // the work.
  if (deleting_ > 0) return false;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (objects_.NextObject(handle, object))
    if (counts(*static_cast<TBaseSession*>(object))) return false;
  work();
  return true;
}

}  // namespace qdb
