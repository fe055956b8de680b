// The seven recognised filter programs run natively, with the same effect on
// VM memory and the global words as their bytecode. Registers may come from
// a hostile stream: every index stays inside VM memory and every loop is
// bounded by the area length.
#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif
#include "unpack/cpu_features.h"
#if BEX_HAVE_AVX2
#include <immintrin.h>
#endif

bool StandardFiltersPortable = false;

#if BEX_HAVE_AVX2
namespace {

bool UseAvx2() { return !StandardFiltersPortable && CpuHasAvx2; }

}  // namespace
#endif

namespace {

// The operand of a call or jump at `at` (the byte after its opcode).
inline void ConvertCallOperand(uint8_t* mem, uint32_t at, uint32_t fileOffset) {
  uint32_t pos = fileOffset + at;
  uint32_t a = VmLoad32(mem + at);
  if (static_cast<int32_t>(a) < 0) {
    if (static_cast<int32_t>(a + pos) >= 0) VmStore32(mem + at, a + 0x1000000);
  } else if (a < 0x1000000) {
    VmStore32(mem + at, a - pos);
  }
}

void ConvertCalls(uint8_t* mem, uint32_t length, uint32_t fileOffset, uint8_t second) {
  if (length >= VmGlobalAddress || length <= 4) return;
  const uint32_t end = length - 4;
  uint32_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Opcodes are a few per cent of a program's bytes: sixteen are tested at
  // once, and only the hits are walked. An operand may reach into the next
  // block, which then starts after it; the block's mask was taken before the
  // operand changed, and covers only bytes the operand does not.
  if (!StandardFiltersPortable) {
    const __m128i call = _mm_set1_epi8(static_cast<char>(0xE8));
    const __m128i jump = _mm_set1_epi8(static_cast<char>(second));
    while (i + 16 <= end) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + i));
      uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, call), _mm_cmpeq_epi8(v, jump))));
      const uint32_t base = i;
      i += 16;
      while (hits != 0) {
        const uint32_t at = base + static_cast<uint32_t>(__builtin_ctz(hits)) + 1;
        ConvertCallOperand(mem, at, fileOffset);
        if (at + 4 >= i) {
          i = at + 4;
          break;
        }
        hits &= ~0u << (at + 4 - base);
      }
    }
  }
#endif
  while (i < end) {
    uint8_t b = mem[i++];
    if (b != 0xE8 && b != second) continue;
    ConvertCallOperand(mem, i, fileOffset);
    i += 4;
  }
}

// Instruction slots of a 16-byte bundle, by template, that may hold branches.
const uint8_t BundleSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

uint32_t GetBundleBits(const uint8_t* bundle, uint32_t bit, uint32_t count) {
  return (VmLoad32(bundle + bit / 8) >> (bit & 7)) & ((1u << count) - 1);
}

void SetBundleBits(uint8_t* bundle, uint32_t bit, uint32_t count, uint32_t value) {
  uint32_t mask = ((1u << count) - 1) << (bit & 7);
  uint32_t word = VmLoad32(bundle + bit / 8);
  VmStore32(bundle + bit / 8, (word & ~mask) | ((value << (bit & 7)) & mask));
}

void ConvertBranches(uint8_t* mem, uint32_t length, uint32_t fileOffset) {
  if (length >= VmGlobalAddress || length <= 21) return;
  uint32_t bundleIndex = fileOffset >> 4;
  for (uint32_t b = 0; b < length - 21; b += 16, bundleIndex++) {
    uint32_t templ = mem[b] & 0x1F;
    if (templ < 16) continue;
    uint32_t slots = BundleSlots[templ - 16];
    for (uint32_t s = 0; s < 3; s++) {
      if (!(slots & (1u << s))) continue;
      uint32_t p = 41 * s + 5;
      if (GetBundleBits(mem + b, p + 37, 4) != 5) continue;
      SetBundleBits(mem + b, p + 13, 20, GetBundleBits(mem + b, p + 13, 20) - bundleIndex);
    }
  }
}

// Without branches: on photographs the choice is close to random, and a
// mispredicted jump per byte would cost more than the whole prediction.
inline uint32_t Paeth(int32_t left, int32_t up, int32_t upLeft) {
  int32_t a = up - upLeft, b = left - upLeft, c = a + b;
  int32_t pa = a < 0 ? -a : a, pb = b < 0 ? -b : b, pc = c < 0 ? -c : c;
  int32_t other = pb <= pc ? up : upLeft;
  return static_cast<uint32_t>(((pa <= pb) & (pa <= pc)) ? left : other);
}

#if defined(__SSE2__) && defined(__x86_64__)
// Below this row distance the segments are too short for the pass over the
// row above to pay.
constexpr uint32_t RgbSegmentRowDistance = 96;
constexpr uint32_t RgbSegmentPixels = 128;

inline int32_t RgbPredict(int32_t left, int32_t first, int32_t width, int32_t split, int32_t above, int32_t under) {
  const int32_t other = left > split ? above : under;
  return static_cast<uint32_t>(left - first) < static_cast<uint32_t>(width) ? other : left;
}

// Eight 16-bit lanes as 32-bit words, which the selects can take from memory.
inline void StoreWords(int32_t* at, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
  _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

inline __m128i LoadBytes(const uint8_t* at) {
  uint64_t word;
  memcpy(&word, at, 8);
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(word)), _mm_setzero_si128());
}
#if BEX_HAVE_AVX2
constexpr uint32_t RgbRecordBytes = 4 * RgbSegmentPixels + 32;

// Eight pixels, a four-byte slot each, the fourth byte 0.
BEX_AVX2 inline __m256i LoadPixels(const uint8_t* at) {
  const __m256i slots = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                         5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), slots);
}

inline __m128i LoadQuad(const uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

// What the pass below needs of pixels p .. p + 7 of a segment, in bytes,
// laid out as the pixels' slots: the interval as closed bounds cut to
// 0..255 (one that misses that range comes out with first > last), the
// split, the two predictions inside it with the source byte already
// subtracted, and the source bytes of the three planes. With up u and
// upLeft c, the interval runs from min(u, c) + 1 - 2 (u - c) to
// max(u, c) - 1 + 2 (c - u), each difference counted only where it is
// positive; the prediction above the split is max(u, c) and the one below
// min(u, c), and a split below 0 leaves only the first. All but the
// sources are biased by 0x80, so signed byte compares order them.
BEX_AVX2 inline void RgbPixelBounds(const uint8_t* up, const uint8_t* s0, const uint8_t* s1, const uint8_t* s2,
                                    uint32_t p, uint8_t (*records)[RgbRecordBytes]) {
  const __m256i one = _mm256_set1_epi8(1), bias = _mm256_set1_epi8(-128);
  const __m256i u = LoadPixels(up + 3 * p), c = LoadPixels(up + 3 * p - 3);
  const __m256i rise = _mm256_subs_epu8(u, c), fall = _mm256_subs_epu8(c, u);
  const __m256i high = _mm256_max_epu8(u, c), low = _mm256_min_epu8(u, c);
  const __m256i first = _mm256_subs_epu8(_mm256_subs_epu8(_mm256_adds_epu8(low, one), rise), rise);
  const __m256i last = _mm256_adds_epu8(_mm256_adds_epu8(_mm256_subs_epu8(high, one), fall), fall);
  // The split is c + fall / 2 falling and c - rise / 2 - 1 rising.
  const __m256i drop = _mm256_avg_epu8(rise, _mm256_min_epu8(rise, one));
  const __m256i halfFall = _mm256_and_si256(_mm256_srli_epi16(fall, 1), _mm256_set1_epi8(0x7F));
  const __m256i split = _mm256_subs_epu8(_mm256_adds_epu8(c, halfFall), drop);
  const __m256i under = _mm256_blendv_epi8(high, low, _mm256_cmpeq_epi8(_mm256_subs_epu8(drop, c), _mm256_setzero_si256()));
  const __m128i s01 = _mm_unpacklo_epi8(LoadQuad(s0 + p), LoadQuad(s1 + p));
  const __m128i s2z = _mm_unpacklo_epi8(LoadQuad(s2 + p), _mm_setzero_si128());
  const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(s01, s2z)),
                                            _mm_unpackhi_epi16(s01, s2z), 1);
  const uint32_t at = 4 * p;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[0] + at), _mm256_xor_si256(first, bias));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[1] + at), _mm256_xor_si256(last, bias));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[2] + at), _mm256_xor_si256(split, bias));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[3] + at), _mm256_xor_si256(_mm256_sub_epi8(high, s), bias));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[4] + at), _mm256_xor_si256(_mm256_sub_epi8(under, s), bias));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(records[5] + at), s);
}

