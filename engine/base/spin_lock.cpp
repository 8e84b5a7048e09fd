/*
 * Both holds are taken through SpinBegin, which loads the counter, tests it and swaps in the
 * replacement only if the counter still has the value tested. A release is a compare-exchange too,
 * so it changes nothing when the matching hold is absent.
 */
#include "engine/base/spin_lock.h"

#include <atomic>

#include "engine/base/os_process.h"

namespace qdb {

namespace {

using Counter = std::atomic_ref<int32_t>;

// One attempt loop shared by both holds: canTake says whether the read value may be replaced,
// next gives its replacement.
template <typename CanTake, typename Next>
bool SpinBegin(int32_t& counter, uint32_t tries, uint32_t waitTime, CanTake canTake, Next next) {
  Counter value(counter);
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    int32_t seen = value.load();
    if (canTake(seen)) {
      // Losing this race uses up an attempt, so a single try can fail although the hold was
      // available when read.
      if (value.compare_exchange_strong(seen, next(seen))) return true;
    } else if (tries > 1) {
      Sleep(waitTime);
    }
  }
  return false;
}

}  // namespace

int32_t AtomicCompareExchange(int32_t& value, int32_t newValue, int32_t comparand) {
  Counter(value).compare_exchange_strong(comparand, newValue);
  // A failed exchange has written the value it found into comparand; after a successful one
  // comparand already equals the old value.
  return comparand;
}

bool SpinBeginRead(int32_t& counter, uint32_t tries, uint32_t waitTime) {
  return SpinBegin(
      counter, tries, waitTime, [](int32_t seen) { return seen >= 0; },
      [](int32_t seen) { return seen + 1; });
}

bool SpinEndRead(int32_t& counter) {
  Counter value(counter);
  for (;;) {
    int32_t seen = value.load();
    // Decrementing a free counter would turn 0 into -1, the writer's mark.
    if (seen <= 0) return false;
    if (value.compare_exchange_strong(seen, seen - 1)) return true;
    Sleep(0);
  }
}

bool SpinBeginWrite(int32_t& counter, uint32_t tries, uint32_t waitTime) {
  return SpinBegin(
      counter, tries, waitTime, [](int32_t seen) { return seen == 0; }, [](int32_t) { return -1; });
}

bool SpinEndWrite(int32_t& counter) {
  int32_t writer = -1;
  return Counter(counter).compare_exchange_strong(writer, 0);
}

}  // namespace qdb
