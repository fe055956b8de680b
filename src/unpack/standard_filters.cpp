// The seven recognised filter programs run natively, with the same effect on
// VM memory and the global words as their bytecode. Registers may come from
// a hostile stream: every index stays inside VM memory and every loop is
// bounded by the area length.
#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"

namespace {

void ConvertCalls(uint8_t* mem, uint32_t length, uint32_t fileOffset, uint8_t second) {
  if (length >= VmGlobalAddress || length <= 4) return;
  const uint32_t end = length - 4;
  for (uint32_t i = 0; i < end;) {
    uint8_t b = mem[i++];
    if (b != 0xE8 && b != second) continue;
    uint32_t pos = fileOffset + i;
    uint32_t a = VmLoad32(mem + i);
    if (static_cast<int32_t>(a) < 0) {
      if (static_cast<int32_t>(a + pos) >= 0) VmStore32(mem + i, a + 0x1000000);
    } else if (a < 0x1000000) {
      VmStore32(mem + i, a - pos);
    }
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

inline uint32_t Distance(int32_t a, int32_t b) { return static_cast<uint32_t>(a > b ? a - b : b - a); }

// Without branches: on photographs the choice is close to random, and a
// mispredicted jump per byte would cost more than the whole prediction.
inline uint32_t Paeth(int32_t left, int32_t up, int32_t upLeft) {
  int32_t a = up - upLeft, b = left - upLeft, c = a + b;
  int32_t pa = a < 0 ? -a : a, pb = b < 0 ? -b : b, pc = c < 0 ? -c : c;
  int32_t other = pb <= pc ? up : upLeft;
  return static_cast<uint32_t>((pa <= pb) & (pa <= pc) ? left : other);
}

// The common case of whole pixels per row: the bytes above and above-left
// belong to the same colour and are decoded already, so the three colours can
// be decoded side by side, pixel by pixel, and their chains overlap.
void DecodeRgbPixels(uint8_t* mem, uint32_t length, uint32_t rowDistance) {
  uint8_t* out = mem + length;
  const uint32_t n0 = (length + 2) / 3, n1 = (length + 1) / 3;
  const uint8_t* src[3] = {mem, mem + n0, mem + n0 + n1};
  uint32_t prev[3] = {};
  uint32_t i = 0;
  for (; i < rowDistance; i++) {
    uint32_t c = i % 3;
    prev[c] = (prev[c] - *src[c]++) & 0xFF;
    out[i] = static_cast<uint8_t>(prev[c]);
  }
  const uint8_t* up = out + 3 - rowDistance;
  const uint8_t* upLeft = out - rowDistance;
  const uint8_t *s0 = src[0], *s1 = src[1], *s2 = src[2];
  uint32_t p0 = prev[0], p1 = prev[1], p2 = prev[2];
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
  for (uint32_t i = firstRed; i < length - 2; i += 3) {
    uint8_t green = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + green);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + green);
  }
}

// Per channel, the adaptive predictor; the stream holds its residuals.
void DecodeAudio(uint8_t* mem, uint32_t length, uint32_t channels) {
  uint8_t* out = mem + length;
  const uint8_t* in = mem;
  // Channels past the area have no samples; a stride past it gives each one sample.
  uint32_t stride = channels < length ? channels : length;
  for (uint32_t c = 0; c < stride; c++) {
    AudioPredictor predictor;
    for (uint32_t i = c; i < length; i += stride) {
      uint32_t residual = *in++;
      uint32_t value = (predictor.Predict() - residual) & 0xFF;
      out[i] = static_cast<uint8_t>(value);
      predictor.Update(value, residual);
    }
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