// The pass below with the three colours of a pixel in one register: a step
// is two compares and an or beside a compare and a select, then one more
// select, three vector operations deep, where the scalar form needs some
// forty operations per pixel. The bounds of the next segment are worked
// out between the steps, in the time the steps wait on each other; so that
// its row above is decoded by then, a segment is at most a sixth of a row.
// Each step stores four bytes, the last of them the next pixel's first, so
// the pass stops a pixel short of the area's end. Returns where it stopped.
BEX_AVX2 uint32_t DecodeRgbSegmentsAvx2(uint8_t* out, uint32_t i, uint32_t length, uint32_t rowDistance,
                                        const uint8_t* s0, const uint8_t* s1, const uint8_t* s2, uint32_t* p0,
                                        uint32_t* p1, uint32_t* p2) {
  const uint8_t* up = out + 3 - rowDistance;
  const uint32_t segment = (rowDistance - 3) / 6 < RgbSegmentPixels ? (rowDistance - 3) / 6 : RgbSegmentPixels;
  const auto pixelsFrom = [&](uint32_t at) {
    const uint32_t left = at < length ? (length - at - 1) / 3 : 0;
    return left < segment ? left : segment;
  };
  alignas(32) uint8_t records[2][6][RgbRecordBytes];
  uint32_t pixels = pixelsFrom(i);
  for (uint32_t p = 0; p < pixels; p += 8) RgbPixelBounds(up + i, s0, s1, s2, p, records[0]);
  s0 += pixels, s1 += pixels, s2 += pixels;
  const __m128i bias = _mm_set1_epi8(-128);
  __m128i left = _mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(*p0 | *p1 << 8 | *p2 << 16)), bias);
  for (uint32_t b = 0; pixels != 0; b ^= 1) {
    const uint32_t next = pixelsFrom(i + 3 * pixels);
    const uint8_t* nextUp = up + i + 3 * pixels;
    const uint8_t(*now)[RgbRecordBytes] = records[b];
    for (uint32_t q = 0; q < pixels; q += 8) {
      if (q < next) RgbPixelBounds(nextUp, s0, s1, s2, q, records[b ^ 1]);
      const uint32_t end = pixels - q < 8 ? 4 * pixels : 4 * q + 32;
      for (uint32_t r = 4 * q; r < end; r += 4, i += 3) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[0] + r));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[1] + r));
        const __m128i split = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[2] + r));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[3] + r));
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[4] + r));
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now[5] + r));
        const __m128i outside = _mm_or_si128(_mm_cmpgt_epi8(first, left), _mm_cmpgt_epi8(left, last));
        const __m128i other = _mm_blendv_epi8(under, above, _mm_cmpgt_epi8(left, split));
        left = _mm_blendv_epi8(other, _mm_sub_epi8(left, source), outside);
        const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(left, bias)));
        memcpy(out + i, &bytes, 4);
      }
    }
    s0 += next, s1 += next, s2 += next;
    pixels = next;
  }
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(left, bias)));
  *p0 = bytes & 0xFF;
  *p1 = bytes >> 8 & 0xFF;
  *p2 = bytes >> 16 & 0xFF;
  return i;
}
#endif

// One pixel a step, its three colours side by side, so the serial chains
// through the left neighbours overlap. With a = up - upLeft, Paeth picks
// left exactly when left lies outside the open interval between up and
// 3 upLeft - 2 up, and inside it picks up when 2 left is on up's side of
// 3 upLeft - up. Those bounds depend only on the row above: they are worked
// out first, eight bytes at a time, for a segment no longer than the row, so
// each chain is left to a compare, two selects and a subtraction. This is
// the form for CPUs without AVX2, which lack the byte selects of the form
// above. Returns where it stopped.
uint32_t DecodeRgbSegments(uint8_t* out, uint32_t i, uint32_t length, uint32_t rowDistance, const uint8_t* s0,
                         const uint8_t* s1, const uint8_t* s2, uint32_t* p0, uint32_t* p1, uint32_t* p2) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const uint8_t* up = out + 3 - rowDistance;
  const uint32_t segment = rowDistance / 3 - 1 < RgbSegmentPixels ? rowDistance / 3 - 1 : RgbSegmentPixels;
  // Per byte: the interval's first value and width, the split, and the
  // prediction inside the interval above and below the split.
  alignas(32) int32_t bounds[5][RgbSegmentPixels * 3 + 8];
  int32_t left0 = static_cast<int32_t>(*p0), left1 = static_cast<int32_t>(*p1), left2 = static_cast<int32_t>(*p2);
  for (;;) {
    uint32_t pixels = (length - i) / 3;
    if (pixels > segment) pixels = segment;
    if (pixels == 0) break;
    for (uint32_t j = 0; j < 3 * pixels; j += 8) {
      const __m128i u = LoadBytes(up + i + j), c = LoadBytes(up + i + j - 3);
      const __m128i a = _mm_sub_epi16(u, c);
      const __m128i opposite = _mm_sub_epi16(c, _mm_add_epi16(a, a));  // 3 upLeft - 2 up
      const __m128i rising = _mm_cmpgt_epi16(a, zero);
      const __m128i both = _mm_xor_si128(u, c), below = _mm_xor_si128(u, _mm_and_si128(both, rising));
      const __m128i low = _mm_min_epi16(u, opposite), high = _mm_max_epi16(u, opposite);
      StoreWords(bounds[0] + j, _mm_add_epi16(low, one));
      StoreWords(bounds[1] + j, _mm_max_epi16(_mm_sub_epi16(_mm_sub_epi16(high, low), one), zero));
      StoreWords(bounds[2] + j, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(opposite, u), rising), 1));
      StoreWords(bounds[3] + j, _mm_xor_si128(below, both));
      StoreWords(bounds[4] + j, below);
    }
    const int32_t *first = bounds[0], *width = bounds[1], *split = bounds[2], *above = bounds[3],
                  *under = bounds[4];
    for (uint32_t j = 0; j < 3 * pixels; j += 3, i += 3) {
      left0 = (RgbPredict(left0, first[j], width[j], split[j], above[j], under[j]) - *s0++) & 0xFF;
      left1 = (RgbPredict(left1, first[j + 1], width[j + 1], split[j + 1], above[j + 1], under[j + 1]) - *s1++) & 0xFF;
      left2 = (RgbPredict(left2, first[j + 2], width[j + 2], split[j + 2], above[j + 2], under[j + 2]) - *s2++) & 0xFF;
      out[i] = static_cast<uint8_t>(left0);
      out[i + 1] = static_cast<uint8_t>(left1);
      out[i + 2] = static_cast<uint8_t>(left2);
    }
  }
  *p0 = static_cast<uint32_t>(left0);
  *p1 = static_cast<uint32_t>(left1);
  *p2 = static_cast<uint32_t>(left2);
  return i;
}

