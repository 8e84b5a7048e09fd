// The in-process list of locked byte ranges of one file.
//
// Every file object of the process keeps one, whether the file lives in memory or on disk: for a
// memory file it is the whole of byte-range locking; for a disk file it stands in front of the
// operating system's lock, so that two opens inside one process exclude each other exactly as two
// processes do. Each range remembers the handle that took it: only that handle may release it, and
// closing the handle releases whatever it still holds.
//
// Invariant: the ranges are kept by their first byte and never overlap. A table's record locks
// take offsets that fall as record numbers rise, and a transaction holds one per record it wrote:
// taking and releasing a range costs the logarithm of the ranges held, wherever it falls.
//
// A handle that waits for a range (or several at once) may say so, until a time it names:
// meanwhile a handle that asks whether to take a byte inside such a range is told to give way,
// unless it already holds something inside one of the waiter's ranges (it is let on, so that it
// can finish and give its bytes back). The lock file's writers use this so that readers taking
// and giving back one-byte slots cannot keep them out for ever (TDataDirectoryLocks).
// Thread-safe: every operation runs under the list's own section.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/base/critical_section.h"

namespace qdb {

struct TLockedRange {
  int64_t First = 0;
  int64_t Last = 0;  // First + Length - 1
  int64_t Length = 0;
  int32_t Handle = 0;
};

class TByteRangeLocks {
 public:
  // Takes bytes Offset .. Offset + LockLength - 1 for the handle. Refused when a held range starts
  // at Offset, when the range before reaches Offset, when the range after starts at or before the
  // last byte, or when LockLength is not positive.
  bool Lock(int32_t handle, int64_t offset, int64_t lockLength);

  // Releases the range of this handle that starts at Offset, whatever its length. False when no
  // range starts there or another handle holds it.
  bool Unlock(int32_t handle, int64_t offset);

  // The range that starts at Offset, held by the handle; false when there is none.
  bool Find(int32_t handle, int64_t offset, TLockedRange& range) const;

  // The held range of lowest first byte, of any handle, that shares a byte with Offset ..
  // Offset + Length - 1; false when there is none.
  bool FindOverlap(int64_t offset, int64_t length, TLockedRange& range) const;

  // Removes and returns every range the handle holds; its waits are forgotten too.
  std::vector<TLockedRange> ReleaseHandle(int32_t handle);

  // The handle waits for bytes Offset .. Offset + Length - 1 and is given way to until Until (a
  // second call for the same range of the same handle replaces the first).
  void NoteWaitingWriter(int32_t handle, int64_t offset, int64_t length,
                         std::chrono::steady_clock::time_point until);
  // The handle no longer waits for the range that starts at Offset.
  void ForgetWaitingWriter(int32_t handle, int64_t offset);
  // Whether the handle should leave the byte at Offset alone for now: another handle waits for a
  // range that holds it, its time not yet up, and this handle holds nothing inside the ranges
  // that handle waits for.
  bool GivesWayToWriter(int32_t handle, int64_t offset) const;

  size_t Count() const;
  void Clear();

 private:
  // The range of the handle that starts at Offset, or the end.
  std::map<int64_t, TLockedRange>::const_iterator Held(int32_t handle, int64_t offset) const;
  // The first range that holds Offset or starts after it, or the end.
  std::map<int64_t, TLockedRange>::const_iterator FirstReaching(int64_t offset) const;

  struct TWaitingWriter {
    TLockedRange Range;
    std::chrono::steady_clock::time_point Until;
  };
  // Whether the handle holds a range that shares a byte with First .. Last. The caller holds the
  // section.
  bool HoldsWithin(int32_t handle, int64_t first, int64_t last) const;

  mutable TCriticalSection FLockSection;
  std::map<int64_t, TLockedRange> FLocksList;  // by first byte
  std::vector<TWaitingWriter> FWaitingWriters;  // few: one a waiting writer
};

}  // namespace qdb
