// Canonical Huffman decoding tables built from code lengths 0..15, with the
// format's quirks kept exactly: lengths are never checked for completeness, a
// code index past the alphabet decodes as symbols[0], an all-zero set decodes
// everything as symbol 0 in 15 bits. Decoding is a lookup on the top bits.
#pragma once
#include <stdint.h>
#include "unpack/bit_reader.h"

constexpr uint32_t HuffmanMaxSymbols = 299;  // the main table's alphabet is the largest
constexpr uint32_t HuffmanMaxLength = 15;

// Codes up to this length decode with one lookup; longer ones finish with a
// short search of limit[]. 10 bits covers nearly every literal and distance
// code in practice and keeps the main table's lookup at 2 KB.
constexpr uint32_t QuickBits = 10;

// The length sits in the low 6 bits of a quick entry because x86 shifts of a
// 64-bit register use only those bits of the count: the bit buffer shifts by
// the whole entry, and masking the length off costs nothing on the chain from
// one symbol to the next. 9 bits of symbol fit above it in 16.
constexpr uint32_t QuickShift = 6;
constexpr uint32_t QuickLengthMask = (1u << QuickShift) - 1;
// A longer code reads as a symbol past every alphabet with length 0: a caller
// that tests the symbol's range first meets it only off its common path.
constexpr uint32_t QuickLongSymbol = (1u << (16 - QuickShift)) - 1;
constexpr uint32_t QuickLongEntry = QuickLongSymbol << QuickShift;
static_assert(HuffmanMaxSymbols <= QuickLongSymbol, "symbols fit above the length");

struct HuffmanTable {
  uint32_t symbolCount;                      // alphabet size n
  uint32_t limit[HuffmanMaxLength + 1];      // first left-aligned 16-bit code past all codes of length <= L, clamped to 0xFFFF
  uint32_t firstIndex[HuffmanMaxLength + 1]; // index in symbols[] of the first code of length L
  uint16_t symbols[HuffmanMaxSymbols];       // symbols by code length, then by number; unused entries 0
  // For each QuickBits-bit prefix: (symbol << QuickShift) | code length when
  // the prefix alone decides the result, QuickLongEntry when the code is longer.
  uint16_t quick[1u << QuickBits];
};

// lengths[s] & 15 is the code length of symbol s; n <= HuffmanMaxSymbols.
void BuildTable(HuffmanTable& table, const uint8_t* lengths, uint32_t n);

// The plain decoding rule on a peeked 16-bit value: search limit[] from length 1.
// The fast path must match it for every table and every value.
uint32_t DecodePlain(const HuffmanTable& table, uint32_t peeked, uint32_t* codeLength);

// The rest of the search for codes longer than QuickBits; sets the length.
uint32_t DecodeLongSymbol(const HuffmanTable& table, uint32_t peeked, uint32_t* codeLength);

inline uint32_t DecodeSymbol(BitReader& in, const HuffmanTable& table) {
  uint32_t peeked = in.Peek16();
  uint32_t entry = table.quick[peeked >> (16 - QuickBits)];
  if (__builtin_expect(entry != QuickLongEntry, 1)) {
    in.Advance(entry & QuickLengthMask);
    return entry >> QuickShift;
  }
  uint32_t length;
  uint32_t symbol = DecodeLongSymbol(table, peeked, &length);
  in.Advance(length);
  return symbol;
}

// A code the quick lookup found too long, decoded and consumed.
inline uint32_t DecodeLongSymbol(BitBuffer64& in, const HuffmanTable& table) {
  uint32_t length;
  uint32_t symbol = DecodeLongSymbol(table, in.Peek16(), &length);
  in.Advance(length);
  return symbol;
}

inline uint32_t DecodeSymbol(BitBuffer64& in, const HuffmanTable& table) {
  uint32_t entry = table.quick[in.PeekTop(QuickBits)];
  if (__builtin_expect(entry != QuickLongEntry, 1)) {
    in.Advance(entry & QuickLengthMask);
    return entry >> QuickShift;
  }
  return DecodeLongSymbol(in, table);
}
