// The locks one record write holds, each given back when its guard ends, on every path.
//
// A write declares the table's guard first and the record's after it, so the record lock goes
// back before the table's (the write's end steps run in that order). Both do nothing for a cursor
// that takes no locks (exclusive, or on a table marked read-only).
//
// Release gives a lock back and raises when that fails (10259 for a record); a guard that ends
// while still holding its lock gives it back and drops such a failure, since it may end while
// another error is on its way to the caller.
#pragma once

#include <cstdint>

namespace qdb {

class TDataCursor;

// The table write lock of one write. Inside a transaction, which already holds the write lock of
// its tables, the guard only looks for other writers' changes (DetectChanges) and gives nothing
// back, so the transaction keeps its lock.
class TWriteLockGuard {
 public:
  // A lock that is not obtained raises 10227 and leaves nothing to give back.
  explicit TWriteLockGuard(TDataCursor& cursor);
  ~TWriteLockGuard();
  TWriteLockGuard(TWriteLockGuard&& other) noexcept;
  TWriteLockGuard(const TWriteLockGuard&) = delete;
  TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;
  TWriteLockGuard& operator=(TWriteLockGuard&&) = delete;

  void Release();

 private:
  TDataCursor* FCursor;  // null when there is nothing to give back
};

// The lock of one record during a write.
class TRecordLockGuard {
 public:
  // A lock that is not obtained raises 10258 and leaves nothing to give back.
  TRecordLockGuard(TDataCursor& cursor, int32_t recordNumber);
  ~TRecordLockGuard();
  TRecordLockGuard(TRecordLockGuard&& other) noexcept;
  TRecordLockGuard(const TRecordLockGuard&) = delete;
  TRecordLockGuard& operator=(const TRecordLockGuard&) = delete;
  TRecordLockGuard& operator=(TRecordLockGuard&&) = delete;

  void Release();

 private:
  TDataCursor* FCursor;
  int32_t FRecordNumber;
};

}  // namespace qdb
