/*
 * Advances a CRC register over a long run by folding 128-bit lanes with carry-less products, then
 * reducing the last lane to 32 bits. FoldCrc32 uses instructions the processor may lack, so
 * CrcFoldingAvailable must have answered true before it is called. On other architectures the
 * answer is false and FoldCrc32 hands the register back as it came.
 */
#include "engine/storage/crc32_folding.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qdb {

#if defined(__x86_64__)

bool CrcFoldingAvailable() {
  // The processor is asked on the first call; later calls read the stored answer.
  static const bool available =
      __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
  return available;
}

// The target attribute enables these instructions for this function alone. The first 64 bytes are
// loaded without a test, so a smaller Size would read past the data and wrap len. A run of 176
// bytes takes the first 64, one step of 64 and three of 16.
__attribute__((target("pclmul,sse4.1")))
uint32_t FoldCrc32(uint32_t Register, const uint8_t* Data, size_t Size) {
  const uint8_t* buf = Data;
  size_t len = Size;
  // Powers of x modulo the reflected polynomial P that move a lane 512 bits on, 128 bits on and
  // 64 bits on, then the Barrett pair (P and the quotient of x^64 by P).
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
  x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
  x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
  x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
  // Starting from Register equals starting from zero with Register XORed into the first four
  // bytes.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(Register)));
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;
  // Four lanes of 128 bits folded forward 512 bits at a time.
  while (len >= 64) {
    // 0x00 multiplies the low halves and 0x11 the high ones. The low products come first because
    // the high ones overwrite x1 to x4.
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64;
    len -= 64;
  }
  // The four lanes into one, then the rest 128 bits at a time.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // Lanes merge oldest first: x1 moves 128 bits on to meet x2, then x3, then x4.
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
  while (len >= 16) {
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16;
    len -= 16;
  }
  // 128 bits to 64, then the Barrett reduction to 32.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  // x3, its lane already merged, becomes a mask keeping the low 32 bits of each half.
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // The remainder ends up in the second 32-bit word.
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool CrcFoldingAvailable() { return false; }

uint32_t FoldCrc32(uint32_t Register, const uint8_t*, size_t) { return Register; }

#endif

}  // namespace qdb