// Green back onto red and blue, five pixels a step from the first red byte.
// Each step stores sixteen bytes, the last unchanged; the next step's bytes
// are loaded before that store, so no load waits for it.
uint32_t AddGreenVector(uint8_t* out, uint32_t i, uint32_t length) {
  if (i >= length || length - i < 31) return i;  // a hostile first red byte may lie far past the area
  const __m128i reds = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  const __m128i blues = _mm_slli_si128(reds, 2);
  __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
  for (; length - i >= 31; i += 15) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i + 15));
    const __m128i green = _mm_or_si128(_mm_and_si128(_mm_srli_si128(pixels, 1), reds),
                                       _mm_and_si128(_mm_slli_si128(pixels, 1), blues));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(pixels, green));
    pixels = next;
  }
  return i;
}
#endif

// The common case of whole pixels per row: the bytes above and above-left
// belong to the same colour and are decoded already, so the three colours can
// be decoded side by side, pixel by pixel, and their chains overlap.
void DecodeRgbPixels(uint8_t* mem, uint32_t length, uint32_t rowDistance) {
  uint8_t* out = mem + length;
  const uint32_t n0 = (length + 2) / 3, n1 = (length + 1) / 3;
  const uint8_t *s0 = mem, *s1 = mem + n0, *s2 = mem + n0 + n1;
  uint32_t p0 = 0, p1 = 0, p2 = 0;
  uint32_t i = 0;
  // The first row has nothing above: each colour follows its left neighbour.
  for (; i < rowDistance; i += 3) {
    p0 = (p0 - *s0++) & 0xFF;
    p1 = (p1 - *s1++) & 0xFF;
    p2 = (p2 - *s2++) & 0xFF;
    out[i] = static_cast<uint8_t>(p0);
    out[i + 1] = static_cast<uint8_t>(p1);
    out[i + 2] = static_cast<uint8_t>(p2);
  }
  const uint8_t* up = out + 3 - rowDistance;
  const uint8_t* upLeft = out - rowDistance;
#if defined(__SSE2__) && defined(__x86_64__)
  if (rowDistance >= RgbSegmentRowDistance) {
#if BEX_HAVE_AVX2
    const uint32_t end = UseAvx2() ? DecodeRgbSegmentsAvx2(out, i, length, rowDistance, s0, s1, s2, &p0, &p1, &p2)
                                   : DecodeRgbSegments(out, i, length, rowDistance, s0, s1, s2, &p0, &p1, &p2);
#else
    const uint32_t end = DecodeRgbSegments(out, i, length, rowDistance, s0, s1, s2, &p0, &p1, &p2);
#endif
    const uint32_t pixels = (end - i) / 3;
    i += 3 * pixels;
    s0 += pixels, s1 += pixels, s2 += pixels;
  }
#endif
  for (; i + 3 <= length; i += 3) {
    p0 = (Paeth(static_cast<int32_t>(p0), up[i], upLeft[i]) - *s0++) & 0xFF;
    p1 = (Paeth(static_cast<int32_t>(p1), up[i + 1], upLeft[i + 1]) - *s1++) & 0xFF;
    p2 = (Paeth(static_cast<int32_t>(p2), up[i + 2], upLeft[i + 2]) - *s2++) & 0xFF;
    out[i] = static_cast<uint8_t>(p0);
    out[i + 1] = static_cast<uint8_t>(p1);
    out[i + 2] = static_cast<uint8_t>(p2);
  }
  if (i < length) out[i] = static_cast<uint8_t>((Paeth(static_cast<int32_t>(p0), up[i], upLeft[i]) - *s0) & 0xFF);
  if (i + 1 < length) out[i + 1] = static_cast<uint8_t>((Paeth(static_cast<int32_t>(p1), up[i + 1], upLeft[i + 1]) - *s1) & 0xFF);
}

// Paeth prediction per colour, then green added back to red and blue.
void DecodeRgb(uint8_t* mem, uint32_t length, uint32_t rowDistance, uint32_t firstRed) {
  uint8_t* out = mem + length;
  const uint32_t width = rowDistance - 3;
  if (rowDistance % 3 == 0 && rowDistance >= 6 && rowDistance <= length) {
    DecodeRgbPixels(mem, length, rowDistance);
  } else {
    const uint8_t* in = mem;
    for (uint32_t c = 0; c < 3; c++) {
      uint32_t prev = 0;
      for (uint32_t i = c; i < length; i += 3) {
        uint32_t predicted = prev;
        if (static_cast<int32_t>(i - width) >= 3) {
          // Out-of-range row distances wrap inside VM memory as addresses do.
          predicted = Paeth(static_cast<int32_t>(prev), mem[(length + i - width) & VmAddressMask],
                            mem[(length + i - rowDistance) & VmAddressMask]);
        }
        prev = (predicted - *in++) & 0xFF;
        out[i] = static_cast<uint8_t>(prev);
      }
    }
  }
  if (length < 3) return;
  uint32_t i = firstRed;
#if defined(__SSE2__) && defined(__x86_64__)
  i = AddGreenVector(out, i, length);
#endif
  for (; i < length - 2; i += 3) {
    uint8_t green = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + green);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + green);
  }
}

inline int32_t AbsInt(int32_t v) { return v < 0 ? -v : v; }

constexpr uint32_t AudioRun = 32;  // samples between adaptations of the weights

#if defined(__SSE2__) && defined(__x86_64__)
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline int32_t SumLanes(__m128i v) {
  __m128i wide = _mm_madd_epi16(v, _mm_set1_epi16(1));
  wide = _mm_add_epi32(wide, _mm_srli_si128(wide, 8));
  return _mm_cvtsi128_si32(_mm_add_epi32(wide, _mm_srli_si128(wide, 4)));
}
#endif

// The predictor of AudioPredictor (which the packer uses and this must match)
// for one channel, in a form the compiler keeps in registers: kept in a
// structure with arrays, its fields go through memory on every sample, and
// the store-to-load delays dominate. The trial predictions' errors, which
// need nothing of the chain but its deltas, are summed after each run, from
// the deltas it kept.
struct AudioChain {
  const uint8_t* in;
  uint8_t* out;
  uint32_t prevByte;
  int32_t prevDelta, d1, d2;

  // The chain from one sample to the next is cut to a subtraction, a sign
  // extension, one multiply, an add and a shift: the delta comes straight
  // from the prediction, and with d2 = delta - d1 the weights of d1 and d2
  // meet in one product; the terms of the older deltas are ready a sample
  // early. Only bits 3..10 of the sum count, so no masking is needed on it.
  inline int16_t Step(int32_t k12, int32_t k2, int32_t k3, uint32_t stride) {
    const int32_t older = k3 * d2 - k2 * d1;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    const uint32_t predicted = (8 * prevByte + static_cast<uint32_t>(k12 * prevDelta + older)) >> 3;
    const uint32_t residual = *in++;
    const uint32_t value = (predicted - residual) & 0xFF;
    *out = static_cast<uint8_t>(value);
    out += stride;
    prevDelta = static_cast<int8_t>(predicted - (residual + prevByte));
    prevByte = value;
    return static_cast<int16_t>(prevDelta);
  }
};

struct AudioChannel {
  // Stepped on a copy in locals: a channel whose address is taken keeps its
  // fields in memory, and the chain would pass through loads and stores.
  AudioChain chain;
  int32_t k1 = 0, k2 = 0, k3 = 0;
  int32_t e[7] = {};
  // The deltas of the run, behind the last three of the run before.
  int16_t deltas[3 + AudioRun] = {};

  AudioChannel(const uint8_t* input, uint8_t* output) : chain{input, output, 0, 0, 0, 0} {}

