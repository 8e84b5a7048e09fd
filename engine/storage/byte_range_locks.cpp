#include "engine/storage/byte_range_locks.h"

#include <iterator>

namespace qdb {

std::map<int64_t, TLockedRange>::const_iterator TByteRangeLocks::Held(int32_t handle,
                                                                      int64_t offset) const {
  const auto found = FLocksList.find(offset);
  if (found == FLocksList.end() || found->second.Handle != handle) return FLocksList.end();
  return found;
}

bool TByteRangeLocks::Lock(int32_t handle, int64_t offset, int64_t lockLength) {
  if (lockLength <= 0 || offset < 0 || lockLength - 1 > INT64_MAX - offset) return false;
  const int64_t last = offset + (lockLength - 1);
  std::lock_guard<TCriticalSection> guard(FLockSection);
  // The first range that starts at or after Offset, and the one before it.
  const auto after = FLocksList.lower_bound(offset);
  if (after != FLocksList.end() && after->second.First <= last) return false;
  if (after != FLocksList.begin() && std::prev(after)->second.Last >= offset) return false;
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
  auto found = FLocksList.lower_bound(offset);
  // Ranges never overlap, so only the one before Offset can reach into it from below.
  if (found != FLocksList.begin() && std::prev(found)->second.Last >= offset) found = std::prev(found);
  if (found == FLocksList.end() || found->second.First > last) return false;
  range = found->second;
  return true;
}

std::vector<TLockedRange> TByteRangeLocks::ReleaseHandle(int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  std::vector<TLockedRange> released;
  std::erase_if(FLocksList, [&](const auto& entry) {
    if (entry.second.Handle != handle) return false;
    released.push_back(entry.second);
    return true;
  });
  return released;
}

size_t TByteRangeLocks::Count() const {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  return FLocksList.size();
}

void TByteRangeLocks::Clear() {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  FLocksList.clear();
}

}  // namespace qdb
