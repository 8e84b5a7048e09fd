#include "engine/base/digest_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qdb {
namespace {

// Each shape of digests goes in twice over, interleaved, through a set started small or sized
// ahead: every insert answers as an ordered set of the same digests does, and the table stays
// at most half full.
TEST(DigestSet, AnswersEachInsertAsASetDoes) {
  std::mt19937 random(1713);
  const auto any = [&] { return static_cast<uint32_t>(random()); };
  struct TShape {
    std::string name;
    std::function<TMD5Digest(uint32_t)> make;
  };
  const std::vector<TShape> shapes = {
      {"spread", [&](uint32_t) { return TMD5Digest{any(), any(), any(), any()}; }},
      // One slot for all: only the last word (its last byte first) tells them apart.
      {"one slot", [](uint32_t k) { return TMD5Digest{7, 9, k >> 8, k & 0xFF}; }},
      // Neighbouring slots, so that the probe runs meet and wrap around the table's end.
      {"neighbours", [](uint32_t k) { return TMD5Digest{0, 0xFFFFFFC0u + (k % 96), k, 1}; }},
      // The all-zero digest and digests zero but in one word.
      {"zero words",
       [](uint32_t k) {
         TMD5Digest digest{};
         if (k % 5 == 1) digest.A = k;
         if (k % 5 == 2) digest.B = k;
         if (k % 5 == 3) digest.C = k;
         if (k % 5 == 4) digest.D = k;
         return digest;
       }},
  };
  for (const TShape& shape : shapes) {
    for (const size_t count : {1u, 31u, 32u, 33u, 700u, 5000u}) {
      for (const size_t expected : {size_t{0}, count}) {
        SCOPED_TRACE(shape.name + ", " + std::to_string(count) + " digests, expected " +
                     std::to_string(expected));
        std::vector<TMD5Digest> digests;
        for (uint32_t k = 0; k < count; ++k) digests.push_back(shape.make(k));
        std::vector<TMD5Digest> order;
        for (size_t k = 0; k < count; ++k) {
          order.push_back(digests[k]);
          order.push_back(digests[(k * 7) % count]);
        }
        TDigestSet set(expected);
        std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> reference;
        for (size_t k = 0; k < order.size(); ++k) {
          const TMD5Digest& d = order[k];
          ASSERT_EQ(set.Insert(d), reference.emplace(d.A, d.B, d.C, d.D).second) << "insert " << k;
        }
        EXPECT_EQ(set.Size(), reference.size());
        EXPECT_LE(set.Size() * 2, set.Capacity() + 1);
        EXPECT_EQ(set.Capacity() & (set.Capacity() - 1), 0u);
        // The digests held answer as held after every doubling.
        for (const TMD5Digest& d : digests) EXPECT_FALSE(set.Insert(d));
      }
    }
  }
}

}  // namespace
}  // namespace qdb
