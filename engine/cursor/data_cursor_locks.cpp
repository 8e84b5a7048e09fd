// The cursor's side of the table's locks and flushing.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_table.h"

namespace qdb {

// Lets a cursor lock its table, records and semaphores, refresh itself when the table has changed,
// and flush or free buffers. Local work goes to FDataTable. An open remote cursor sends explicit
// locks, refreshes and flushes to its server cursor instead. TakesLocks gates the local locking,
// so an exclusive cursor or one on a table marked read-only skips it. Reads nest through
// FReadDepth, while FReadLockHeld records whether this cursor holds the table's read lock; each
// counted read needs its matching ReadUnlockTable.
bool TDataCursor::TakesLocks() const { return FDataTable && !FExclusive && !FMarkedReadOnly; }

// PerformChangeDetection is asked only when the lock call itself reported no change.
void TDataCursor::RefreshIf(TTableChange Change) {
  if (Change == TTableChange::Changed || PerformChangeDetection()) ForceRefresh();
}

// Without strict detection the read is counted but no lock is taken here. ReadUnlockTable still
// ends it, because it releases the table only if FReadLockHeld is set.
void TDataCursor::ReadLockOrDetectChanges() {
  if (StrictChangeDetection()) {
    ReadLockTable();
    return;
  }
  ++FReadDepth;
  try {
    DetectChanges();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
}

// A failure leaves the read as if it had not started: the depth and the lock as they were.
void TDataCursor::ReadLockTable() {
  ++FReadDepth;
  if (!TakesLocks()) return;
  try {
    TTableChange change = TTableChange::Unchanged;
    // A callback's answers are asked again when the lock is taken, not by every nested read.
    const bool taking = !FReadLockHeld;
    if (taking) {
      change = FDataTable->ReadLockTable();
      // Set only once the table call has returned: if that call throws, the handler's
      // ReadUnlockTable lowers the depth without releasing a lock that was never taken.
      FReadLockHeld = true;
    }
    if (change == TTableChange::Changed || PerformChangeDetection() ||
        (taking && HasActiveCallbackFilter()))
      ForceRefresh();
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
}

// Takes the lock without raising FReadDepth and leaves the refresh to the caller. False also
// covers a lock already held or not needed, so it does not prove that the table was checked.
bool TDataCursor::ReadLockAndDetectChanges() {
  if (!TakesLocks() || FReadLockHeld) return false;
  const TTableChange change = FDataTable->ReadLockTable();
  FReadLockHeld = true;
  return change == TTableChange::Changed;
}

// With two nested reads the first call takes the depth from 2 to 1 and keeps the lock; the second
// reaches 0 and releases it.
void TDataCursor::ReadUnlockTable() {
  if (FReadDepth > 0) --FReadDepth;
  if (FReadDepth > 0 || !FReadLockHeld) return;
  // Cleared before the table call, so a failure there cannot lead to a second release.
  FReadLockHeld = false;
  if (FDataTable) FDataTable->ReadUnlockTable();
}

// For a local cursor the refresh is a side effect of ReadLockTable.
void TDataCursor::Refresh() {
  if (FRemote && FIsOpen) return RemoteRefresh();
  ReadLockTable();
  ReadUnlockTable();
}

void TDataCursor::WriteLockTable() {
  if (!TakesLocks()) return;
  RefreshIf(FDataTable->WriteLockTable());
}

void TDataCursor::WriteUnlockTable() {
  // TakesLocks is asked again here, so its flags must not change between lock and unlock, or the
  // release is skipped.
  if (TakesLocks()) FDataTable->WriteUnlockTable();
}

void TDataCursor::LockRecord(int32_t RecordToLock) {
  if (FRemote && FIsOpen) return RemoteLockRecord(RecordToLock);
  if (!TakesLocks()) return;
  // 0 names the current record.
  if (RecordToLock == 0 && FCurrentRecord) RecordToLock = FCurrentRecord->Number();
  RefreshIf(FDataTable->LockRecord(RecordToLock));
}

void TDataCursor::UnlockRecord(int32_t RecordToUnlock) {
  if (FRemote && FIsOpen) return RemoteUnlockRecord(RecordToUnlock);
  if (TakesLocks()) FDataTable->UnlockRecord(RecordToUnlock);
}

// Has no remote branch: the remote methods note their record locks on FDataTable.
bool TDataCursor::RecordIsLocked(int32_t RecordNum) const {
  return FDataTable && FDataTable->RecordIsLocked(RecordNum);
}

void TDataCursor::LockTable() {
  if (FRemote && FIsOpen) return RemoteLockTable();
  if (!TakesLocks()) return;
  RefreshIf(FDataTable->LockTable());
}

void TDataCursor::UnlockTable() {
  if (FRemote && FIsOpen) return RemoteUnlockTable();
  if (TakesLocks()) FDataTable->UnlockTable();
}

bool TDataCursor::TableIsLocked() const { return FDataTable && FDataTable->TableIsLocked(); }

// False can also mean that a local cursor takes no locks and the table was not asked.
bool TDataCursor::LockSemaphore(int32_t SemaphoreToLock) {
  if (FRemote && FIsOpen) return FRemote->LockSemaphore(SemaphoreToLock);
  return TakesLocks() && FDataTable->LockSemaphore(SemaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (FRemote && FIsOpen) return FRemote->UnlockSemaphore(SemaphoreToUnlock);
  return TakesLocks() && FDataTable->UnlockSemaphore(SemaphoreToUnlock);
}

void TDataCursor::FlushBuffers(bool ForceFlush, const TFlushOptions& Options) {
  if (FRemote && FIsOpen)
    return FRemote->FlushBuffers(ForceFlush, Options.AdjustBuffers, Options.ForceHeaders.Data,
                                 Options.ForceHeaders.Index, Options.ForceHeaders.Blob);
  if (!FDataTable) return;
  // An exclusive cursor writes its buffers here only when forced; otherwise just the header stamps
  // are updated.
  if (ForceFlush || !FExclusive)
    FDataTable->FlushBuffers({.AdjustBuffers = Options.AdjustBuffers,
                              .ForceHeaders = Options.ForceHeaders,
                              .ForceOSFlush = false});
  else
    FDataTable->UpdateHeaderStamps(Options.ForceHeaders);
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  if (FRemote && FIsOpen) return FRemote->FlushOSBuffers();
  if (FDataTable) FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(const TFreeOptions& Options) {
  if (FDataTable) FDataTable->FreeBuffers(Options);
}

void TDataCursor::SetCurIndexLevel(uint8_t Value) {
  if (Value < 1 || Value > kMaxIndexLevels) RaiseCursorError(QDB_INDEXCORRUPT);
  FCurIndexLevel = Value;
}

void TDataCursor::IncIndexLevel() {
  // Checked before the increment, so a failure leaves the level unchanged.
  if (FCurIndexLevel >= kMaxIndexLevels) RaiseCursorError(QDB_INDEXCORRUPT);
  ++FCurIndexLevel;
}

void TDataCursor::DecIndexLevel() {
  // Level 1 is the floor: a further call does nothing and raises no error.
  if (FCurIndexLevel > 1) --FCurIndexLevel;
}

}  // namespace qdb
