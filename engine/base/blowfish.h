// The engine's default block cipher: Blowfish (64-bit blocks, 16 rounds) in CBC mode.
//
// Hosts may replace it through the engine's encryption hooks; nothing outside those hooks calls it.
// The engine keys it with the 16-byte MD5 digest of a password's 8-bit text and no initialisation
// vector, and starts the chain afresh for every buffer, so a plain buffer under one password always
// gives the same cipher buffer.
//
// The key context is 4,184 bytes, in this order: the initialisation vector (8 bytes), the current
// chain value (8 bytes), the four S-boxes (4 x 256 32-bit words) and the P-array (18 words). It
// changes with every CBC block, so one context must not serve two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdb {

struct TBlowfishContext {
  uint8_t IV[8];
  uint8_t Chain[8];
  // The S-boxes then the P-array; only the functions below touch it.
  alignas(4) unsigned char KeySchedule[4168];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Builds a key context: the published initial S-boxes and P-array mixed with the key (its bytes
// repeated cyclically over the 72 bytes of the P-array, so a one-byte key is that byte 72 times),
// and iv, or 8 zero bytes when iv is null, as both the IV and the chain value. A key of length 0
// raises Exception: the cipher needs at least one key byte. Blowfish's rare weak keys are accepted.
void BlowfishInit(TBlowfishContext& context, const void* key, size_t keyLength,
                  const uint8_t* iv = nullptr);

// The raw cipher on one 8-byte block; in and out may be the same memory.
void BlowfishEncryptBlock(const TBlowfishContext& context, const uint8_t* in, uint8_t* out);
void BlowfishDecryptBlock(const TBlowfishContext& context, const uint8_t* in, uint8_t* out);

// One 8-byte block in place in CBC mode, advancing the chain.
void BlowfishEncryptCBC(TBlowfishContext& context, uint8_t* block);
void BlowfishDecryptCBC(TBlowfishContext& context, uint8_t* block);

// Starts the chain again from the IV.
void BlowfishResetChain(TBlowfishContext& context);

// A whole buffer in place as one chain from the IV: size div 8 blocks in CBC mode, the last
// size mod 8 bytes left as they are (a buffer shorter than 8 bytes is not changed), then the chain
// is reset for the next buffer.
void BlowfishEncryptBuffer(TBlowfishContext& context, void* buffer, size_t size);
void BlowfishDecryptBuffer(TBlowfishContext& context, void* buffer, size_t size);

}  // namespace qdb
