// Slot lookups for lengths and distances, built once from the per-slot bit
// counts; they are the inverse of the decoder's base tables.
#include "writer/stream_codes.h"

namespace bexpack {

namespace {

// Four reverse lookups, each mapping a value straight to its slot, extra-bit count and slot base;
// the constructor fills every entry from the bit-count rules alone, with no stored base table.
struct Tables {
  SlotCode length[256];
  SlotCode distSmall[2048];  // distance − 1 below 2048
  SlotCode distLarge[4096];  // distance − 1 >> 10, from 2048 on (all bases there are multiples of 1024)
  SlotCode shortDist[256];

  Tables() {
    uint32_t base = 0;
    for (int slot = 0; slot < 28; ++slot) {
      // Slots 0..7 carry no extra bits; from slot 8 each group of four slots adds one bit, so slot
      // 8 has base 8 and covers 8..9. Values at or above 256 are cut off by the inner loop.
      uint8_t bits = slot < 8 ? 0 : static_cast<uint8_t>((slot - 8) / 4 + 1);
      for (uint32_t v = base; v < base + (1u << bits) && v < 256; ++v) length[v] = {static_cast<uint8_t>(slot), bits, base};
      base += 1u << bits;
    }
    base = 0;
    for (int slot = 0; slot < 60; ++slot) {
      // Distance slots 0..3 have no extra bits, slots 4..33 gain one bit every two slots (slot 4:
      // base 4, values 4..5), slots 34..47 have 16 bits and slots 48..59 have 18.
      uint8_t bits = slot < 4 ? 0 : slot < 34 ? static_cast<uint8_t>((slot - 4) / 2 + 1) : slot < 48 ? 16 : 18;
      SlotCode code = {static_cast<uint8_t>(slot), bits, base};
      // The end is computed in 64 bits so that base plus the slot size cannot wrap.
      uint64_t end = static_cast<uint64_t>(base) + (1u << bits);
      for (uint64_t v = base; v < end && v < 2048; ++v) distSmall[v] = code;
      // Starts at 2048 even when the slot begins lower, so a slot that spans 2048 fills both
      // tables; each distLarge entry stands for 1024 consecutive values.
      for (uint64_t v = base < 2048 ? 2048 : base; v < end; v += 1024) distLarge[v >> 10] = code;
      base = static_cast<uint32_t>(end);
    }
    // The eight short slots cover 0..255 with no gap: the last base 192 plus 64 values ends at
    // 256.
    static const uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    for (int slot = 0; slot < 8; ++slot) {
      for (uint32_t v = kShortBase[slot]; v < kShortBase[slot] + (1u << kShortBits[slot]); ++v)
        shortDist[v] = {static_cast<uint8_t>(slot), kShortBits[slot], kShortBase[slot]};
    }
  }
};

// Function-local static: built once, on first use.
const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

SlotCode LengthSlot(uint32_t value) { return GetTables().length[value]; }

SlotCode DistanceSlot(uint32_t value) {
  const Tables& t = GetTables();
  // Example: value 5000 is not below 2048, so it reads distLarge[5000 >> 10] = distLarge[4].
  return value < 2048 ? t.distSmall[value] : t.distLarge[value >> 10];
}

SlotCode ShortSlot(uint32_t value) { return GetTables().shortDist[value]; }

}  // namespace bexpack
