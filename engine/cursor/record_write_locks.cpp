/*
 * Takes and gives back the locks of a write. FCursor doubles as the held flag: it is set only once
 * the lock call has returned, and a move hands it to the new guard, so each lock has one owner.
 */
#include "engine/cursor/record_write_locks.h"

#include <utility>

#include "engine/cursor/data_cursor.h"

namespace qdb {

TWriteLockGuard::TWriteLockGuard(TDataCursor& cursor) : FCursor(nullptr) {
  if (cursor.DataDirectory().InTransaction()) {
    cursor.DetectChanges();
    return;
  }
  cursor.WriteLockTable();
  FCursor = &cursor;
}

TWriteLockGuard::~TWriteLockGuard() {
  try {
    Release();
  } catch (...) {
    // Dropped: see the header.
  }
}

void TWriteLockGuard::Release() {
  // The pointer is cleared before the unlock runs, so an unlock that raises is not tried again by
  // the destructor.
  if (FCursor) std::exchange(FCursor, nullptr)->WriteUnlockTable();
}

TWriteLockGuard::TWriteLockGuard(TWriteLockGuard&& other) noexcept
    : FCursor(std::exchange(other.FCursor, nullptr)) {}

TRecordLockGuard::TRecordLockGuard(TDataCursor& cursor, int32_t recordNumber)
    : FCursor(nullptr), FRecordNumber(recordNumber) {
  cursor.LockRecord(recordNumber);
  FCursor = &cursor;
}

TRecordLockGuard::~TRecordLockGuard() {
  try {
    Release();
  } catch (...) {
    // Dropped: see the header.
  }
}

TRecordLockGuard::TRecordLockGuard(TRecordLockGuard&& other) noexcept
    : FCursor(std::exchange(other.FCursor, nullptr)), FRecordNumber(other.FRecordNumber) {}

void TRecordLockGuard::Release() {
  if (FCursor) std::exchange(FCursor, nullptr)->UnlockRecord(FRecordNumber);
}

}  // namespace qdb
