/*
 * Checks the Blowfish cipher against known answers, first on bare 8-byte blocks, then with CBC
 * chaining, then on whole buffers. Hex strings become keys and blocks, a context is keyed from
 * them, and the output is compared with published ciphers or with a chain worked out by hand from
 * raw block calls. The context carries the chain from one CBC call to the next, so the order of
 * calls counts and a reset is needed before a message is started again. The buffer calls begin
 * from a fresh chain by themselves.
 */
#include "engine/base/blowfish.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/md5.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

using Block = std::array<uint8_t, 8>;

// Takes two digits at a time, so "0ACE" gives the bytes 0x0A and 0xCE.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Copies a fixed 8 bytes, so the string must hold at least 16 hex digits.
Block BlockFromHex(const std::string& hex) {
  Block block;
  auto bytes = FromHex(hex);
  std::memcpy(block.data(), bytes.data(), 8);
  return block;
}

TBlowfishContext KeyContext(const std::vector<uint8_t>& key) {
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size());
  return context;
}

struct VectorCase {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published test vectors of the cipher with 8-byte keys.
const VectorCase kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
};

TEST(Blowfish, RawCipherMatchesPublishedVectorsBothWays) {
  for (const VectorCase& v : kVectors) {
    TBlowfishContext context = KeyContext(FromHex(v.Key));
    Block block = BlockFromHex(v.Plain);
    // Input and output are the same block here, so the cipher has to work in place; the decryption
    // below then starts from what this call left.
    BlowfishEncryptBlock(context, block.data(), block.data());
    EXPECT_EQ(block, BlockFromHex(v.Cipher)) << v.Key;
    BlowfishDecryptBlock(context, block.data(), block.data());
    EXPECT_EQ(block, BlockFromHex(v.Plain)) << v.Key;
  }
}

TEST(Blowfish, OneCBCBlockFromAResetZeroChainIsTheRawCipher) {
  for (const VectorCase& v : kVectors) {
    TBlowfishContext context = KeyContext(FromHex(v.Key));
    // The first round leaves its cipher block in the chain. The second gives the same answer only
    // because the reset takes that block out again.
    for (int round = 0; round < 2; ++round) {
      BlowfishResetChain(context);
      Block block = BlockFromHex(v.Plain);
      BlowfishEncryptCBC(context, block.data());
      EXPECT_EQ(block, BlockFromHex(v.Cipher)) << v.Key;
    }
  }
}

// Published vectors for keys of 1 to 24 bytes: prefixes of one key, one plain block.
TEST(Blowfish, KeysOfAnyLengthFromOneByteMatchPublishedVectors) {
  const auto key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const std::pair<size_t, const char*> cases[] = {
      {1, "F9AD597C49DB005E"},  {2, "E91D21C1D961A6D6"},  {3, "E9C2B70A1BC65CF3"},
      {7, "8BB77032F960629D"},  {8, "E87A244E2CC85E82"},  {9, "15750E7A4F4EC577"},
      {16, "93142887EE3BE15C"}, {17, "03429E838CE2D14B"}, {24, "05044B62FA52D080"},
  };
  for (auto [length, cipher] : cases) {
    TBlowfishContext context;
    BlowfishInit(context, key.data(), length);
    Block block = BlockFromHex("FEDCBA9876543210");
    BlowfishEncryptBlock(context, block.data(), block.data());
    EXPECT_EQ(block, BlockFromHex(cipher)) << length << "-byte key";
  }
}

// Blowfish mixes the key into 18 subkeys of 4 bytes and starts the key over when it runs out. A
// key of 72 equal bytes fills them exactly once, so it must give the same schedule as one byte
// used 72 times.
TEST(Blowfish, AOneByteKeyIsThatByteRepeatedOverTheKeySchedule) {
  const TBlowfishContext shortKey = KeyContext({0x5A});
  const TBlowfishContext longKey = KeyContext(std::vector<uint8_t>(72, 0x5A));
  EXPECT_EQ(std::memcmp(shortKey.KeySchedule, longKey.KeySchedule, sizeof(shortKey.KeySchedule)),
            0);
}

TEST(Blowfish, AnEmptyKeyIsRefused) {
  TBlowfishContext context;
  EXPECT_THROW(BlowfishInit(context, "", 0), Exception);
}

