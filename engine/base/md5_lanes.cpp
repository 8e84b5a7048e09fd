#include "engine/base/md5_lanes.h"

#include <cstring>

namespace qdb {

// The lanes need the compiler's vector extension with its two-vector shuffle, which both GCC (12
// and later) and clang have under this name; elsewhere the lanes are digested one by one.
#if defined(__x86_64__) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define QDB_MD5_VECTOR_LANES 1
#endif
#endif

#ifdef QDB_MD5_VECTOR_LANES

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

// One 32-bit word of every lane. The compiler keeps it in one 256-bit register where the
// processor has them and in two 128-bit ones elsewhere.
typedef uint32_t TWords __attribute__((vector_size(4 * kMD5Lanes)));

#define QDB_MD5_INLINE inline __attribute__((always_inline))

// Written as macros: a function taking or giving a 256-bit vector would depend on how the
// processor's variant passes it.
#define QDB_MD5_ROTATE(x, s) (((x) << (s)) | ((x) >> (32 - (s))))
#define QDB_MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define QDB_MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define QDB_MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define QDB_MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

// Word k of the lanes' blocks in lane order, x[k] for k = 0 .. 15 (x86 reads little-endian): eight
// words of each lane read at once, then turned from rows into columns by three rounds of
// interleaving (words, pairs of words, halves).
QDB_MD5_INLINE void LoadWords(const uint8_t* const* blocks, TWords* x) {
  static_assert(kMD5Lanes == 8, "the interleaving turns eight lanes of eight words");
  for (int half = 0; half < 2; ++half) {
    TWords r[8];
    for (size_t lane = 0; lane < 8; ++lane)
      std::memcpy(&r[lane], blocks[lane] + 32 * half, sizeof(TWords));
    TWords t[8];
    for (int p = 0; p < 4; ++p) {
      t[2 * p] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
      t[2 * p + 1] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    TWords u[8];
    for (int q = 0; q < 2; ++q) {
      const TWords* a = t + 4 * q;
      TWords* out = u + 4 * q;
      out[0] = __builtin_shufflevector(a[0], a[2], 0, 1, 8, 9, 4, 5, 12, 13);
      out[1] = __builtin_shufflevector(a[0], a[2], 2, 3, 10, 11, 6, 7, 14, 15);
      out[2] = __builtin_shufflevector(a[1], a[3], 0, 1, 8, 9, 4, 5, 12, 13);
      out[3] = __builtin_shufflevector(a[1], a[3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    TWords* words = x + 8 * half;
    for (int k = 0; k < 4; ++k) {
      words[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      words[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
}

// a = b + ((a + f(b, c, d) + x[k] + sine[i]) <<< s)
#define QDB_MD5_ROUND(FN, a, b, c, d, k, s, i) \
  a = b + QDB_MD5_ROTATE(a + QDB_MD5_##FN(b, c, d) + x[k] + kSine[i], s)

QDB_MD5_INLINE void Compress(TWords* state, const uint8_t* const* blocks) {
  TWords x[16];
  LoadWords(blocks, x);
  TWords a = state[0], b = state[1], c = state[2], d = state[3];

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

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef QDB_MD5_ROUND
#undef QDB_MD5_ROTATE
#undef QDB_MD5_F
#undef QDB_MD5_G
#undef QDB_MD5_H
#undef QDB_MD5_I

}  // namespace

// Built for processors with 256-bit integer vectors and for every other; the loader picks one.
// Where the processor also has the 512-bit set's instructions on 256-bit registers, a rotation
// is one instruction instead of two shifts and an or, and each round's function of b, c and d
// one three-input logic instruction instead of two or three: the steps' chain is shorter and the
// eight lanes of a 1,100-byte row take about a quarter less time.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void MD5BuffersOfOneLength(
    const uint8_t* const* messages, size_t count, size_t length, TMD5Digest* digests) {
  if (count == 0) return;
  // One message waits on the same chain of steps either way; alone it takes a third of the
  // instructions without the lanes' loads, shuffles and padding copies.
  if (count == 1) {
    digests[0] = MD5Buffer(messages[0], length);
    return;
  }
  if (count > kMD5Lanes) count = kMD5Lanes;
  // Lanes without a message of their own digest the first one again; their digests are dropped.
  const uint8_t* lane[kMD5Lanes];
  for (size_t k = 0; k < kMD5Lanes; ++k) lane[k] = messages[k < count ? k : 0];
  TWords state[4];
  for (size_t k = 0; k < kMD5Lanes; ++k) {
    state[0][k] = 0x67452301;
    state[1][k] = 0xefcdab89;
    state[2][k] = 0x98badcfe;
    state[3][k] = 0x10325476;
  }
  const size_t whole = length / kBlock;
  const uint8_t* blocks[kMD5Lanes];
  for (size_t n = 0; n < whole; ++n) {
    for (size_t k = 0; k < kMD5Lanes; ++k) blocks[k] = lane[k] + n * kBlock;
    Compress(state, blocks);
  }
  // The rest of each message, the 0x80 byte, zeros and the length in bits: one or two blocks.
  const size_t rest = length % kBlock;
  const size_t tailBlocks = rest < kBlock - 8 ? 1 : 2;
  uint8_t tails[kMD5Lanes][2 * kBlock];
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (size_t k = 0; k < count; ++k) {
    uint8_t* tail = tails[k];
    if (rest > 0) std::memcpy(tail, lane[k] + whole * kBlock, rest);
    tail[rest] = 0x80;
    const size_t end = tailBlocks * kBlock;
    std::memset(tail + rest + 1, 0, end - 8 - rest - 1);
    std::memcpy(tail + end - 8, &bits, sizeof bits);  // little-endian, as x86 stores it
  }
  for (size_t n = 0; n < tailBlocks; ++n) {
    for (size_t k = 0; k < kMD5Lanes; ++k) blocks[k] = tails[k < count ? k : 0] + n * kBlock;
    Compress(state, blocks);
  }
  for (size_t k = 0; k < count; ++k)
    digests[k] = {state[0][k], state[1][k], state[2][k], state[3][k]};
}

#undef QDB_MD5_INLINE

#else

void MD5BuffersOfOneLength(const uint8_t* const* messages, size_t count, size_t length,
                           TMD5Digest* digests) {
  if (count > kMD5Lanes) count = kMD5Lanes;
  for (size_t k = 0; k < count; ++k) digests[k] = MD5Buffer(messages[k], length);
}

#endif

}  // namespace qdb
