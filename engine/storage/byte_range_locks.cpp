/*
 * Locked ranges sit in a map keyed by first byte, and announced waits in a separate vector, both
 * guarded by one section. Because held ranges never overlap, a look at the neighbours in the map
 * settles whether a new range fits or which one covers a byte. Public operations take the section
 * themselves; the private lookups rely on the caller holding it. Waits are advice only: Lock does
 * not consult them, so a caller asks GivesWayToWriter first if it means to yield.
 */
#include "engine/storage/byte_range_locks.h"

#include <algorithm>
#include <iterator>

namespace qdb {

std::map<int64_t, TLockedRange>::const_iterator TByteRangeLocks::Held(int32_t handle,
                                                                      int64_t offset) const {
  const auto found = FLocksList.find(offset);
  // Only an exact first byte matches: with 10..19 held, offset 12 finds nothing even for the
  // holder.
  if (found == FLocksList.end() || found->second.Handle != handle) return FLocksList.end();
  return found;
}

std::map<int64_t, TLockedRange>::const_iterator TByteRangeLocks::FirstReaching(
    int64_t offset) const {
  // With 10..19 and 30..39 held, offset 15 lands on 30 and steps back to 10, while offset 20 stays
  // on 30.
  auto found = FLocksList.lower_bound(offset);
  // Ranges never overlap, so only the one before Offset can reach into it from below.
  if (found != FLocksList.begin() && std::prev(found)->second.Last >= offset) found = std::prev(found);
  return found;
}

bool TByteRangeLocks::Lock(int32_t handle, int64_t offset, int64_t lockLength) {
  // Compared by subtraction because offset + lockLength could overflow: at offset INT64_MAX a
  // length of 1 passes and 2 is refused.
  if (lockLength <= 0 || offset < 0 || lockLength - 1 > INT64_MAX - offset) return false;
  const int64_t last = offset + (lockLength - 1);
  std::lock_guard<TCriticalSection> guard(FLockSection);
  // The first range that starts at or after Offset, and the one before it.
  const auto after = FLocksList.lower_bound(offset);
  if (after != FLocksList.end() && after->second.First <= last) return false;
  if (after != FLocksList.begin() && std::prev(after)->second.Last >= offset) return false;
  // The new range belongs directly before the neighbour already found, so the hint spares a second
  // search.
  FLocksList.emplace_hint(after, offset, TLockedRange{offset, last, lockLength, handle});
  return true;
}

bool TByteRangeLocks::Unlock(int32_t handle, int64_t offset) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const auto held = Held(handle, offset);
  if (held == FLocksList.end()) return false;
  FLocksList.erase(held);
  return true;
}

bool TByteRangeLocks::Find(int32_t handle, int64_t offset, TLockedRange& range) const {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const auto held = Held(handle, offset);
  if (held == FLocksList.end()) return false;
  range = held->second;
  return true;
}

bool TByteRangeLocks::FindOverlap(int64_t offset, int64_t length, TLockedRange& range) const {
  if (length <= 0 || offset < 0 || length - 1 > INT64_MAX - offset) return false;
  const int64_t last = offset + (length - 1);
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const auto found = FirstReaching(offset);
  // FirstReaching may return a range lying wholly after the asked bytes, hence the check against
  // last.
  if (found == FLocksList.end() || found->second.First > last) return false;
  range = found->second;
  return true;
}

std::vector<TLockedRange> TByteRangeLocks::ReleaseHandle(int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  std::vector<TLockedRange> released;
  std::erase_if(FLocksList, [&](const auto& entry) {
    if (entry.second.Handle != handle) return false;
    // Copied out before the map drops it; the result comes in order of first byte.
    released.push_back(entry.second);
    return true;
  });
  std::erase_if(FWaitingWriters,
                [&](const TWaitingWriter& waiter) { return waiter.Range.Handle == handle; });
  return released;
}

void TByteRangeLocks::NoteWaitingWriter(int32_t handle, int64_t offset, int64_t length,
                                        std::chrono::steady_clock::time_point until) {
  if (length <= 0 || offset < 0 || length - 1 > INT64_MAX - offset) return;
  const TLockedRange range{offset, offset + (length - 1), length, handle};
  std::lock_guard<TCriticalSection> guard(FLockSection);
  for (TWaitingWriter& waiter : FWaitingWriters) {
    // A wait is known by handle and first byte alone, so a call with another length replaces it
    // too.
    if (waiter.Range.Handle == handle && waiter.Range.First == offset) {
      waiter = {range, until};
      return;
    }
  }
  FWaitingWriters.push_back({range, until});
}

void TByteRangeLocks::ForgetWaitingWriter(int32_t handle, int64_t offset) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  std::erase_if(FWaitingWriters, [&](const TWaitingWriter& waiter) {
    return waiter.Range.Handle == handle && waiter.Range.First == offset;
  });
}

bool TByteRangeLocks::HoldsWithin(int32_t handle, int64_t first, int64_t last) const {
  // Ranges come in ascending order, so the walk can stop at the first one starting beyond last.
  for (auto it = FirstReaching(first); it != FLocksList.end() && it->second.First <= last; ++it)
    if (it->second.Handle == handle) return true;
  return false;
}

bool TByteRangeLocks::GivesWayToWriter(int32_t handle, int64_t offset) const {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  if (FWaitingWriters.empty()) return false;
  const auto now = std::chrono::steady_clock::now();
  for (const TWaitingWriter& waiter : FWaitingWriters) {
    const TLockedRange& range = waiter.Range;
    // A wait whose time is up is passed over here but stays in the list until it is replaced,
    // forgotten or its handle released.
    if (range.Handle == handle || offset < range.First || offset > range.Last ||
        now >= waiter.Until)
      continue;
    // Holding a byte of any range the same writer waits for lets the handle on: the writer
    // needs that byte back as well.
    const bool holds = std::any_of(
        FWaitingWriters.begin(), FWaitingWriters.end(), [&](const TWaitingWriter& other) {
          // If a writer waits for 100..199 and 300..399, a handle holding byte 310 may still take
          // byte 150.
          return other.Range.Handle == range.Handle &&
                 HoldsWithin(handle, other.Range.First, other.Range.Last);
        });
    // One unexpired wait is enough to hold the handle back, whatever the other waiters say.
    if (!holds) return true;
  }
  return false;
}

size_t TByteRangeLocks::Count() const {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  return FLocksList.size();
}

void TByteRangeLocks::Clear() {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  FLocksList.clear();
  FWaitingWriters.clear();
}

}  // namespace qdb
