// The engine's encryption operations: through the host's hooks when set, else Blowfish in CBC
// mode keyed without an initialisation vector.
//
// A cipher context is an opaque block and its size, made by CryptoInit from a key (callers pass
// the 16-byte MD5 digest of a password's 8-bit text) and handed back to every other operation. It
// is allocated with malloc, by the engine or by a crypto-init hook alike, and released with
// CryptoFree. The chain value inside changes with every block, so one context must not serve two
// threads at once.
#pragma once

#include <cstdint>

namespace qdb {

// A new context for the key; the engine's own is the 4,184-byte Blowfish key context.
void CryptoInit(const void* key, int32_t keyLen, void*& outData, int32_t& outDataBytes);
// Releases a context and sets the pointer to null.
void CryptoFree(void*& data);

// One 8-byte block in place.
void EncryptBlock(void* data, void* blockBuffer);
void DecryptBlock(void* data, void* blockBuffer);
// Starts the chain again from the context's initialisation vector.
void CryptoReset(void* data);

// BufferSize div 8 consecutive blocks in place as one chain, the last BufferSize mod 8 bytes
// left as they are, then always CryptoReset, also when a block operation raises. So a plain
// buffer always gives the same cipher buffer under one context.
void Encrypt(void* data, void* buffer, int32_t bufferSize);
void Decrypt(void* data, void* buffer, int32_t bufferSize);

}  // namespace qdb
