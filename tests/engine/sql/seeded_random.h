// The join tests' random numbers: a linear congruential sequence from a fixed seed, the same with
// every compiler and library (the standard distributions are not), so that a seed named in a
// failure gives the same tables and statements again anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qdb::sql_testing {

class TRandom {
 public:
  explicit TRandom(uint32_t seed) : seed_(seed) {}

  // A number from 0 to bound - 1.
  int Below(int bound) {
    seed_ = seed_ * 1103515245u + 12345u;
    return static_cast<int>((seed_ >> 16) % static_cast<uint32_t>(bound));
  }

  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[static_cast<size_t>(Below(static_cast<int>(i)))]);
  }

 private:
  uint32_t seed_;
};

}  // namespace qdb::sql_testing
