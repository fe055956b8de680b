// AES-128 decryption with the equivalent inverse cipher: one 1 KB table per
// row (each a byte rotation of the first), all derived at start from GF(2^8)
// arithmetic with the polynomial 0x11B, so the module stores none of them.
// Columns are little-endian words: row 0 is the low byte, which makes the
// round keys the same bytes the processor's AES instructions take.
#include "crypt/aes.h"
#include <string.h>
#include "platform/memory.h"

// The 32-bit module is built for size and goes without them.
#if defined(__x86_64__) || (defined(__i386__) && !defined(__OPTIMIZE_SIZE__))
#define BEX_AES_NI 1
#include <cpuid.h>
#include <wmmintrin.h>
#endif

namespace {
struct AesTables {
  bool built;
  bool hardware;            // the AES instructions are present
  bool useHardware;         // ... and in use
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  uint32_t inverse[4][256];  // InvMixColumns of InvSubBytes, per row
};
AesTables tables;

inline uint32_t Rotl(uint32_t x, int n) { return x << n | x >> ((32 - n) & 31); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint8_t Xtime(uint8_t x) { return static_cast<uint8_t>(x << 1 ^ ((x & 0x80) ? 0x1B : 0)); }

#ifdef BEX_AES_NI
bool ProcessorHasAes() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_AES) != 0 && (edx & bit_SSE2) != 0;
}
#endif

void BuildTables() {
  // Powers and logarithms of the generator 3.
  uint8_t power[256], logarithm[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ Xtime(x));
  }
  auto multiply = [&](uint8_t a, uint8_t b) -> uint32_t {
    return a == 0 ? 0 : power[(logarithm[a] + logarithm[b]) % 255];
  };
  for (int i = 0; i < 256; i++) {
    uint8_t inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    uint32_t s = inverse;
    for (int k = 1; k < 5; k++) s ^= static_cast<uint8_t>(inverse << k | inverse >> (8 - k));
    s ^= 0x63;
    tables.sbox[i] = static_cast<uint8_t>(s);
    tables.inverseSbox[s] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 256; i++) {
    uint8_t y = tables.inverseSbox[i];
    uint32_t column = multiply(y, 0x0E) | multiply(y, 0x09) << 8 | multiply(y, 0x0D) << 16 | multiply(y, 0x0B) << 24;
    for (int row = 0; row < 4; row++) tables.inverse[row][i] = Rotl(column, 8 * row);
  }
#ifdef BEX_AES_NI
  tables.hardware = tables.useHardware = ProcessorHasAes();
#endif
  tables.built = true;
}

inline void EnsureTables() {
  if (!tables.built) BuildTables();
}

// InvMixColumns of one column: the inverse table undoes the S-box it expects.
inline uint32_t InverseMixColumn(uint32_t w) {
  const uint8_t* s = tables.sbox;
  return tables.inverse[0][s[w & 0xFF]] ^ tables.inverse[1][s[w >> 8 & 0xFF]] ^
         tables.inverse[2][s[w >> 16 & 0xFF]] ^ tables.inverse[3][s[w >> 24]];
}

// One block as four little-endian columns, decrypted in place. Row r of
// column c comes from column c - r (InvShiftRows). Inlined into the CBC loop
// for speed, except where the module is built for size.
#ifdef __OPTIMIZE_SIZE__
inline void DecryptColumns(
#else
__attribute__((always_inline)) inline void DecryptColumns(
#endif
    const uint32_t* roundKeys, uint32_t* block) {
  const uint32_t* rk = roundKeys + 4 * AesRounds;
  const uint32_t(*t)[256] = tables.inverse;
  uint32_t s0 = block[0] ^ rk[0], s1 = block[1] ^ rk[1], s2 = block[2] ^ rk[2], s3 = block[3] ^ rk[3];
#ifndef __OPTIMIZE_SIZE__
#pragma GCC unroll 9
#endif
  for (int round = AesRounds - 1; round > 0; round--) {
    rk -= 4;
    uint32_t t0 = t[0][s0 & 0xFF] ^ t[1][s3 >> 8 & 0xFF] ^ t[2][s2 >> 16 & 0xFF] ^ t[3][s1 >> 24] ^ rk[0];
    uint32_t t1 = t[0][s1 & 0xFF] ^ t[1][s0 >> 8 & 0xFF] ^ t[2][s3 >> 16 & 0xFF] ^ t[3][s2 >> 24] ^ rk[1];
    uint32_t t2 = t[0][s2 & 0xFF] ^ t[1][s1 >> 8 & 0xFF] ^ t[2][s0 >> 16 & 0xFF] ^ t[3][s3 >> 24] ^ rk[2];
    uint32_t t3 = t[0][s3 & 0xFF] ^ t[1][s2 >> 8 & 0xFF] ^ t[2][s1 >> 16 & 0xFF] ^ t[3][s0 >> 24] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* is = tables.inverseSbox;
  auto last = [is](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return is[a & 0xFF] | static_cast<uint32_t>(is[b >> 8 & 0xFF]) << 8 |
           static_cast<uint32_t>(is[c >> 16 & 0xFF]) << 16 | static_cast<uint32_t>(is[d >> 24]) << 24;
  };
  rk = roundKeys;
  block[0] = last(s0, s3, s2, s1) ^ rk[0];
  block[1] = last(s1, s0, s3, s2) ^ rk[1];
  block[2] = last(s2, s1, s0, s3) ^ rk[2];
  block[3] = last(s3, s2, s1, s0) ^ rk[3];
}

#ifdef BEX_AES_NI
// Four blocks at a time keep the instruction pipeline full; CBC decryption
// has no dependency between blocks.
__attribute__((target("aes,sse2"))) void CbcDecryptHardware(AesDecryptor& aes, uint8_t* data, size_t blocks) {
  __m128i k[AesRounds + 1];
  for (int r = 0; r <= AesRounds; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aes.roundKeys + 4 * r));
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aes.chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);
  for (; blocks >= 4; blocks -= 4, p += 4) {
    __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1);
    __m128i c2 = _mm_loadu_si128(p + 2), c3 = _mm_loadu_si128(p + 3);
    __m128i b0 = _mm_xor_si128(c0, k[AesRounds]), b1 = _mm_xor_si128(c1, k[AesRounds]);
    __m128i b2 = _mm_xor_si128(c2, k[AesRounds]), b3 = _mm_xor_si128(c3, k[AesRounds]);
    for (int r = AesRounds - 1; r > 0; r--) {
      b0 = _mm_aesdec_si128(b0, k[r]);
      b1 = _mm_aesdec_si128(b1, k[r]);
      b2 = _mm_aesdec_si128(b2, k[r]);
      b3 = _mm_aesdec_si128(b3, k[r]);
    }
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(b0, k[0]), previous));
    _mm_storeu_si128(p + 1, _mm_xor_si128(_mm_aesdeclast_si128(b1, k[0]), c0));
    _mm_storeu_si128(p + 2, _mm_xor_si128(_mm_aesdeclast_si128(b2, k[0]), c1));
    _mm_storeu_si128(p + 3, _mm_xor_si128(_mm_aesdeclast_si128(b3, k[0]), c2));
    previous = c3;
  }
  for (; blocks > 0; blocks--, p++) {
    __m128i c = _mm_loadu_si128(p);
    __m128i b = _mm_xor_si128(c, k[AesRounds]);
    for (int r = AesRounds - 1; r > 0; r--) b = _mm_aesdec_si128(b, k[r]);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(b, k[0]), previous));
    previous = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(aes.chain), previous);
}
#endif
}  // namespace

