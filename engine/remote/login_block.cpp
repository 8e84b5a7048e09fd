/*
 * Writes and reads a login block of two length-prefixed texts, encoder and decoder mirroring each
 * other under the same encryption password.
 */
#include "engine/remote/login_block.h"

#include <cstddef>

#include "engine/remote/cipher_key.h"

namespace qdb {

bool DecodeLoginBlock(std::vector<uint8_t>& block, const std::string& encryptionPassword,
                      TLoginBlock& login) {
  TCipherKey(encryptionPassword).Decrypt(block.data(), static_cast<int64_t>(block.size()));
  size_t pos = 0;
  const auto take = [&](std::string& text) {
    if (pos >= block.size()) return false;
    const size_t length = block[pos++];
    // pos is already past the length byte and at most block.size(), so the difference cannot wrap
    // below zero.
    if (length > block.size() - pos) return false;
    text.assign(reinterpret_cast<const char*>(block.data() + pos), length);
    pos += length;
    return true;
  };
  return take(login.UserName) && take(login.Password);
}

std::vector<uint8_t> EncodeLoginBlock(const TLoginBlock& login,
                                      const std::string& encryptionPassword) {
  std::vector<uint8_t> block;
  for (const std::string* text : {&login.UserName, &login.Password}) {
    // The length has to fit one byte, so a text of 300 bytes goes out as its first 255.
    const size_t length = text->size() > 255 ? 255 : text->size();
    block.push_back(static_cast<uint8_t>(length));
    block.insert(block.end(), text->begin(), text->begin() + static_cast<ptrdiff_t>(length));
  }
  // Texts of 3 and 4 bytes take 9 bytes with their lengths and go out as 16.
  block.resize((block.size() + 7) / 8 * 8, 0);
  TCipherKey(encryptionPassword).Encrypt(block.data(), static_cast<int64_t>(block.size()));
  return block;
}

}  // namespace qdb
