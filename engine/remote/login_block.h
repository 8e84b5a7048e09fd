// The login block of REQUEST_LOGIN: enciphered with the server's encryption password in whole
// 8-byte blocks, and inside a length byte, the user name, a length byte and the password, padded
// with zeros. A length that points past the block's end makes the login invalid (11287) rather
// than a read past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

struct TLoginBlock {
  std::string UserName;
  std::string Password;
};

// Deciphers `block` in place and reads it; false when a length runs past its end.
bool DecodeLoginBlock(std::vector<uint8_t>& block, const std::string& encryptionPassword,
                      TLoginBlock& login);

// The enciphered block a client sends.
std::vector<uint8_t> EncodeLoginBlock(const TLoginBlock& login,
                                      const std::string& encryptionPassword);

}  // namespace qdb
