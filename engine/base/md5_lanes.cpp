#include "engine/base/md5_lanes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qdb {

#if defined(__SSE2__)

namespace {

// RFC 1321's table: the integer part of 2^32 * |sin(i)|, i = 1 .. 64.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr size_t kBlock = 64;

struct TLanes {
  __m128i A, B, C, D;
};

template <int S>
inline __m128i RotateLeft(__m128i x) {
  return _mm_or_si128(_mm_slli_epi32(x, S), _mm_srli_epi32(x, 32 - S));
}

inline __m128i Sine(int i) {
  return _mm_set1_epi32(static_cast<int32_t>(kSine[i]));
}

// a = b + ((a + f + x + t) <<< s)
template <int S>
inline __m128i Step(__m128i a, __m128i b, __m128i f, __m128i x, int i) {
  a = _mm_add_epi32(_mm_add_epi32(a, f), _mm_add_epi32(x, Sine(i)));
  return _mm_add_epi32(b, RotateLeft<S>(a));
}

inline __m128i F(__m128i b, __m128i c, __m128i d) {
  return _mm_xor_si128(d, _mm_and_si128(b, _mm_xor_si128(c, d)));
}
inline __m128i G(__m128i b, __m128i c, __m128i d) {
  return _mm_xor_si128(c, _mm_and_si128(d, _mm_xor_si128(b, c)));
}
inline __m128i H(__m128i b, __m128i c, __m128i d) {
  return _mm_xor_si128(_mm_xor_si128(b, c), d);
}
inline __m128i I(__m128i b, __m128i c, __m128i d) {
  return _mm_xor_si128(c, _mm_or_si128(b, _mm_xor_si128(d, _mm_set1_epi32(-1))));
}

// Word k of the four lanes' blocks in lane order, x[k] for k = 0 .. 15.
void LoadWords(const uint8_t* const* blocks, __m128i* x) {
  for (int q = 0; q < 4; ++q) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[0] + 16 * q));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[1] + 16 * q));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2] + 16 * q));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[3] + 16 * q));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    x[4 * q] = _mm_unpacklo_epi64(t0, t1);
    x[4 * q + 1] = _mm_unpackhi_epi64(t0, t1);
    x[4 * q + 2] = _mm_unpacklo_epi64(t2, t3);
    x[4 * q + 3] = _mm_unpackhi_epi64(t2, t3);
  }
}

#define QDB_MD5_ROUND(FN, a, b, c, d, k, s, i) a = Step<s>(a, b, FN(b, c, d), x[k], i)

void Compress(TLanes& state, const uint8_t* const* blocks) {
  __m128i x[16];
  LoadWords(blocks, x);
  __m128i a = state.A, b = state.B, c = state.C, d = state.D;

  QDB_MD5_ROUND(F, a, b, c, d, 0, 7, 0);
  QDB_MD5_ROUND(F, d, a, b, c, 1, 12, 1);
  QDB_MD5_ROUND(F, c, d, a, b, 2, 17, 2);
  QDB_MD5_ROUND(F, b, c, d, a, 3, 22, 3);
  QDB_MD5_ROUND(F, a, b, c, d, 4, 7, 4);
  QDB_MD5_ROUND(F, d, a, b, c, 5, 12, 5);
  QDB_MD5_ROUND(F, c, d, a, b, 6, 17, 6);
  QDB_MD5_ROUND(F, b, c, d, a, 7, 22, 7);
  QDB_MD5_ROUND(F, a, b, c, d, 8, 7, 8);
  QDB_MD5_ROUND(F, d, a, b, c, 9, 12, 9);
  QDB_MD5_ROUND(F, c, d, a, b, 10, 17, 10);
  QDB_MD5_ROUND(F, b, c, d, a, 11, 22, 11);
  QDB_MD5_ROUND(F, a, b, c, d, 12, 7, 12);
  QDB_MD5_ROUND(F, d, a, b, c, 13, 12, 13);
  QDB_MD5_ROUND(F, c, d, a, b, 14, 17, 14);
  QDB_MD5_ROUND(F, b, c, d, a, 15, 22, 15);

  QDB_MD5_ROUND(G, a, b, c, d, 1, 5, 16);
  QDB_MD5_ROUND(G, d, a, b, c, 6, 9, 17);
  QDB_MD5_ROUND(G, c, d, a, b, 11, 14, 18);
  QDB_MD5_ROUND(G, b, c, d, a, 0, 20, 19);
  QDB_MD5_ROUND(G, a, b, c, d, 5, 5, 20);
  QDB_MD5_ROUND(G, d, a, b, c, 10, 9, 21);
  QDB_MD5_ROUND(G, c, d, a, b, 15, 14, 22);
  QDB_MD5_ROUND(G, b, c, d, a, 4, 20, 23);
  QDB_MD5_ROUND(G, a, b, c, d, 9, 5, 24);
  QDB_MD5_ROUND(G, d, a, b, c, 14, 9, 25);
  QDB_MD5_ROUND(G, c, d, a, b, 3, 14, 26);
  QDB_MD5_ROUND(G, b, c, d, a, 8, 20, 27);
  QDB_MD5_ROUND(G, a, b, c, d, 13, 5, 28);
  QDB_MD5_ROUND(G, d, a, b, c, 2, 9, 29);
  QDB_MD5_ROUND(G, c, d, a, b, 7, 14, 30);
  QDB_MD5_ROUND(G, b, c, d, a, 12, 20, 31);

  QDB_MD5_ROUND(H, a, b, c, d, 5, 4, 32);
  QDB_MD5_ROUND(H, d, a, b, c, 8, 11, 33);
  QDB_MD5_ROUND(H, c, d, a, b, 11, 16, 34);
  QDB_MD5_ROUND(H, b, c, d, a, 14, 23, 35);
  QDB_MD5_ROUND(H, a, b, c, d, 1, 4, 36);
  QDB_MD5_ROUND(H, d, a, b, c, 4, 11, 37);
  QDB_MD5_ROUND(H, c, d, a, b, 7, 16, 38);
  QDB_MD5_ROUND(H, b, c, d, a, 10, 23, 39);
  QDB_MD5_ROUND(H, a, b, c, d, 13, 4, 40);
  QDB_MD5_ROUND(H, d, a, b, c, 0, 11, 41);
  QDB_MD5_ROUND(H, c, d, a, b, 3, 16, 42);
  QDB_MD5_ROUND(H, b, c, d, a, 6, 23, 43);
  QDB_MD5_ROUND(H, a, b, c, d, 9, 4, 44);
  QDB_MD5_ROUND(H, d, a, b, c, 12, 11, 45);
  QDB_MD5_ROUND(H, c, d, a, b, 15, 16, 46);
  QDB_MD5_ROUND(H, b, c, d, a, 2, 23, 47);

  QDB_MD5_ROUND(I, a, b, c, d, 0, 6, 48);
  QDB_MD5_ROUND(I, d, a, b, c, 7, 10, 49);
  QDB_MD5_ROUND(I, c, d, a, b, 14, 15, 50);
  QDB_MD5_ROUND(I, b, c, d, a, 5, 21, 51);
  QDB_MD5_ROUND(I, a, b, c, d, 12, 6, 52);
  QDB_MD5_ROUND(I, d, a, b, c, 3, 10, 53);
  QDB_MD5_ROUND(I, c, d, a, b, 10, 15, 54);
  QDB_MD5_ROUND(I, b, c, d, a, 1, 21, 55);
  QDB_MD5_ROUND(I, a, b, c, d, 8, 6, 56);
  QDB_MD5_ROUND(I, d, a, b, c, 15, 10, 57);
  QDB_MD5_ROUND(I, c, d, a, b, 6, 15, 58);
  QDB_MD5_ROUND(I, b, c, d, a, 13, 21, 59);
  QDB_MD5_ROUND(I, a, b, c, d, 4, 6, 60);
  QDB_MD5_ROUND(I, d, a, b, c, 11, 10, 61);
  QDB_MD5_ROUND(I, c, d, a, b, 2, 15, 62);
  QDB_MD5_ROUND(I, b, c, d, a, 9, 21, 63);

  state.A = _mm_add_epi32(state.A, a);
  state.B = _mm_add_epi32(state.B, b);
  state.C = _mm_add_epi32(state.C, c);
  state.D = _mm_add_epi32(state.D, d);
}

