// The login of a client connection, the same rule on both sides.
//
// The server's handshake reply carries a fresh random challenge of 16 bytes as its last item.
// The client answers with REQUEST_LOGIN, whose block proves the password for that challenge
// without carrying the password:
//
//   proof = HMAC-MD5(key: the user's password, message: challenge bytes then user name bytes)
//
// and the block, before it is enciphered, is
//
//   8 random bytes | 1 byte n | n bytes of user name (n <= 255) | 16 bytes of proof | zeros
//
// up to a multiple of 8 bytes, enciphered as one chain with the key of the server's encryption
// password (TCipherKey). The random first block makes equal logins encipher differently. A block
// captured on one connection proves nothing on another, whose challenge differs; the server
// compares proofs in constant time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

inline constexpr size_t kLoginChallengeSize = 16;
using TLoginChallenge = std::array<uint8_t, kLoginChallengeSize>;
using TLoginProof = std::array<uint8_t, 16>;

// A challenge from the kernel's random source.
TLoginChallenge NewLoginChallenge();

TLoginProof MakeLoginProof(std::string_view userName, std::string_view password,
                           const TLoginChallenge& challenge);
// Compares without an early exit, so the time taken tells nothing about where they differ.
bool SameLoginProof(const TLoginProof& a, const TLoginProof& b);

struct TLoginBlock {
  std::string UserName;
  TLoginProof Proof{};
};

// The block item a client sends. A user name longer than 255 bytes is cut there.
std::vector<uint8_t> EncodeLoginBlock(std::string_view userName, std::string_view password,
                                      const TLoginChallenge& challenge,
                                      const std::string& encryptionPassword);

// Deciphers `block` in place and reads it; false when its size is not whole blocks or the name
// runs past the proof.
bool DecodeLoginBlock(std::vector<uint8_t>& block, const std::string& encryptionPassword,
                      TLoginBlock& login);

}  // namespace qdb
