// Unpredictable bytes from the kernel, for what a peer must not guess: login challenges, the
// chain start of each enciphered message, session identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdb {

// Fills `count` bytes; raises Exception when the kernel cannot supply them.
void SecureRandomBytes(void* buffer, size_t count);

// `bytes` random bytes as upper-case hexadecimal text (2 * bytes characters).
std::string SecureRandomHex(size_t bytes);

}  // namespace qdb