#undef QDB_MD5_ROUND

}  // namespace

void MD5BuffersOfOneLength(const uint8_t* const* messages, size_t count, size_t length,
                           TMD5Digest* digests) {
  if (count == 0) return;
  if (count > kMD5Lanes) count = kMD5Lanes;
  // Lanes without a message of their own digest the first one again; their digests are dropped.
  const uint8_t* lane[kMD5Lanes];
  for (size_t k = 0; k < kMD5Lanes; ++k) lane[k] = messages[k < count ? k : 0];
  TLanes state{_mm_set1_epi32(0x67452301), _mm_set1_epi32(static_cast<int32_t>(0xefcdab89)),
               _mm_set1_epi32(static_cast<int32_t>(0x98badcfe)), _mm_set1_epi32(0x10325476)};
  const size_t whole = length / kBlock;
  const uint8_t* blocks[kMD5Lanes];
  for (size_t n = 0; n < whole; ++n) {
    for (size_t k = 0; k < kMD5Lanes; ++k) blocks[k] = lane[k] + n * kBlock;
    Compress(state, blocks);
  }
  // The rest of each message, the 0x80 byte, zeros and the length in bits: one or two blocks.
  const size_t rest = length % kBlock;
  const size_t tailBlocks = rest < kBlock - 8 ? 1 : 2;
  alignas(16) uint8_t tails[kMD5Lanes][2 * kBlock];
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (size_t k = 0; k < kMD5Lanes; ++k) {
    uint8_t* tail = tails[k];
    if (rest > 0) std::memcpy(tail, lane[k] + whole * kBlock, rest);
    tail[rest] = 0x80;
    const size_t end = tailBlocks * kBlock;
    std::memset(tail + rest + 1, 0, end - 8 - rest - 1);
    for (size_t i = 0; i < 8; ++i) tail[end - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  for (size_t n = 0; n < tailBlocks; ++n) {
    for (size_t k = 0; k < kMD5Lanes; ++k) blocks[k] = tails[k] + n * kBlock;
    Compress(state, blocks);
  }
  alignas(16) uint32_t words[4][kMD5Lanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(words[0]), state.A);
  _mm_store_si128(reinterpret_cast<__m128i*>(words[1]), state.B);
  _mm_store_si128(reinterpret_cast<__m128i*>(words[2]), state.C);
  _mm_store_si128(reinterpret_cast<__m128i*>(words[3]), state.D);
  for (size_t k = 0; k < count; ++k)
    digests[k] = {words[0][k], words[1][k], words[2][k], words[3][k]};
}

#else

void MD5BuffersOfOneLength(const uint8_t* const* messages, size_t count, size_t length,
                           TMD5Digest* digests) {
  if (count > kMD5Lanes) count = kMD5Lanes;
  for (size_t k = 0; k < count; ++k) digests[k] = MD5Buffer(messages[k], length);
}

#endif

}  // namespace qdb