  // Sample i of the run had d1 = deltas[i + 2], d2 = d1 - deltas[i + 1] and
  // d3 = deltas[i + 1] - deltas[i].
  void SumErrors(const uint8_t* residuals, uint32_t count) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (count == AudioRun) return SumErrorsVector(residuals);
#endif
    for (uint32_t i = 0; i < count; i++) {
      const int32_t d = static_cast<int8_t>(residuals[i]) * 8;
      const int32_t e1 = deltas[i + 2], e2 = e1 - deltas[i + 1], e3 = deltas[i + 1] - deltas[i];
      e[0] += AbsInt(d);
      e[1] += AbsInt(d - e1);
      e[2] += AbsInt(d + e1);
      e[3] += AbsInt(d - e2);
      e[4] += AbsInt(d + e2);
      e[5] += AbsInt(d - e3);
      e[6] += AbsInt(d + e3);
    }
  }

#if defined(__SSE2__) && defined(__x86_64__)
  // Eight samples a step in 16-bit lanes: a term is at most 1024 + 255, so a
  // lane's four terms fit, and the lanes are summed once at the end.
  void SumErrorsVector(const uint8_t* residuals) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero;
    for (uint32_t i = 0; i < AudioRun; i += 8) {
      uint64_t bytes;
      memcpy(&bytes, residuals + i, 8);
      const __m128i d = _mm_srai_epi16(_mm_unpacklo_epi8(zero, _mm_cvtsi64_si128(static_cast<long long>(bytes))), 5);
      const __m128i back3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i));
      const __m128i back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i + 1));
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i + 2));
      const __m128i second = _mm_sub_epi16(first, back2), third = _mm_sub_epi16(back2, back3);
      s0 = _mm_add_epi16(s0, Abs16(d));
      s1 = _mm_add_epi16(s1, Abs16(_mm_sub_epi16(d, first)));
      s2 = _mm_add_epi16(s2, Abs16(_mm_add_epi16(d, first)));
      s3 = _mm_add_epi16(s3, Abs16(_mm_sub_epi16(d, second)));
      s4 = _mm_add_epi16(s4, Abs16(_mm_add_epi16(d, second)));
      s5 = _mm_add_epi16(s5, Abs16(_mm_sub_epi16(d, third)));
      s6 = _mm_add_epi16(s6, Abs16(_mm_add_epi16(d, third)));
    }
    e[0] += SumLanes(s0);
    e[1] += SumLanes(s1);
    e[2] += SumLanes(s2);
    e[3] += SumLanes(s3);
    e[4] += SumLanes(s4);
    e[5] += SumLanes(s5);
    e[6] += SumLanes(s6);
  }
#endif

  // The least summed error picks a weight to move: odd winners lower it
  // (down to -17), even ones raise it (up to 16). Sums of 32 samples stay far
  // below 2^31, so signed compares match.
  inline void Adapt() {
    int32_t least = e[0], best = 0;
    for (int32_t t = 1; t < 7; t++) {
      if (e[t] < least) least = e[t], best = t;
    }
    for (int32_t& sum : e) sum = 0;
    if (best == 1 && k1 >= -16) k1--;
    if (best == 2 && k1 < 16) k1++;
    if (best == 3 && k2 >= -16) k2--;
    if (best == 4 && k2 < 16) k2++;
    if (best == 5 && k3 >= -16) k3--;
    if (best == 6 && k3 < 16) k3++;
  }

  // Ends a run whose samples were stepped through from `residuals` on.
  inline void EndRun(const uint8_t* residuals, uint32_t count) {
    SumErrors(residuals, count);
    Adapt();  // after a short run no sample follows
    // A run shorter than three samples overlaps its own history.
    memmove(deltas, deltas + count, 3 * sizeof deltas[0]);
  }

  // The runs from sample n on, the next of `run` samples: the weights adapt
  // after a channel's first sample and then after every 32.
  void Finish(uint32_t n, uint32_t run, uint32_t samples, uint32_t stride) {
    for (; n < samples; n += run, run = AudioRun) {
      if (run > samples - n) run = samples - n;
      AudioChain c = chain;
      const int32_t k12 = k1 + k2, k2w = k2, k3w = k3;
      for (uint32_t i = 0; i < run; i++) deltas[3 + i] = c.Step(k12, k2w, k3w, stride);
      EndRun(chain.in, run);
      chain = c;
    }
  }
};

#if BEX_HAVE_AVX2
constexpr uint32_t AudioLanes = 8;

// Where a group of channels stands after its last whole run in lanes.
struct AudioLaneState {
  alignas(16) int16_t value[AudioLanes], d1[AudioLanes], d2[AudioLanes], d3[AudioLanes];
  alignas(16) int16_t k1[AudioLanes], k2[AudioLanes], k3[AudioLanes];
};

// The residuals of one run, one 16-bit lane per channel, each shifted to the
// high byte, `packed` lanes to a step as the error sums take them (a step's
// vector reaches into the next step's lanes): the channels' bytes transposed,
// eight lanes from eight bytes of each channel at a time, four lanes from
// sixteen.
BEX_AVX2 void LoadRunResiduals(const uint8_t* const* in, uint32_t packed, int16_t* rows) {
  const __m128i zero = _mm_setzero_si128();
  __m128i* out = reinterpret_cast<__m128i*>(rows);
  if (packed == 4) {
    for (uint32_t b = 0; b < AudioRun; b += 16) {
      __m128i q[4];
      for (uint32_t l = 0; l < 4; l++) q[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + b));
      const __m128i t01 = _mm_unpacklo_epi8(q[0], q[1]), t23 = _mm_unpacklo_epi8(q[2], q[3]);
      const __m128i h01 = _mm_unpackhi_epi8(q[0], q[1]), h23 = _mm_unpackhi_epi8(q[2], q[3]);
      const __m128i quads[4] = {_mm_unpacklo_epi16(t01, t23), _mm_unpackhi_epi16(t01, t23),
                                _mm_unpacklo_epi16(h01, h23), _mm_unpackhi_epi16(h01, h23)};
      for (uint32_t j = 0; j < 4; j++) {
        _mm_store_si128(out++, _mm_unpacklo_epi8(zero, quads[j]));
        _mm_store_si128(out++, _mm_unpackhi_epi8(zero, quads[j]));
      }
    }
    return;
  }
  for (uint32_t b = 0; b < AudioRun; b += 8) {
    __m128i q[AudioLanes];
    for (uint32_t l = 0; l < AudioLanes; l++) q[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[l] + b));
    const __m128i t01 = _mm_unpacklo_epi8(q[0], q[1]), t23 = _mm_unpacklo_epi8(q[2], q[3]);
    const __m128i t45 = _mm_unpacklo_epi8(q[4], q[5]), t67 = _mm_unpacklo_epi8(q[6], q[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t01, t23), u1 = _mm_unpackhi_epi16(t01, t23);
    const __m128i u2 = _mm_unpacklo_epi16(t45, t67), u3 = _mm_unpackhi_epi16(t45, t67);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                              _mm_unpackhi_epi32(u1, u3)};
    for (uint32_t j = 0; j < 4; j++) {
      _mm_store_si128(out++, _mm_unpacklo_epi8(zero, pairs[j]));
      _mm_store_si128(out++, _mm_unpackhi_epi8(zero, pairs[j]));
    }
  }
}

