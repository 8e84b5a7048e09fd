// The lock list damaged under a held lock: the lock-list fuzzer's seeds and a fixed number of
// their mutations (fixed seed, bounded in time), each a list damaged under a workstation that holds
// a table's lock, which a newcomer must write anew without ever taking that table's locks beside
// the holder's. QDB_FUZZ_ROUNDS asks for more rounds; the libFuzzer target, built with
// -DQDB_FUZZ=ON under clang (make fuzz), runs without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/storage/lock_list_fuzz_core.h"

namespace qdb {
namespace {

using lock_list_fuzz::FuzzDamagedLockList;
using lock_list_fuzz::LockListSeeds;

constexpr uint32_t kSeed = 20261216;
constexpr int kDefaultRounds = 400;

// A seed changed as a fuzzer would: bytes set, flipped, cut, copied or added, a few at a time.
std::vector<uint8_t> Mutated(std::mt19937& random, std::vector<uint8_t> bytes) {
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !bytes.empty(); ++i) {
    const size_t at = random() % bytes.size();
    switch (random() % 6) {
      case 0:
        bytes[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:
        bytes.resize(std::max<size_t>(at, 1));
        break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<uint8_t>(random() % 4 == 0 ? 0 : '0' + random() % 80));
        break;
      case 4: {
        // A run of the list copied over another place, as names spelled again.
        const size_t from = random() % bytes.size();
        const size_t length = std::min<size_t>(1 + random() % 6, bytes.size() - from);
        const std::vector<uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
        for (size_t k = 0; k < run.size() && at + k < bytes.size(); ++k) bytes[at + k] = run[k];
        break;
      }
      default:
        if (at > 0) bytes[at] = 0;
        break;
    }
  }
  return bytes;
}

TEST(LockListFuzz, SeedsAndRandomDamagesNeverLetANewcomerBesideTheHolder) {
  const std::vector<std::vector<uint8_t>> seeds = LockListSeeds();
  for (size_t s = 0; s < seeds.size(); ++s) EXPECT_EQ(FuzzDamagedLockList(seeds[s]), "") << "seed " << s;
  int rounds = kDefaultRounds;
  if (const char* text = std::getenv("QDB_FUZZ_ROUNDS"); text != nullptr && std::atoi(text) > 0)
    rounds = std::atoi(text);
  std::mt19937 random(kSeed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int done = 0;
  for (; done < rounds && std::chrono::steady_clock::now() < end; ++done) {
    const std::vector<uint8_t> input = Mutated(random, seeds[random() % seeds.size()]);
    const std::string fault = FuzzDamagedLockList(input);
    std::string shown;
    for (const uint8_t byte : input) shown += " " + std::to_string(byte);
    ASSERT_EQ(fault, "") << "round " << done << ", input" << shown;
  }
  EXPECT_GT(done, 0);
}

// A workstation holds t1's write lock under ID 1 of [t1][t2][t3]; the list is damaged so that it
// no longer parses (its size runs past the end) while its first places spell tables of the folder.
// Written anew, it once kept those names at their places (the IDs held, the names tables) and gave
// t1 a new ID beside the holder's: [t2][t1][t3], [t3][t1][t2], and [t3][t2][t3][t1] with t3 twice.
// So did a whole list naming t3 twice.
TEST(LockListFuzz, ListsThatSpellOtherTablesAtAHeldIDKeepTheNewcomerOut) {
  using lock_list_fuzz::EncodeDamage;
  using lock_list_fuzz::ListBytes;
  const auto past = [](const std::vector<std::string>& names) {
    std::vector<uint8_t> list = ListBytes(names, 8, 90000);
    list.push_back(0);
    return std::vector<uint8_t>(list.begin() + 4, list.end());
  };
  const std::vector<uint8_t> whole = ListBytes({"t3", "t2", "t3", "t1"}, 8);
  const struct {
    const char* What;
    std::vector<uint8_t> AfterCount;
  } cases[] = {
      {"t2 at t1's place", past({"t2"})},
      {"t3 at t1's place", past({"t3"})},
      {"t3 at t1's place and at the third", past({"t3", "t2", "t3"})},
      {"t2 at t1's place, every name readable", past({"t2", "t1", "t3"})},
      {"a whole list naming t3 twice", std::vector<uint8_t>(whole.begin() + 4, whole.end())},
  };
  for (const auto& c : cases) EXPECT_EQ(FuzzDamagedLockList(EncodeDamage(0, c.AfterCount)), "") << c.What;
}

}  // namespace
}  // namespace qdb
