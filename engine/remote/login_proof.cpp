/*
 * Makes a login block that proves a password for one challenge, and opens such a block again. The
 * encoder derives the proof from the name it sends, then enciphers lead, name and proof together.
 * The decoder only splits the block: its caller still has to compute the expected proof with
 * MakeLoginProof for the same challenge and compare the two with SameLoginProof.
 */
#include "engine/remote/login_proof.h"

#include <cstring>

#include "engine/base/md5.h"
#include "engine/remote/cipher_key.h"
#include "engine/remote/secure_random.h"

namespace qdb {

namespace {

constexpr size_t kHmacBlock = 64;
constexpr size_t kRandomLead = 8;
constexpr size_t kCipherBlock = 8;

}  // namespace

TLoginChallenge NewLoginChallenge() {
  TLoginChallenge challenge;
  SecureRandomBytes(challenge.data(), challenge.size());
  return challenge;
}

TLoginProof MakeLoginProof(std::string_view userName, std::string_view password,
                           const TLoginChallenge& challenge) {
  std::array<uint8_t, kHmacBlock> key{};
  // HMAC replaces a key longer than the hash block by its digest and zero-fills a shorter one: a
  // 70-byte password becomes 16 digest bytes and 48 zeros.
  if (password.size() > kHmacBlock) {
    const auto digest = MD5DigestToBytes(MD5String(password));
    std::memcpy(key.data(), digest.data(), digest.size());
  } else if (!password.empty()) {
    std::memcpy(key.data(), password.data(), password.size());
  }
  std::array<uint8_t, kHmacBlock> pad;
  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = key[i] ^ 0x36;
  TMD5Context inner;
  MD5Init(inner);
  MD5Update(inner, pad.data(), pad.size());
  MD5Update(inner, challenge.data(), challenge.size());
  MD5Update(inner, userName.data(), userName.size());
  const auto innerDigest = MD5DigestToBytes(MD5Final(inner));
  for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = key[i] ^ 0x5c;
  TMD5Context outer;
  MD5Init(outer);
  MD5Update(outer, pad.data(), pad.size());
  MD5Update(outer, innerDigest.data(), innerDigest.size());
  return MD5DigestToBytes(MD5Final(outer));
}

bool SameLoginProof(const TLoginProof& a, const TLoginProof& b) {
  // volatile makes each round's read and write happen, so the compiler cannot end the loop at the
  // first difference.
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

std::vector<uint8_t> EncodeLoginBlock(std::string_view userName, std::string_view password,
                                      const TLoginChallenge& challenge,
                                      const std::string& encryptionPassword) {
  // The name is cut before the proof is made, because a reader of the block can recompute the
  // proof only from the name it receives.
  const std::string_view name = userName.substr(0, 255);
  const TLoginProof proof = MakeLoginProof(name, password, challenge);
  std::vector<uint8_t> block(kRandomLead);
  SecureRandomBytes(block.data(), block.size());
  block.push_back(static_cast<uint8_t>(name.size()));
  block.insert(block.end(), name.begin(), name.end());
  block.insert(block.end(), proof.begin(), proof.end());
  // A 5-byte name gives 8 + 1 + 5 + 16 = 30 bytes, padded to 32.
  block.resize((block.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
  TCipherKey(encryptionPassword).Encrypt(block.data(), static_cast<int64_t>(block.size()));
  return block;
}

bool DecodeLoginBlock(std::vector<uint8_t>& block, const std::string& encryptionPassword,
                      TLoginBlock& login) {
  const size_t smallest = kRandomLead + 1 + login.Proof.size();
  if (block.size() < smallest || block.size() % kCipherBlock != 0) return false;
  TCipherKey(encryptionPassword).Decrypt(block.data(), static_cast<int64_t>(block.size()));
  const size_t length = block[kRandomLead];
  const size_t nameAt = kRandomLead + 1;
  // smallest, 25 bytes, already counts the proof, so a 32-byte block allows a name of at most 7
  // bytes and the copy below stays inside it.
  if (length > block.size() - smallest) return false;
  login.UserName.assign(reinterpret_cast<const char*>(block.data() + nameAt), length);
  std::memcpy(login.Proof.data(), block.data() + nameAt + length, login.Proof.size());
  return true;
}

}  // namespace qdb
