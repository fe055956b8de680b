// Building canonical Huffman tables and the slow half of symbol decoding.
// No validation of the lengths: over-subscribed and incomplete sets decode the
// way the limit[] rule says, which the quick table reproduces bit for bit.
#include "unpack/huffman.h"

namespace {

// Code index of a code of length L for the peeked value, with the format's
// rule that an index past the alphabet means entry 0.
inline uint32_t SymbolAt(const HuffmanTable& table, uint32_t peeked, uint32_t length) {
  uint32_t index = ((peeked - table.limit[length - 1]) >> (16 - length)) + table.firstIndex[length];
  if (index >= table.symbolCount) index = 0;
  return table.symbols[index];
}

// The prefix decides the outcome for codes up to QuickBits long: limit[L] is a
// multiple of 2^(16-L) unless clamped to 0xFFFF, which every peeked value with
// its lowest bit cleared is below, so both the length search and the index
// depend only on the top L bits. Limits never decrease, so the prefixes of
// length L form one range, [limit[L-1], limit[L]), in which each run of
// 2^(QuickBits-L) prefixes shares one index: the table fills run by run.
void BuildQuickTable(HuffmanTable& table) {
  constexpr uint32_t prefixes = 1u << QuickBits;
  uint32_t prefix = 0;
  for (uint32_t length = 1; length <= QuickBits && prefix < prefixes; length++) {
    uint32_t limit = table.limit[length];
    uint32_t end = limit >= 0xFFFF ? prefixes : limit >> (16 - QuickBits);
    uint32_t run = 1u << (QuickBits - length);
    while (prefix < end) {
      uint32_t entry = (SymbolAt(table, prefix << (16 - QuickBits), length) << QuickShift) | length;
      for (uint32_t i = 0; i < run; i++) table.quick[prefix + i] = static_cast<uint16_t>(entry);
      prefix += run;
    }
  }
  for (; prefix < prefixes; prefix++) table.quick[prefix] = QuickLongEntry;
}

}  // namespace

void BuildTable(HuffmanTable& table, const uint8_t* lengths, uint32_t n) {
  uint32_t count[HuffmanMaxLength + 1] = {};
  for (uint32_t s = 0; s < n; s++) count[lengths[s] & 15]++;
  count[0] = 0;
  for (uint32_t s = 0; s < n; s++) table.symbols[s] = 0;

  // Each code length adds count[L] codes; code ends as the first code of length
  // L+1, so limit[L] is it left-aligned. At most 299 * 2^16, so no overflow.
  uint32_t code = 0;
  table.limit[0] = 0;
  table.firstIndex[0] = 0;
  for (uint32_t length = 1; length <= HuffmanMaxLength; length++) {
    code = (code + count[length]) * 2;
    uint32_t limit = code << (HuffmanMaxLength - length);
    table.limit[length] = limit > 0xFFFF ? 0xFFFF : limit;
    table.firstIndex[length] = table.firstIndex[length - 1] + count[length - 1];
  }

  uint32_t next[HuffmanMaxLength + 1];
  for (uint32_t length = 0; length <= HuffmanMaxLength; length++) next[length] = table.firstIndex[length];
  for (uint32_t s = 0; s < n; s++) {
    uint32_t length = lengths[s] & 15;
    if (length != 0) table.symbols[next[length]++] = static_cast<uint16_t>(s);
  }
  table.symbolCount = n;
  BuildQuickTable(table);
}

uint32_t DecodePlain(const HuffmanTable& table, uint32_t peeked, uint32_t* codeLength) {
  peeked &= 0xFFFE;
  uint32_t length = 1;
  while (length < HuffmanMaxLength && peeked >= table.limit[length]) length++;
  *codeLength = length;
  return SymbolAt(table, peeked, length);
}

uint32_t DecodeLongSymbol(const HuffmanTable& table, uint32_t peeked, uint32_t* codeLength) {
  peeked &= 0xFFFE;
  uint32_t length = QuickBits + 1;
  while (length < HuffmanMaxLength && peeked >= table.limit[length]) length++;
  *codeLength = length;
  return SymbolAt(table, peeked, length);
}
