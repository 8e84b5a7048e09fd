// A set of MD5 digests in one flat table: open addressing with linear probing, at most half
// full. An insert allocates nothing of its own; only a doubling of the table does. A digest's
// words are spread evenly already, so two of them pick the slot. The all-zero digest marks an
// empty slot and is held apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/md5.h"

namespace qdb {

class TDigestSet {
 public:
  // Room for `expected` digests before the first doubling.
  explicit TDigestSet(size_t expected = 0);

  // Adds the digest; whether it was not held yet.
  bool Insert(const TMD5Digest& digest);
  size_t Size() const { return count_ + (holdsZero_ ? 1 : 0); }
  // The slots of the table (a power of two).
  size_t Capacity() const { return slots_.size(); }

 private:
  size_t SlotOf(const TMD5Digest& digest) const {
    return static_cast<size_t>(uint64_t{digest.A} << 32 | digest.B) & (slots_.size() - 1);
  }
  // Puts a digest known to be absent (and not zero) into its slot.
  void Place(const TMD5Digest& digest);
  void Grow();

  std::vector<TMD5Digest> slots_;
  size_t count_ = 0;  // digests in the slots
  bool holdsZero_ = false;
};

}  // namespace qdb
