/*
 * Fills buffers from the kernel's random source, raw or as hexadecimal text, and throws rather
 * than return with a buffer partly filled.
 */
#include "engine/remote/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace qdb {

void SecureRandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t filled = 0;
  while (filled < count) {
    // The kernel may give fewer bytes than asked for, so each call continues after those already
    // filled.
    const ssize_t got = ::getrandom(out + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception("No random bytes available");
    }
    filled += static_cast<size_t>(got);
  }
}

std::string SecureRandomHex(size_t bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<uint8_t> raw(bytes);
  SecureRandomBytes(raw.data(), raw.size());
  std::string text;
  text.reserve(bytes * 2);
  for (const uint8_t byte : raw) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace qdb