AesDecryptor::AesDecryptor() { EnsureTables(); }

void AesExpandKey(const uint8_t key[AesKeySize], uint32_t w[AesScheduleWords]) {
  EnsureTables();
  const uint8_t* s = tables.sbox;
  for (int i = 0; i < 4; i++) w[i] = LoadLe32(key + 4 * i);
  uint8_t roundConstant = 1;
  for (int i = 4; i < AesScheduleWords; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      // RotWord moves byte 1 to byte 0: a right rotation of a little-endian word.
      t = t >> 8 | t << 24;
      t = (s[t & 0xFF] | s[t >> 8 & 0xFF] << 8 | s[t >> 16 & 0xFF] << 16 | static_cast<uint32_t>(s[t >> 24]) << 24) ^
          roundConstant;
      roundConstant = Xtime(roundConstant);
    }
    w[i] = w[i - 4] ^ t;
  }
}

uint8_t AesSubByte(uint8_t value) {
  EnsureTables();
  return tables.sbox[value];
}

bool AesHardwareAvailable() {
  EnsureTables();
  return tables.hardware;
}

void AesUseHardware(bool use) {
  EnsureTables();
  tables.useHardware = use && tables.hardware;
}

void AesDecryptor::Prepare(const uint8_t newKey[AesKeySize], const uint8_t newVector[AesBlockSize]) {
  memcpy(key, newKey, AesKeySize);
  memcpy(initVector, newVector, AesBlockSize);
  memcpy(chain, newVector, AesBlockSize);
  AesExpandKey(newKey, roundKeys);
  for (int i = 4; i < 4 * AesRounds; i++) roundKeys[i] = InverseMixColumn(roundKeys[i]);
  decrypting = true;
}

void AesDecryptor::Clear() {
  WipeMemory(this, sizeof *this);
}

void AesDecryptor::DecryptBlock(const uint8_t in[AesBlockSize], uint8_t out[AesBlockSize]) const {
  uint32_t s[4];
  for (int c = 0; c < 4; c++) s[c] = LoadLe32(in + 4 * c);
  DecryptColumns(roundKeys, s);
  for (int c = 0; c < 4; c++) StoreLe32(out + 4 * c, s[c]);
}

size_t CbcDecryptInPlace(AesDecryptor& aes, uint8_t* buffer, size_t length) {
  size_t blocks = length / AesBlockSize;
  if (buffer == nullptr || blocks == 0 || !aes.decrypting) return 0;
#ifdef BEX_AES_NI
  if (tables.useHardware) {
    CbcDecryptHardware(aes, buffer, blocks);
    return blocks * AesBlockSize;
  }
#endif
  uint32_t chain[4], block[4];
  for (int c = 0; c < 4; c++) chain[c] = LoadLe32(aes.chain + 4 * c);
  for (uint8_t* p = buffer; p < buffer + blocks * AesBlockSize; p += AesBlockSize) {
    uint32_t cipher[4];
    for (int c = 0; c < 4; c++) block[c] = cipher[c] = LoadLe32(p + 4 * c);
    DecryptColumns(aes.roundKeys, block);
    for (int c = 0; c < 4; c++) {
      StoreLe32(p + 4 * c, block[c] ^ chain[c]);
      chain[c] = cipher[c];
    }
  }
  for (int c = 0; c < 4; c++) StoreLe32(aes.chain + 4 * c, chain[c]);
  return blocks * AesBlockSize;
}
