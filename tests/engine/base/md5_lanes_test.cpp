#include "engine/base/md5_lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qdb {
namespace {

// Every length across the one- and two-block paddings and several whole blocks, a row of the
// size results write and a few long ones; each count of messages, each lane holding bytes of its
// own: every digest is the one the single-message digest gives.
TEST(MD5Lanes, EachLaneGivesItsMessagesOwnDigest) {
  std::mt19937 random(1321);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 200; ++length) lengths.push_back(length);
  for (size_t length : {255, 256, 257, 1100, 1101, 4096, 70000}) lengths.push_back(length);
  for (const size_t length : lengths) {
    std::vector<std::vector<uint8_t>> messages(kMD5Lanes, std::vector<uint8_t>(length));
    for (auto& message : messages)
      for (uint8_t& byte : message) byte = static_cast<uint8_t>(random());
    const uint8_t* pointers[kMD5Lanes];
    for (size_t k = 0; k < kMD5Lanes; ++k) pointers[k] = messages[k].data();
    for (size_t count = 1; count <= kMD5Lanes; ++count) {
      TMD5Digest digests[kMD5Lanes] = {};
      MD5BuffersOfOneLength(pointers, count, length, digests);
      for (size_t k = 0; k < kMD5Lanes; ++k) {
        const TMD5Digest expected =
            k < count ? MD5Buffer(messages[k].data(), length) : TMD5Digest{};
        EXPECT_EQ(MD5DigestToHex(digests[k]), MD5DigestToHex(expected))
            << length << " bytes, lane " << k << " of " << count;
      }
    }
  }
}

// Lanes given one message and lanes given equal messages at other addresses agree; published
// digests come out of every lane.
TEST(MD5Lanes, PublishedDigestsInEveryLane) {
  const std::string text =
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const std::string copy = text;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* copied = reinterpret_cast<const uint8_t*>(copy.data());
  const uint8_t* pointers[kMD5Lanes];
  for (size_t k = 0; k < kMD5Lanes; ++k) pointers[k] = k % 2 == 0 ? bytes : copied;
  TMD5Digest digests[kMD5Lanes];
  MD5BuffersOfOneLength(pointers, kMD5Lanes, text.size(), digests);
  for (const TMD5Digest& digest : digests)
    EXPECT_EQ(MD5DigestToHex(digest), "57EDF4A22BE3C955AC49DA2E2107B67A");
  MD5BuffersOfOneLength(pointers, 2, 0, digests);
  EXPECT_EQ(MD5DigestToHex(digests[1]), "D41D8CD98F00B204E9800998ECF8427E");
}

}  // namespace
}  // namespace qdb