TEST(Blowfish, CBCChainsEachBlockOnThePreviousCipherBlockFromTheIV) {
  const Block iv = BlockFromHex("0102030405060708");
  const auto key = FromHex("0123456789ABCDEF");
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size(), iv.data());
  EXPECT_EQ(std::memcmp(context.Chain, iv.data(), 8), 0);

  Block first = BlockFromHex("1111111111111111");
  Block second = first;
  BlowfishEncryptCBC(context, first.data());
  BlowfishEncryptCBC(context, second.data());

  Block expected = BlockFromHex("1111111111111111");
  // The chain step by hand: plain XOR IV, then the raw cipher. The first byte goes in as 0x11 ^
  // 0x01 = 0x10.
  for (int i = 0; i < 8; ++i) expected[i] ^= iv[i];
  BlowfishEncryptBlock(context, expected.data(), expected.data());
  EXPECT_EQ(first, expected);
  // `expected` now holds the first cipher block, which is the chain value for the second; 0x11 is
  // every byte of the second plain block.
  for (int i = 0; i < 8; ++i) expected[i] ^= 0x11;
  BlowfishEncryptBlock(context, expected.data(), expected.data());
  EXPECT_EQ(second, expected);
  EXPECT_NE(first, second);
}

// Googletest builds a new fixture for each test, so every test starts with a newly keyed context
// whose chain no other test has moved. The key is the 16 bytes of an MD5 digest.
class BlowfishBuffer : public ::testing::Test {
 protected:
  BlowfishBuffer() {
    const TMD5Digest digest = MD5String("senha da biblioteca");
    const auto key = MD5DigestToBytes(digest);
    BlowfishInit(context_, key.data(), key.size());
    // Gives 3, 10, 17 and so on up to 136, with no byte repeated, so the two whole blocks differ
    // and a swapped or shifted block would show.
    for (size_t i = 0; i < plain_.size(); ++i) plain_[i] = static_cast<uint8_t>(i * 7 + 3);
  }

  TBlowfishContext context_;
  std::array<uint8_t, 20> plain_;
};

// 20 bytes are two blocks of 8 and a tail of 4, which neither encrypting nor decrypting touches.
TEST_F(BlowfishBuffer, WholeBlocksAreEncryptedAndTheTailIsLeftPlain) {
  auto cipher = plain_;
  BlowfishEncryptBuffer(context_, cipher.data(), cipher.size());
  EXPECT_NE(std::memcmp(cipher.data(), plain_.data(), 8), 0);
  EXPECT_NE(std::memcmp(cipher.data() + 8, plain_.data() + 8, 8), 0);
  EXPECT_EQ(std::memcmp(cipher.data() + 16, plain_.data() + 16, 4), 0);

  auto again = plain_;
  BlowfishEncryptBuffer(context_, again.data(), again.size());
  EXPECT_EQ(again, cipher) << "the chain starts afresh for every buffer";

  BlowfishDecryptBuffer(context_, cipher.data(), cipher.size());
  EXPECT_EQ(cipher, plain_);
}

TEST_F(BlowfishBuffer, BuffersShorterThanABlockAreLeftAlone) {
  auto bytes = plain_;
  BlowfishEncryptBuffer(context_, bytes.data(), 7);
  EXPECT_EQ(bytes, plain_);
  EXPECT_EQ(std::memcmp(context_.Chain, context_.IV, 8), 0);
}

// Decrypting XORs the deciphered block with the chain and then chains on the cipher block just
// read. The first block thus meets the wrong chain value, while the second meets the first cipher
// block, as it should.
TEST_F(BlowfishBuffer, DecryptingWithoutAResetSpoilsOnlyTheFirstBlock) {
  auto bytes = plain_;
  BlowfishEncryptCBC(context_, bytes.data());
  BlowfishEncryptCBC(context_, bytes.data() + 8);
  // The chain still holds the last cipher block instead of the IV.
  BlowfishDecryptCBC(context_, bytes.data());
  BlowfishDecryptCBC(context_, bytes.data() + 8);
  EXPECT_NE(std::memcmp(bytes.data(), plain_.data(), 8), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, plain_.data() + 8, 8), 0);
}

}  // namespace
}  // namespace qdb