// The error sums of the seven trial predictions, a 16-bit lane per channel,
// over steps `from` .. `to` - 1 of a run (a multiple of eight steps). The
// run's residuals and deltas were kept `packed` lanes to a step (2, 4 or 8:
// the group's channels rounded up), so each vector holds 16 / packed steps
// and the sums cost that much less for few channels; the deltas start with
// the three steps before the run. Summed a part of the run at a time while
// the chain goes on, so that only the last part lies between the run's end
// and the weights the next run needs.
BEX_AVX2 inline void SumStepErrors(const int16_t* residuals, const int16_t* deltas, uint32_t packed, uint32_t from,
                                   uint32_t to, __m256i* e) {
  for (uint32_t at = from * packed; at < to * packed; at += 16) {
    const __m256i d = _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residuals + at)), 5);
    const __m256i back3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at));
    const __m256i back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at + packed));
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at + 2 * packed));
    const __m256i second = _mm256_sub_epi16(first, back2), third = _mm256_sub_epi16(back2, back3);
    e[0] = _mm256_add_epi16(e[0], _mm256_abs_epi16(d));
    e[1] = _mm256_add_epi16(e[1], _mm256_abs_epi16(_mm256_sub_epi16(d, first)));
    e[2] = _mm256_add_epi16(e[2], _mm256_abs_epi16(_mm256_add_epi16(d, first)));
    e[3] = _mm256_add_epi16(e[3], _mm256_abs_epi16(_mm256_sub_epi16(d, second)));
    e[4] = _mm256_add_epi16(e[4], _mm256_abs_epi16(_mm256_add_epi16(d, second)));
    e[5] = _mm256_add_epi16(e[5], _mm256_abs_epi16(_mm256_sub_epi16(d, third)));
    e[6] = _mm256_add_epi16(e[6], _mm256_abs_epi16(_mm256_add_epi16(d, third)));
  }
}

// The run's sums folded to one lane per channel and cleared for the next
// run. Lanes past `packed` come out as garbage.
BEX_AVX2 inline void FoldRunErrors(__m256i* e, uint32_t packed, __m128i* sums) {
  for (uint32_t t = 0; t < 7; t++) {
    __m128i sum = _mm_add_epi16(_mm256_castsi256_si128(e[t]), _mm256_extracti128_si256(e[t], 1));
    if (packed <= 4) sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    if (packed <= 2) sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
    // 32 terms of at most 1279 fit 16 bits unsigned; moved to signed order.
    sums[t] = _mm_xor_si128(sum, _mm_set1_epi16(-32768));
    e[t] = _mm256_setzero_si256();
  }
}

// One match of the tree below: the right side, with the higher trial
// numbers, wins only when strictly smaller.
BEX_AVX2 inline void MatchSums(__m128i* least, __m128i* best, __m128i rightLeast, __m128i rightBest) {
  const __m128i right = _mm_cmpgt_epi16(*least, rightLeast);
  *least = _mm_min_epi16(*least, rightLeast);
  *best = _mm_blendv_epi8(*best, rightBest, right);
}

// Weight `k` one step down where trial `lower` won, up where `lower` + 1
// did, within -17 .. 16.
BEX_AVX2 inline void MoveLaneWeight(__m128i* k, __m128i best, int16_t lower) {
  const __m128i down = _mm_and_si128(_mm_cmpeq_epi16(best, _mm_set1_epi16(lower)), _mm_cmpgt_epi16(*k, _mm_set1_epi16(-17)));
  const __m128i up = _mm_and_si128(_mm_cmpeq_epi16(best, _mm_set1_epi16(static_cast<int16_t>(lower + 1))),
                                   _mm_cmpgt_epi16(_mm_set1_epi16(16), *k));
  *k = _mm_sub_epi16(_mm_add_epi16(*k, down), up);
}

// The least sum, the first on ties, moves one weight by one step, per lane.
// As a tree, three compares deep rather than six, written out: as loops
// over arrays the compiler kept the tree in memory.
BEX_AVX2 inline void AdaptLanes(const __m128i* sums, __m128i* k1, __m128i* k2, __m128i* k3) {
  __m128i least0 = sums[0], least2 = sums[2], least4 = sums[4];
  __m128i best0 = _mm_setzero_si128(), best2 = _mm_set1_epi16(2), best4 = _mm_set1_epi16(4);
  MatchSums(&least0, &best0, sums[1], _mm_set1_epi16(1));
  MatchSums(&least2, &best2, sums[3], _mm_set1_epi16(3));
  MatchSums(&least4, &best4, sums[5], _mm_set1_epi16(5));
  MatchSums(&least0, &best0, least2, best2);
  MatchSums(&least4, &best4, sums[6], _mm_set1_epi16(6));
  MatchSums(&least0, &best0, least4, best4);
  MoveLaneWeight(k1, best0, 1);
  MoveLaneWeight(k2, best0, 3);
  MoveLaneWeight(k3, best0, 5);
}

// Up to eight channels at once, a 16-bit lane each, so one step of the loop
// advances every channel and the serial chain is paid once per step, not
// once per byte. Only the deltas form the chain: with S the weighted sum of
// the last deltas, the next delta is bits 3..10 of S - 8 residual, whatever
// the previous byte, and the bytes are the deltas added up. Scaled by 32,
// those bits are the high byte of a 16-bit lane. Works in whole runs while
// every lane has eight samples to spare (each step stores eight bytes, which
// may reach into later samples: the group's own or those of groups decoded
// after it); returns the samples done.
BEX_AVX2 uint32_t DecodeAudioGroup(const uint8_t* const* inputs, uint8_t* out, uint32_t stride, uint32_t lanes,
                                   uint32_t samples, AudioLaneState* state) {
  static const uint8_t silence[AudioRun] = {};
  const uint8_t* in[AudioLanes];
  uint32_t step[AudioLanes];
  for (uint32_t l = 0; l < AudioLanes; l++) {
    in[l] = l < lanes ? inputs[l] : silence;
    step[l] = l < lanes ? 1 : 0;
  }
  const uint32_t packed = lanes <= 2 ? 2 : lanes <= 4 ? 4 : AudioLanes;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  __m128i d1 = zero, d2 = zero, d3 = zero, value = zero, k1 = zero, k2 = zero, k3 = zero;
  // The residuals of this run and the next: loaded a run ahead, so that
  // their transpose runs beside the chain rather than between runs.
  alignas(16) int16_t residuals[2][AudioRun * AudioLanes + AudioLanes];
  // Each step stores a whole vector; the next step overwrites what lies past its lanes.
  alignas(16) int16_t deltas[(3 + AudioRun) * AudioLanes + AudioLanes] = {};
  __m256i errors[7] = {};
  uint32_t n = 0, run = 1;
  for (uint32_t l = 0; l < AudioLanes; l++) residuals[0][l] = static_cast<int16_t>(in[l][0] << 8);
  for (uint32_t now = 0; n + run + 8 < samples; n += run, run = AudioRun, now ^= 1) {
    if (n + run + AudioRun + 8 < samples) {
      const uint8_t* at[AudioLanes];
      for (uint32_t l = 0; l < AudioLanes; l++) at[l] = in[l] + step[l] * (n + run);
      LoadRunResiduals(at, packed, residuals[now ^ 1]);
    }
    const __m128i w12 = _mm_slli_epi16(_mm_add_epi16(k1, k2), 5), w2 = _mm_slli_epi16(k2, 5),
                  w3 = _mm_slli_epi16(k3, 5);
    uint8_t* o = out + n * stride;
    for (uint32_t i = 0; i < run; i++, o += stride) {
      if (i % 8 == 0 && i != 0) SumStepErrors(residuals[now], deltas, packed, i - 8, i, errors);
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residuals[now] + i * packed));
      __m128i older = _mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(w3, d3), _mm_mullo_epi16(w2, d2)), r);
      // Kept whole, so the chain has one add between multiply and shift.
      __asm__("" : "+x"(older));
      const __m128i delta = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w12, d1), older), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(deltas + (3 + i) * packed), delta);
      value = _mm_add_epi8(value, delta);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(value, lowBytes));
      d3 = _mm_sub_epi16(d1, d2);
      d2 = d1;
      d1 = delta;
    }
    // After a channel's first sample every trial has erred alike, so the
    // weights stay.
    if (run == AudioRun) {
      __m128i sums[7];
      SumStepErrors(residuals[now], deltas, packed, AudioRun - 8, AudioRun, errors);
      FoldRunErrors(errors, packed, sums);
      AdaptLanes(sums, &k1, &k2, &k3);
    }
    for (uint32_t j = 0; j < 3 * packed; j += AudioLanes) {  // the last three steps, for the next run
      const __m128i* from = reinterpret_cast<const __m128i*>(deltas + run * packed + j);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(deltas + j), _mm_loadu_si128(from));
    }
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(state->value), value);
  _mm_store_si128(reinterpret_cast<__m128i*>(state->d1), d1);
  _mm_store_si128(reinterpret_cast<__m128i*>(state->d2), d2);
  _mm_store_si128(reinterpret_cast<__m128i*>(state->d3), _mm_sub_epi16(d2, d3));
  _mm_store_si128(reinterpret_cast<__m128i*>(state->k1), k1);
  _mm_store_si128(reinterpret_cast<__m128i*>(state->k2), k2);
  _mm_store_si128(reinterpret_cast<__m128i*>(state->k3), k3);
  return n;
}

