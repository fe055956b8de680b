// SHA-1 (FIPS 180). The compression runs on a 16-word rolling schedule; with
// writeBack it stores the final sixteen words over the block, which is what
// the in-place mode of keepInput false leaves behind.
#include "crypt/sha1.h"
#include <string.h>
#include "platform/memory.h"

namespace {
inline uint32_t Rol(uint32_t x, int n) { return x << n | x >> (32 - n); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// W[t] for t >= 16, kept in slot t & 15.
inline uint32_t Schedule(uint32_t* w, int t) {
  uint32_t v = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  w[t & 15] = v;
  return v;
}

inline uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
}  // namespace

// Five rounds per step, so the roles of a..e come back to where they began.
#define SHA1_ROUND(a, b, c, d, e, F, K, W) \
  e += Rol(a, 5) + F(b, c, d) + (K) + (W);  \
  b = Rol(b, 30);
#define SHA1_FIVE(F, K, W)                   \
  SHA1_ROUND(a, b, c, d, e, F, K, W(t))     \
  SHA1_ROUND(e, a, b, c, d, F, K, W(t + 1)) \
  SHA1_ROUND(d, e, a, b, c, F, K, W(t + 2)) \
  SHA1_ROUND(c, d, e, a, b, F, K, W(t + 3)) \
  SHA1_ROUND(b, c, d, e, a, F, K, W(t + 4))

void Sha1Compress(uint32_t h[Sha1Words], uint8_t* block, bool writeBack) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBe32(block + 4 * i);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#ifdef __OPTIMIZE_SIZE__
  // The shipped module is built for size: one round in a loop.
  for (int t = 0; t < 80; t++) {
    uint32_t f, k;
    if (t < 20) {
      f = Choose(b, c, d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = Parity(b, c, d);
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = Majority(b, c, d);
      k = 0x8F1BBCDCu;
    } else {
      f = Parity(b, c, d);
      k = 0xCA62C1D6u;
    }
    uint32_t next = Rol(a, 5) + f + k + e + (t < 16 ? w[t] : Schedule(w, t));
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = next;
  }
#else
  // Unrolled, the schedule's slots are fixed and the words stay in registers.
#define SHA1_EARLY(t) ((t) < 16 ? w[t] : Schedule(w, t))
#define SHA1_LATE(t) Schedule(w, t)
#pragma GCC unroll 4
  for (int t = 0; t < 20; t += 5) { SHA1_FIVE(Choose, 0x5A827999u, SHA1_EARLY) }
#pragma GCC unroll 4
  for (int t = 20; t < 40; t += 5) { SHA1_FIVE(Parity, 0x6ED9EBA1u, SHA1_LATE) }
#pragma GCC unroll 4
  for (int t = 40; t < 60; t += 5) { SHA1_FIVE(Majority, 0x8F1BBCDCu, SHA1_LATE) }
#pragma GCC unroll 4
  for (int t = 60; t < 80; t += 5) { SHA1_FIVE(Parity, 0xCA62C1D6u, SHA1_LATE) }
#undef SHA1_EARLY
#undef SHA1_LATE
#endif
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  if (writeBack)
    for (int i = 0; i < 16; i++) StoreLe32(block + 4 * i, w[i]);
}

#undef SHA1_FIVE
#undef SHA1_ROUND

void Sha1Begin(Sha1State& state) {
  state.h[0] = 0x67452301u;
  state.h[1] = 0xEFCDAB89u;
  state.h[2] = 0x98BADCFEu;
  state.h[3] = 0x10325476u;
  state.h[4] = 0xC3D2E1F0u;
  state.bitCount = 0;
}

void Sha1Feed(Sha1State& state, uint8_t* data, size_t length, bool keepInput) {
  size_t used = static_cast<size_t>(state.bitCount >> 3) & (Sha1BlockSize - 1);
  state.bitCount += static_cast<uint64_t>(length) << 3;
  if (used + length < Sha1BlockSize) {
    memcpy(state.pending + used, data, length);
    return;
  }
  size_t fill = Sha1BlockSize - used;
  memcpy(state.pending + used, data, fill);
  Sha1Compress(state.h, state.pending, false);
  data += fill;
  length -= fill;
  // Whole blocks are compressed where they lie; only in the in-place mode do
  // they come back changed.
  for (; length >= Sha1BlockSize; data += Sha1BlockSize, length -= Sha1BlockSize)
    Sha1Compress(state.h, data, !keepInput);
  memcpy(state.pending, data, length);
}

void Sha1Finish(Sha1State& state, uint32_t out[Sha1Words], bool keepInput) {
  uint8_t tail[Sha1BlockSize + 8];
  uint64_t bits = state.bitCount;
  size_t used = static_cast<size_t>(bits >> 3) & (Sha1BlockSize - 1);
  // 0x80, zeros up to 56 mod 64, then the bit count big-endian.
  size_t padding = (used < 56 ? 56 : 120) - used;
  memset(tail, 0, padding);
  tail[0] = 0x80;
  for (int i = 0; i < 8; i++) tail[padding + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Sha1Feed(state, tail, padding + 8, keepInput);
  memcpy(out, state.h, sizeof state.h);
  WipeMemory(&state, sizeof state);
  WipeMemory(tail, sizeof tail);
}
