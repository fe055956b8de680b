// Symbol layout and slot tables of the method 29 stream as seen from the
// writing side: which symbol, slot and extra bits carry a length or distance.
// Only the LZ block kind is covered; PPM blocks and filters are not written.
#pragma once

#include <cstdint>

namespace bexpack {

constexpr int kMainSymbols = 299;
constexpr int kDistSymbols = 60;
constexpr int kLowDistSymbols = 17;
constexpr int kRepLenSymbols = 28;
constexpr int kTableSymbols = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;  // 404
constexpr int kBitLenSymbols = 20;

constexpr int kSymEndOfBlock = 256;
constexpr int kSymFilter = 257;
constexpr int kSymRepeatLast = 258;
constexpr int kSymRecent = 259;  // 259..262: recent distance 0..3
constexpr int kSymShort = 263;   // 263..270: length 2 at a short distance
constexpr int kSymLong = 271;    // 271..298: length slot, then a distance

// Distance at and beyond which a long match's length carries a bonus of one
// and then two: such matches must be at least 4 and 5 bytes long.
constexpr uint32_t kBonusDistance1 = 0x2000;
constexpr uint32_t kBonusDistance2 = 0x40000;

struct SlotCode {
  uint8_t slot;
  uint8_t bits;
  uint32_t base;
};

// Slot of a length value (0..255) in the 28-slot length table.
SlotCode LengthSlot(uint32_t value);
// Slot of distance − 1 (0..0x3FFFFF) in the 60-slot distance table.
SlotCode DistanceSlot(uint32_t value);
// Slot of distance − 1 (0..255) among the eight short-distance codes.
SlotCode ShortSlot(uint32_t value);

inline uint32_t LongLengthBonus(uint32_t distance) {
  return (distance >= kBonusDistance1 ? 1 : 0) + (distance >= kBonusDistance2 ? 1 : 0);
}
// Shortest match a long-match code can carry at this distance.
inline uint32_t MinLongLength(uint32_t distance) { return 3 + LongLengthBonus(distance); }

}  // namespace bexpack
