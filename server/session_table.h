// TSessionTable: the database server's sessions by handle (at most 4,096 unless the server is
// given fewer), each with its own lock. The table's shape is guarded by a reader-writer section; lookups hold it only while they
// find and try to lock an entry, never while they wait between tries, so a busy session never
// blocks the table.
//
// The table owns its sessions: Free takes one out (releasing its lock when asked) and deletes it
// outside the section, since closing a session's databases, cursors and files can take long and
// every request finds its session under the section; the destructor deletes what is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/handle_objects.h"
#include "engine/base/read_write_section.h"
#include "server/base_session.h"

namespace qdb {

// How long a lookup keeps trying a busy session, and what it does meanwhile.
struct TSessionLockTries {
  uint32_t WaitCount = 3000;
  uint32_t WaitTime = 10;  // ms between tries
  bool CancelIfBusy = false;
};

// Who must own the session found. An empty identity takes any session (the server's own
// lookups); a reconnection's names the session's unique identifier, which must be equal.
struct TSessionIdentity {
  std::string UniqueID{};
  bool Required = false;
};

class TSessionTable {
 public:
  static constexpr int32_t kCapacity = 4096;

  explicit TSessionTable(int32_t capacity = kCapacity);
  ~TSessionTable();
  TSessionTable(const TSessionTable&) = delete;
  TSessionTable& operator=(const TSessionTable&) = delete;

  // Adds the session, locked; raises when the table is full (the session is then deleted).
  TBaseSession* AddLocked(std::unique_ptr<TBaseSession> session);
  // Takes the session out of the table and deletes it.
  void Free(TBaseSession* session);
  void FreeAll();

  // Finds and locks the session of a handle; nullptr when there is none or its identity does
  // not match. A session that stays busy for the tries raises 10243.
  TBaseSession* Acquire(int32_t handle, const TSessionLockTries& tries,
                        const TSessionIdentity& identity = {});
  void Unlock(TBaseSession* session);
  // Finds without locking: for nested requests, whose outer request holds the lock.
  TBaseSession* Find(int32_t handle);

  // The next session after `handle` (0 to start), locked in one try per wait when it is
  // included in scans; 10243 after the tries. One busy with a connection (serving its client's
  // request, which may wait long for a lock) is passed over instead, so that the walk never
  // waits for a client's request. False at the end of the table.
  bool NextLocked(int32_t& handle, TBaseSession*& session, const TSessionLockTries& tries);

  // Walks every session under the read lock without locking entries.
  void Scan(const std::function<void(TBaseSession&)>& visit);
  int32_t Capacity() const { return capacity_; }

  // Runs `work` under the write lock, with no session being added or removed meanwhile, when
  // no session of the table `counts` and none taken out is still being deleted; answers whether
  // it ran.
  bool ExclusiveWhenNone(const std::function<bool(const TBaseSession&)>& counts,
                         const std::function<void()>& work);

 private:
  TReadWriteSection section_;
  int32_t capacity_;
  THandleObjects objects_;
  // Sessions Free has taken out of the table and not finished deleting.
  std::atomic<int32_t> deleting_{0};
};

}  // namespace qdb
