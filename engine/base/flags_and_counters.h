// Bits of 32-bit flag words (the server's rights sets: bit n is right n) and the engine's
// wrapping counter (record IDs, auto-increment values, lock counters), which never becomes
// negative or zero.
#pragma once

#include <cstdint>
#include <limits>

namespace qdb {

inline bool IsFlagSet(uint32_t flags, uint32_t n) {
  return (flags >> (n % 32)) & 1u;
}

inline void SetFlag(uint32_t& flags, uint32_t n, bool value) {
  const uint32_t bit = 1u << (n % 32);
  flags = value ? flags | bit : flags & ~bit;
}

// Value + 1, but 1 after the largest 32-bit integer.
inline int32_t IncrementWrapped(int32_t value) {
  return value == std::numeric_limits<int32_t>::max() ? 1 : value + 1;
}

}  // namespace qdb
