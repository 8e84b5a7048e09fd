// The connection fuzzer's seeds and a fixed number of their mutations, from a fixed seed, through
// a connection thread. Whatever the bytes, the thread ends its connection and the server serves
// the next one; the sanitizer builds catch any over-read or undefined behaviour on the way.
// QDB_FUZZ_ROUNDS asks for more rounds (the libFuzzer target, built with -DQDB_FUZZ=ON under
// clang, runs without bound).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/stored_layout.h"
#include "tests/server/connection_fuzz.h"

namespace qdb {
namespace {

constexpr uint32_t kSeed = 20261212;
constexpr int kDefaultRounds = 300;
constexpr int kTimeBudgetSeconds = 120;

int Rounds() {
  const char* text = std::getenv("QDB_FUZZ_ROUNDS");
  if (text == nullptr) return kDefaultRounds;
  const int rounds = std::atoi(text);
  return rounds > 0 ? rounds : kDefaultRounds;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 6) {
      case 0:
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:
        bytes[at] = static_cast<uint8_t>(random());
        break;
      case 2: {  // a length or size field at a chosen spot
        static constexpr int32_t kValues[] = {0, 1, -1, 7, 8, 4096, 65536, 0x7FFFFFFF,
                                              static_cast<int32_t>(0x80000000)};
        if (at + 4 <= bytes.size()) PutInt32LE(bytes.data() + at, kValues[random() % 9]);
        break;
      }
      case 3:
        bytes.resize(at);
        break;
      case 4: {  // a run copied over another spot
        const size_t from = random() % bytes.size();
        const size_t length = std::min<size_t>(1 + random() % 64, bytes.size() - from);
        const std::vector<uint8_t> run(bytes.begin() + static_cast<ptrdiff_t>(from),
                                       bytes.begin() + static_cast<ptrdiff_t>(from + length));
        bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), run.begin(), run.end());
        break;
      }
      default:
        bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at),
                    bytes.begin() + static_cast<ptrdiff_t>(
                                        std::min(bytes.size(), at + 1 + random() % 16)));
        break;
    }
  }
  return bytes;
}

TEST(ConnectionFuzz, SeedsAndTheirMutationsEndCleanly) {
  const std::vector<std::vector<uint8_t>> seeds = server_test::ConnectionSeeds();
  ASSERT_FALSE(seeds.empty());
  const int32_t before = server_test::FuzzLoginCount();
  for (const auto& seed : seeds) server_test::FuzzConnection(seed);
  // Plain, enciphered, compressed, cursor, statement, administrator and reader conversations all
  // log in, once each, so mutations reach the requests behind the login.
  EXPECT_EQ(server_test::FuzzLoginCount() - before, 7);
  std::mt19937 random(kSeed);
  const auto start = std::chrono::steady_clock::now();
  const int rounds = Rounds();
  int done = 0;
  for (; done < rounds; ++done) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kTimeBudgetSeconds)) break;
    server_test::FuzzConnection(Mutate(seeds[random() % seeds.size()], random));
  }
  EXPECT_GT(done, 0);
  // Still whole after every round: a seed conversation is served as at the start.
  for (const auto& seed : seeds) server_test::FuzzConnection(seed);
  // Once their sessions go, nothing the conversations opened stays in memory.
  EXPECT_EQ(server_test::DropFuzzSessions(), 0u);
}

}  // namespace
}  // namespace qdb
