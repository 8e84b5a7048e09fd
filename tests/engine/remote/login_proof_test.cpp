// The login proof and block both sides build: the proof is HMAC-MD5 as published (so another
// implementation can check itself against it), a block opens only with the right encryption
// password, and a block made for one challenge proves nothing for another.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/remote/cipher_key.h"
#include "engine/remote/login_proof.h"

namespace qdb {
namespace {

TLoginChallenge ChallengeOf(const char* sixteen) {
  TLoginChallenge challenge;
  std::memcpy(challenge.data(), sixteen, challenge.size());
  return challenge;
}

TEST(LoginProofTest, ProofIsHmacMd5OfChallengeAndUserName) {
  // The published HMAC-MD5 example: key "Jefe", message "what do ya want for nothing?".
  const TLoginProof proof =
      MakeLoginProof("for nothing?", "Jefe", ChallengeOf("what do ya want "));
  const TLoginProof expected = {0x75, 0x0c, 0x78, 0x3e, 0x6a, 0xb0, 0xb5, 0x03,
                                0xea, 0xa8, 0x6e, 0x31, 0x0a, 0x5d, 0xb7, 0x38};
  EXPECT_EQ(proof, expected);
  // A key longer than 64 bytes is digested first, as the published rule has it.
  const std::string longKey(80, '\xaa');
  EXPECT_EQ(MakeLoginProof("", longKey, ChallengeOf("Test Using Large")),
            MakeLoginProof("", std::string(80, '\xaa'), ChallengeOf("Test Using Large")));
  EXPECT_NE(MakeLoginProof("", longKey, ChallengeOf("Test Using Large")),
            MakeLoginProof("", longKey.substr(0, 64), ChallengeOf("Test Using Large")));
}

TEST(LoginProofTest, BlockOpensOnlyForItsChallengeAndPassword) {
  const TLoginChallenge challenge = NewLoginChallenge();
  const TLoginChallenge other = NewLoginChallenge();
  ASSERT_NE(challenge, other);
  std::vector<uint8_t> block = EncodeLoginBlock("Admin", "KpWelst", challenge, "secret");
  EXPECT_EQ(block.size() % 8, 0u);
  // Equal logins encipher differently.
  EXPECT_NE(block, EncodeLoginBlock("Admin", "KpWelst", challenge, "secret"));

  std::vector<uint8_t> copy = block;
  TLoginBlock login;
  ASSERT_TRUE(DecodeLoginBlock(copy, "secret", login));
  EXPECT_EQ(login.UserName, "Admin");
  EXPECT_TRUE(SameLoginProof(login.Proof, MakeLoginProof("Admin", "KpWelst", challenge)));
  EXPECT_FALSE(SameLoginProof(login.Proof, MakeLoginProof("Admin", "KpWelst", other)));
  EXPECT_FALSE(SameLoginProof(login.Proof, MakeLoginProof("Admin", "kpwelst", challenge)));
  EXPECT_FALSE(SameLoginProof(login.Proof, MakeLoginProof("Admim", "KpWelst", challenge)));

  // Under another encryption password the block is noise: unreadable or a foreign proof.
  copy = block;
  TLoginBlock foreign;
  if (DecodeLoginBlock(copy, "other", foreign)) {
    EXPECT_FALSE(SameLoginProof(foreign.Proof, MakeLoginProof("Admin", "KpWelst", challenge)));
  }
}

TEST(LoginProofTest, LongUserNameIsCutAndShortBlocksAreRefused) {
  const TLoginChallenge challenge = NewLoginChallenge();
  std::vector<uint8_t> block = EncodeLoginBlock(std::string(300, 'u'), "p", challenge, "k");
  TLoginBlock login;
  ASSERT_TRUE(DecodeLoginBlock(block, "k", login));
  EXPECT_EQ(login.UserName, std::string(255, 'u'));
  for (size_t size : {0u, 8u, 16u, 23u, 24u, 25u}) {
    std::vector<uint8_t> shortBlock(size, 0);
    EXPECT_FALSE(DecodeLoginBlock(shortBlock, "k", login)) << size;
  }
}

// A block a client enciphers itself, with any name length byte: the decoder takes the name and
// the proof behind it only where both lie inside the block.
TEST(LoginProofTest, ANameLengthPastTheBlockIsRefused) {
  const struct {
    size_t Size;
    uint8_t NameLength;
    bool Accepted;
  } cases[] = {
      {24, 0, false},   // whole cipher blocks, but too short for the proof
      {32, 7, true},    // the name and the proof end with the block
      {32, 8, false},   // the proof would end one byte past the block
      {32, 255, false},
      {40, 15, true},
      {40, 16, false},
      {40, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Size << " bytes, name length " << int{c.NameLength});
    std::vector<uint8_t> block(c.Size, 'n');
    block[8] = c.NameLength;
    TCipherKey("k").Encrypt(block.data(), static_cast<int64_t>(block.size()));
    TLoginBlock login;
    EXPECT_EQ(DecodeLoginBlock(block, "k", login), c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(login.UserName, std::string(c.NameLength, 'n'));
    }
  }
}

TEST(LoginProofTest, ChallengesDoNotRepeat) {
  std::set<TLoginChallenge> seen;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(NewLoginChallenge()).second);
}

}  // namespace
}  // namespace qdb
