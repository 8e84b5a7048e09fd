/*
 * Insert probes until it meets an equal digest or an empty slot; doubling the table before it
 * passes half full ensures that an empty slot ends the probe.
 */
#include "engine/base/digest_set.h"

#include <utility>

namespace qdb {

namespace {

constexpr size_t kFirstCapacity = 64;

bool IsZero(const TMD5Digest& digest) { return (digest.A | digest.B | digest.C | digest.D) == 0; }

}  // namespace

TDigestSet::TDigestSet(size_t expected) {
  // Stays a power of two, as the probe masks need: 100 expected gives 256 slots.
  size_t capacity = kFirstCapacity;
  while (capacity / 2 < expected) capacity *= 2;
  slots_.resize(capacity);
}

bool TDigestSet::Insert(const TMD5Digest& digest) {
  if (IsZero(digest)) return !std::exchange(holdsZero_, true);
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(digest);; slot = (slot + 1) & mask) {
    const TMD5Digest& held = slots_[slot];
    if (held == digest) return false;
    if (!IsZero(held)) continue;
    // The 33rd digest in 64 slots (66 > 64) grows the table, which makes slot and mask stale, so
    // Place probes afresh.
    if ((count_ + 1) * 2 > slots_.size()) {
      Grow();
      Place(digest);
    } else {
      slots_[slot] = digest;
    }
    ++count_;
    return true;
  }
}

void TDigestSet::Place(const TMD5Digest& digest) {
  const size_t mask = slots_.size() - 1;
  size_t slot = SlotOf(digest);
  while (!IsZero(slots_[slot])) slot = (slot + 1) & mask;
  slots_[slot] = digest;
}

void TDigestSet::Grow() {
  std::vector<TMD5Digest> old(slots_.size() * 2);
  // Swapped first, so that Place works on the doubled table.
  old.swap(slots_);
  for (const TMD5Digest& digest : old)
    if (!IsZero(digest)) Place(digest);
}

}  // namespace qdb