// One channel's chain in one 64-bit word that holds the next three sums at
// once: the next sum in the top 11 bits (bits 53..63), at bit 37 the part of
// the sum after it that the deltas known so far make, and at bit 21 that of
// the sum after that. Only bits 0..10 of a sum count (bits 3..10 are the next
// delta), so the top bits, exact mod 2^64, are all a sum needs. With the
// weights of the last delta, the one before and the one before that (w1 =
// k1 + k2, w2 = k3 - k2, w3 = -k3) packed the same way, w1 * 2^53 +
// w2 * 2^37 + w3 * 2^21, a step is
//
//   delta = word >> 56 (arithmetic);  word = delta * weights + (word << 16) + term
//
// The shift moves each partial sum up a place and drops the sum just used;
// the product adds the new delta's share to all three. What lies below the
// top bits (the two partial sums, less than 2^50 either way) could borrow
// from them; every residual term carries 2^52 so that it cannot. The chain
// from delta to delta is a shift, a multiply and an add, and the rest of a
// step is a shift, the store of the delta and, every other step, the add
// of the residual terms (see LoadPairResiduals): three instructions fewer
// than three products shifted into place.
struct PairChain {
  uint64_t weights;
  uint64_t word;

  inline int16_t Step(uint64_t nextTerm) {
    const uint64_t delta = static_cast<uint64_t>(static_cast<int64_t>(word) >> 56);
    word = delta * weights + ((word << 16) + nextTerm);
    return static_cast<int16_t>(delta);
  }

  // The last three deltas packed as the shifts placed them in the word.
  static inline uint64_t History(int16_t e1, int16_t e2, int16_t e3) {
    return static_cast<uint64_t>(static_cast<int64_t>(e1) + (static_cast<int64_t>(e2) * 65536) +
                                 (static_cast<int64_t>(e3) * 65536 * 65536));
  }

  // The first step of a run, with its new weights. The word the run before
  // left holds the sums as its weights make them, without a residual term:
  // the last three deltas times the change of weights is all that differs,
  // and it waits on the new weights, not on the chain.
  inline int16_t First(uint64_t w, uint64_t packed, uint64_t term, uint64_t nextTerm) {
    word += packed * (w - weights) + term;
    weights = w;
    return Step(nextTerm);
  }
};

// The seven trial predictions' error sums of two channels over a run, as
// SumStepErrors forms them (eight steps in 16-bit lanes, channel A and B
// alternating), e[t] for trial t. The run's first part sets them, so they
// need no clearing.
struct PairErrors {
  __m256i e0, e1, e2, e3, e4, e5, e6;

  // Steps `from` .. `from` + 7 of the run.
  BEX_AVX2 inline void Add(const int16_t* residuals, const int16_t* deltas, uint32_t from) {
    const uint32_t at = 2 * from;
    const __m256i d = _mm256_srai_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(residuals + at)), 5);
    const __m256i back3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at));
    const __m256i back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at + 2));
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deltas + at + 4));
    const __m256i second = _mm256_sub_epi16(first, back2), third = _mm256_sub_epi16(back2, back3);
    const __m256i t0 = _mm256_abs_epi16(d);
    const __m256i t1 = _mm256_abs_epi16(_mm256_sub_epi16(d, first)), t2 = _mm256_abs_epi16(_mm256_add_epi16(d, first));
    const __m256i t3 = _mm256_abs_epi16(_mm256_sub_epi16(d, second)), t4 = _mm256_abs_epi16(_mm256_add_epi16(d, second));
    const __m256i t5 = _mm256_abs_epi16(_mm256_sub_epi16(d, third)), t6 = _mm256_abs_epi16(_mm256_add_epi16(d, third));
    if (from == 0) {
      e0 = t0, e1 = t1, e2 = t2, e3 = t3, e4 = t4, e5 = t5, e6 = t6;
    } else {
      e0 = _mm256_add_epi16(e0, t0), e1 = _mm256_add_epi16(e1, t1), e2 = _mm256_add_epi16(e2, t2);
      e3 = _mm256_add_epi16(e3, t3), e4 = _mm256_add_epi16(e4, t4), e5 = _mm256_add_epi16(e5, t5);
      e6 = _mm256_add_epi16(e6, t6);
    }
  }

  // Folded to one vector per channel, the seven sums followed by 0xFFFF,
  // as the search for the least takes them: pairs of sums interleaved and
  // added, then pairs of pairs, then the halves.
  BEX_AVX2 inline void Fold(__m128i* sumsA, __m128i* sumsB) const {
    // One step's lanes at 0xFFFF: the eighth sum, which never wins.
    const __m256i pad = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
    const __m256i p01 = _mm256_add_epi16(_mm256_unpacklo_epi32(e0, e1), _mm256_unpackhi_epi32(e0, e1));
    const __m256i p23 = _mm256_add_epi16(_mm256_unpacklo_epi32(e2, e3), _mm256_unpackhi_epi32(e2, e3));
    const __m256i p45 = _mm256_add_epi16(_mm256_unpacklo_epi32(e4, e5), _mm256_unpackhi_epi32(e4, e5));
    const __m256i p67 = _mm256_add_epi16(_mm256_unpacklo_epi32(e6, pad), _mm256_unpackhi_epi32(e6, pad));
    const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi64(p01, p23), _mm256_unpackhi_epi64(p01, p23));
    const __m256i high = _mm256_add_epi16(_mm256_unpacklo_epi64(p45, p67), _mm256_unpackhi_epi64(p45, p67));
    const __m128i x = _mm_add_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i y = _mm_add_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    const __m128i lowWords = _mm_set1_epi32(0xFFFF);
    *sumsA = _mm_packus_epi32(_mm_and_si128(x, lowWords), _mm_and_si128(y, lowWords));
    *sumsB = _mm_packus_epi32(_mm_srli_epi32(x, 16), _mm_srli_epi32(y, 16));
  }
};

// The weight moves by winning trial: packed weights (see PairChain), and
// the weights themselves, a byte each over 64 (k1 in the low byte).
constexpr uint64_t PairWeightSteps[8] = {
    0, 0 - (1ull << 53), 1ull << 53, (1ull << 37) - (1ull << 53), (1ull << 53) - (1ull << 37), (1ull << 21) - (1ull << 37),
    (1ull << 37) - (1ull << 21), 0};
constexpr uint32_t PairWeightMoves[8] = {0, 0 - 1u, 1, 0 - 0x100u, 0x100, 0 - 0x10000u, 0x10000, 0};
constexpr uint32_t PairWeightsAtZero = 0x404040;

// A channel's weights after a run that trial `best` won. A weight already
// at its bound (-17 or 16) stays; that is rare, so it is a branch, and the
// next run goes on with the moved weights while the bounds are checked.
inline void MovePairWeights(uint32_t best, uint64_t* packed, uint32_t* weights) {
  const uint32_t moved = *weights + PairWeightMoves[best];
  // Each byte must stay within 64 - 17 = 47 .. 64 + 16 = 80.
  if (__builtin_expect((((moved + 0x2F2F2F) | ~(moved + 0x515151)) & 0x808080) != 0, 0)) return;
  *weights = moved;
  *packed += PairWeightSteps[best];
}

