#include "engine/storage/byte_range_locks.h"

#include <algorithm>

#include "engine/base/ordering_comparisons.h"

namespace qdb {

size_t TByteRangeLocks::InsertionPlace(int64_t offset) const {
  auto it = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), offset,
      [](const TLockedRange& r, int64_t value) { return CompareLockEntries(r.First, value) < 0; });
  return static_cast<size_t>(it - FLocksList.begin());
}

bool TByteRangeLocks::Lock(int32_t handle, int64_t offset, int64_t lockLength) {
  if (lockLength <= 0 || offset < 0 || lockLength - 1 > INT64_MAX - offset) return false;
  const int64_t last = offset + (lockLength - 1);
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const size_t place = InsertionPlace(offset);
  if (place < FLocksList.size() && FLocksList[place].First == offset) return false;
  if (place > 0 && FLocksList[place - 1].Last >= offset) return false;
  if (place < FLocksList.size() && FLocksList[place].First <= last) return false;
  FLocksList.insert(FLocksList.begin() + static_cast<std::ptrdiff_t>(place),
                    TLockedRange{offset, last, lockLength, handle});
  return true;
}

bool TByteRangeLocks::Unlock(int32_t handle, int64_t offset) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const size_t place = InsertionPlace(offset);
  if (place >= FLocksList.size() || FLocksList[place].First != offset ||
      FLocksList[place].Handle != handle) {
    return false;
  }
  FLocksList.erase(FLocksList.begin() + static_cast<std::ptrdiff_t>(place));
  return true;
}

bool TByteRangeLocks::Find(int32_t handle, int64_t offset, TLockedRange& range) const {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  const size_t place = InsertionPlace(offset);
  if (place >= FLocksList.size() || FLocksList[place].First != offset ||
      FLocksList[place].Handle != handle) {
    return false;
  }
  range = FLocksList[place];
  return true;
}

std::vector<TLockedRange> TByteRangeLocks::ReleaseHandle(int32_t handle) {
  std::lock_guard<TCriticalSection> guard(FLockSection);
  std::vector<TLockedRange> released;
  std::erase_if(FLocksList, [&](const TLockedRange& r) {
    if (r.Handle != handle) return false;
    released.push_back(r);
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