// The residuals of the run from `a` and `b` on, channel A and B alternating:
// as words shifted to the high byte, the form the error sums take, and as
// the chains' terms (see PairChain): the residual negated in the top byte,
// over the margin 2^52. The term for an even step s also carries the term
// of step s + 1, 16 bits lower, where the shift of the step between moves
// it into place, margin included; below the top bits it adds less than
// 2^40 either way, well inside the margin. So only every other step adds a
// term, which took a load and an add a step. The entries of odd steps are
// left as they are.
BEX_AVX2 inline void LoadPairResiduals(const uint8_t* a, const uint8_t* b, int16_t* words, uint64_t* terms) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i margin = _mm_set1_epi16(0x10);  // moved to the top of a 64-bit word, 2^52
  for (uint32_t h = 0; h < AudioRun; h += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + h));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + h));
    const __m128i low = _mm_unpacklo_epi8(x, y), high = _mm_unpackhi_epi8(x, y);
    const __m128i w[4] = {_mm_unpacklo_epi8(zero, low), _mm_unpackhi_epi8(zero, low), _mm_unpacklo_epi8(zero, high),
                          _mm_unpackhi_epi8(zero, high)};
#pragma GCC unroll 4
    for (uint32_t j = 0; j < 4; j++) {
      const uint32_t at = 2 * h + 8 * j;
      _mm_store_si128(reinterpret_cast<__m128i*>(words + at), w[j]);
      // A 32-bit lane per channel and step pair (s, s + 1): the top half
      // of the term, t(s) * 2^16 + t(s + 1) with t = margin - residual.
      const __m128i t = _mm_sub_epi16(margin, w[j]);
      const __m128i even = _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 0, 2, 0)), odd = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128i top = _mm_add_epi32(_mm_unpacklo_epi16(zero, even), _mm_cvtepi16_epi32(odd));
      _mm_store_si128(reinterpret_cast<__m128i*>(terms + at), _mm_unpacklo_epi32(zero, top));
      _mm_store_si128(reinterpret_cast<__m128i*>(terms + at + 4), _mm_unpackhi_epi32(zero, top));
    }
  }
}

// The output bytes of two channels, the deltas added up, eight steps at a
// time. Written a block behind the chain, like the error sums: done after
// the run, the adding up of a run's bytes was a burst of work the chain of
// the next run waited behind.
struct PairOutput {
  uint32_t stride;
  uint32_t valueA, valueB;  // the running bytes
  __m128i carry;            // with a stride of 2: the last two bytes, repeated

  BEX_AVX2 inline void Start(uint32_t s, uint32_t a, uint32_t b) {
    stride = s, valueA = a, valueB = b;
    carry = _mm_set1_epi16(static_cast<int16_t>((a & 0xFF) | (b & 0xFF) << 8));
  }

  // The eight steps from `d` on (channel A and B alternating), to `o` on.
  BEX_AVX2 inline void Block(const int16_t* d, uint8_t* o) {
    if (stride == 2) {
      // The bytes alternate between the channels: added up two bytes apart.
      const __m128i* from = reinterpret_cast<const __m128i*>(d);
      __m128i x = _mm_packs_epi16(_mm_loadu_si128(from), _mm_loadu_si128(from + 1));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
      x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi8(_mm_add_epi8(x, _mm_slli_si128(x, 8)), carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
      carry = _mm_shuffle_epi8(x, _mm_set1_epi16(0x0F0E));
      return;
    }
    for (uint32_t i = 0; i < 8; i++, o += stride) {
      valueA += static_cast<uint32_t>(d[2 * i]), valueB += static_cast<uint32_t>(d[2 * i + 1]);
      o[0] = static_cast<uint8_t>(valueA), o[1] = static_cast<uint8_t>(valueB);
    }
  }

  BEX_AVX2 inline void Finish() {
    if (stride != 2) return;
    const uint32_t both = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    valueA = both & 0xFF, valueB = both >> 8 & 0xFF;
  }
};

// Two channels, as the lanes decode them, but with the chains in scalar
// registers (see PairChain): 5 cycles a step where the vector forms take
// seven, and with only two lanes filled the vectors gain nothing on the
// chain. All else is kept out of the step: the residuals come prepared a
// run ahead, and the error sums and output bytes of each eight steps are
// made while the next eight run. Returns the samples done.
BEX_AVX2 uint32_t DecodeAudioPair(const uint8_t* const* inputs, uint8_t* out, uint32_t stride, uint32_t samples,
                                  AudioLaneState* state) {
  if (samples == 0) return 0;
  alignas(32) int16_t residuals[2][AudioRun * 2];
  // The run's last step reads a step more: zero, which leaves the word
  // without a residual term for First.
  alignas(32) uint64_t terms[2][AudioRun * 2 + 4] = {};
  alignas(32) int16_t deltas[(3 + AudioRun) * 2 + 16] = {};
  PairErrors errors;
  const uint8_t *inA = inputs[0], *inB = inputs[1];
  uint64_t packedA = 0, packedB = 0;
  uint32_t weightsA = PairWeightsAtZero, weightsB = PairWeightsAtZero;
  // The first sample is predicted as 0, and after it the weights stay
  // (every trial has erred alike).
  PairChain a = {0, 0}, b = {0, 0};
  uint32_t valueA = static_cast<uint8_t>(-inA[0]), valueB = static_cast<uint8_t>(-inB[0]);  // the running output bytes
  out[0] = static_cast<uint8_t>(valueA), out[1] = static_cast<uint8_t>(valueB);
  deltas[4] = static_cast<int8_t>(valueA), deltas[5] = static_cast<int8_t>(valueB);
  uint64_t historyA = PairChain::History(deltas[4], 0, 0), historyB = PairChain::History(deltas[5], 0, 0);
  PairOutput output;
  output.Start(stride, valueA, valueB);
  uint8_t* pending = nullptr;  // where the last block of the run before goes
  uint32_t n = 1;
  if (n + AudioRun <= samples) LoadPairResiduals(inA + n, inB + n, residuals[0], terms[0]);
  for (uint32_t now = 0; n + AudioRun <= samples; n += AudioRun, now ^= 1) {
    if (n + 2 * AudioRun <= samples) {
      LoadPairResiduals(inA + n + AudioRun, inB + n + AudioRun, residuals[now ^ 1], terms[now ^ 1]);
    }
    const uint64_t* t = terms[now];
    int16_t* d = deltas + 6;
    uint8_t* o = out + n * stride;
    d[0] = a.First(packedA, historyA, t[0], 0);
    d[1] = b.First(packedB, historyB, t[1], 0);
    // Unrolled whole: in a loop the words and terms would pass from
    // register to register on every step.
#pragma GCC unroll 4
    for (uint32_t block = 0; block < AudioRun; block += 8) {
#pragma GCC unroll 8
      for (uint32_t i = block; i < block + 8; i++) {
        if (i == 0) continue;
        d[2 * i] = a.Step(i % 2 != 0 ? t[2 * i + 2] : 0);
        d[2 * i + 1] = b.Step(i % 2 != 0 ? t[2 * i + 3] : 0);
      }
      // The block before, whose deltas are stored by now; the last block
      // of the run before is still in place while the first block runs.
      if (block != 0) {
        errors.Add(residuals[now], deltas, block - 8);
        output.Block(d + 2 * (block - 8), o + (block - 8) * stride);
      } else if (pending != nullptr) {
        output.Block(d + 2 * (AudioRun - 8), pending);
      }
    }
    pending = o + (AudioRun - 8) * stride;
    // From the registers the last steps left them in, not through memory.
    historyA = PairChain::History(d[2 * AudioRun - 2], d[2 * AudioRun - 4], d[2 * AudioRun - 6]);
    historyB = PairChain::History(d[2 * AudioRun - 1], d[2 * AudioRun - 3], d[2 * AudioRun - 5]);
    errors.Add(residuals[now], deltas, AudioRun - 8);
    __m128i sumsA, sumsB;
    errors.Fold(&sumsA, &sumsB);
    MovePairWeights(static_cast<uint32_t>(_mm_extract_epi16(_mm_minpos_epu16(sumsA), 1)), &packedA, &weightsA);
    MovePairWeights(static_cast<uint32_t>(_mm_extract_epi16(_mm_minpos_epu16(sumsB), 1)), &packedB, &weightsB);
    memcpy(deltas, deltas + 2 * AudioRun, 6 * sizeof deltas[0]);
  }
  if (pending != nullptr) output.Block(deltas + 6 + 2 * (AudioRun - 8), pending);
  output.Finish();
  valueA = output.valueA, valueB = output.valueB;
  const uint32_t value[2] = {valueA, valueB}, weights[2] = {weightsA, weightsB};
  for (uint32_t l = 0; l < 2; l++) {
    state->value[l] = static_cast<int16_t>(value[l] & 0xFF);
    state->d1[l] = deltas[4 + l];
    state->d2[l] = deltas[2 + l];
    state->d3[l] = deltas[l];
    state->k1[l] = static_cast<int16_t>((weights[l] & 0xFF) - 64);
    state->k2[l] = static_cast<int16_t>((weights[l] >> 8 & 0xFF) - 64);
    state->k3[l] = static_cast<int16_t>((weights[l] >> 16) - 64);
  }
  return n;
}

// The channels in groups of eight lanes, the last group first: its stores
// may reach into the first channels of later samples, which the groups
// before it write afterwards. A group's last samples, and a lone channel,
// go through the one-channel form.
void DecodeAudioInLanes(uint8_t* mem, uint32_t length, uint32_t stride) {
  uint8_t* out = mem + length;
  const uint32_t whole = length / stride, longer = length % stride;  // channels below `longer` have one more sample
  for (uint32_t c0 = (stride - 1) / AudioLanes * AudioLanes;; c0 -= AudioLanes) {
    const uint32_t lanes = stride - c0 < AudioLanes ? stride - c0 : AudioLanes;
    const uint8_t* inputs[AudioLanes];
    for (uint32_t l = 0; l < lanes; l++) {
      const uint32_t c = c0 + l;
      inputs[l] = mem + c * whole + (c < longer ? c : longer);
    }
    AudioLaneState state;
    const uint32_t fewest = whole + (c0 + lanes - 1 < longer ? 1 : 0);
    uint32_t n = 0;
    if (lanes == 2) n = DecodeAudioPair(inputs, out + c0, stride, fewest, &state);
    if (lanes > 2) n = DecodeAudioGroup(inputs, out + c0, stride, lanes, fewest, &state);
    for (uint32_t l = 0; l < lanes; l++) {
      const uint32_t c = c0 + l;
      AudioChannel channel(inputs[l] + n, out + c + n * stride);
      if (n > 0) {
        channel.chain.prevByte = static_cast<uint8_t>(state.value[l]);
        channel.chain.prevDelta = state.d1[l];
        channel.chain.d1 = state.d2[l];
        channel.chain.d2 = state.d2[l] - state.d3[l];
        channel.deltas[0] = state.d3[l];
        channel.deltas[1] = state.d2[l];
        channel.deltas[2] = state.d1[l];
        channel.k1 = state.k1[l];
        channel.k2 = state.k2[l];
        channel.k3 = state.k3[l];
      }
      channel.Finish(n, n > 0 ? AudioRun : 1, whole + (c < longer ? 1 : 0), stride);
    }
    if (c0 == 0) break;
  }
}

#endif

// Per channel, the adaptive predictor; the stream holds its residuals,
// channel after channel. Channels are independent, so two are decoded side
// by side, as far as both have whole runs, and their chains overlap.
void DecodeAudio(uint8_t* mem, uint32_t length, uint32_t channels) {
  uint8_t* out = mem + length;
  const uint8_t* in = mem;
  // Channels past the area have no samples; a stride past it gives each one sample.
  const uint32_t stride = channels < length ? channels : length;
#if BEX_HAVE_AVX2
  if (stride > 1 && UseAvx2()) return DecodeAudioInLanes(mem, length, stride);
#endif
  for (uint32_t c = 0; c < stride; c += 2) {
    const uint32_t samples = (length - c + stride - 1) / stride;
    AudioChannel first(in, out + c);
    in += samples;
    if (c + 1 == stride) {
      first.Finish(0, 1, samples, stride);
      break;
    }
    const uint32_t others = (length - c - 1 + stride - 1) / stride;  // at most one fewer
    AudioChannel second(in, out + c + 1);
    in += others;
    uint32_t n = 0, run = 1;
    for (; run <= others - n; n += run, run = AudioRun) {
      AudioChain a = first.chain, b = second.chain;
      const int32_t ak12 = first.k1 + first.k2, ak2 = first.k2, ak3 = first.k3;
      const int32_t bk12 = second.k1 + second.k2, bk2 = second.k2, bk3 = second.k3;
      for (uint32_t i = 0; i < run; i++) {
        first.deltas[3 + i] = a.Step(ak12, ak2, ak3, stride);
        second.deltas[3 + i] = b.Step(bk12, bk2, bk3, stride);
      }
      first.EndRun(first.chain.in, run);
      second.EndRun(second.chain.in, run);
      first.chain = a;
      second.chain = b;
    }
    first.Finish(n, run, samples, stride);
    second.Finish(n, run, others, stride);
  }
}

// Each channel's bytes lie together in the input, as differences; the
// output interleaves the channels again.
void DecodeDelta(uint8_t* mem, uint32_t length, uint32_t channels) {
  const uint8_t* in = mem;
  uint32_t stride = channels < length ? channels : length;
  for (uint32_t c = 0; c < stride; c++) {
    uint8_t prev = 0;
    for (uint32_t d = length + c; d < 2 * length; d += stride) {
      prev = static_cast<uint8_t>(prev - *in++);
      mem[d] = prev;
    }
  }
}

// 2 escapes the next byte: 2 2 is 2, 2 x is x - 32.
uint32_t DecodeEscapes(uint8_t* mem, uint32_t length) {
  uint32_t d = length;
  for (uint32_t i = 0; i < length;) {
    uint8_t b = mem[i++];
    if (b == 2) {
      b = mem[i++];
      if (b != 2) b = static_cast<uint8_t>(b - 32);
    }
    mem[d++] = b;
  }
  return d - length;
}

}  // namespace

void RunStandardFilter(FilterVm& vm, uint32_t type) {
  uint8_t* mem = vm.memory;
  uint8_t* global = mem + VmGlobalAddress;
  const uint32_t length = vm.regs[4];
  switch (type) {
    case 1:
    case 2:
      ConvertCalls(mem, length, vm.regs[6], type == 2 ? 0xE9 : 0xE8);
      return;
    case 3:
      ConvertBranches(mem, length, vm.regs[6]);
      return;
    case 4:
    case 5:
    case 6:
      VmStore32(global + GlobalOutputAddress, length);
      if (length >= VmGlobalAddress / 2) return;
      if (type == 4) DecodeRgb(mem, length, vm.regs[0], vm.regs[1]);
      if (type == 5) DecodeAudio(mem, length, vm.regs[0]);
      if (type == 6) DecodeDelta(mem, length, vm.regs[0]);
      return;
    case 7:
      if (length >= VmGlobalAddress / 2) return;
      VmStore32(global + GlobalAreaLength, DecodeEscapes(mem, length));
      VmStore32(global + GlobalOutputAddress, length);
      return;
    default:
      return;
  }
}
