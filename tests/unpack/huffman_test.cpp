// Huffman tables: the format's odd cases (empty set, lone code, codes past
// the alphabet) and the quick lookup against the plain limit[] search.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vector>
#include "unpack/huffman.h"

namespace {

// Decodes one symbol from a 16-bit pattern through the fast path.
uint32_t DecodeFrom(const HuffmanTable& table, uint32_t pattern, uint32_t* consumed) {
  uint8_t data[2 + BitReaderLookahead] = {static_cast<uint8_t>(pattern >> 8), static_cast<uint8_t>(pattern)};
  BitReader in;
  in.buffer = data;
  uint32_t symbol = DecodeSymbol(in, table);
  *consumed = static_cast<uint32_t>(in.bytePos) * 8 + in.bitPos;
  return symbol;
}

TEST(HuffmanTable, AllZeroLengthsGiveSymbolZeroIn15Bits) {
  std::vector<uint8_t> lengths(20, 0);
  HuffmanTable table;
  BuildTable(table, lengths.data(), 20);
  for (uint32_t pattern : {0x0000u, 0x1234u, 0xFFFFu}) {
    uint32_t consumed;
    EXPECT_EQ(DecodeFrom(table, pattern, &consumed), 0u);
    EXPECT_EQ(consumed, 15u);
  }
}

TEST(HuffmanTable, SingleCodeOfLengthOne) {
  std::vector<uint8_t> lengths(20, 0);
  lengths[7] = 1;
  HuffmanTable table;
  BuildTable(table, lengths.data(), 20);
  uint32_t consumed;
  EXPECT_EQ(DecodeFrom(table, 0x0000, &consumed), 7u);
  EXPECT_EQ(consumed, 1u);
  // A 1 bit has no code: the search runs to length 15, and the 14 bits after
  // it pick the entry. Far past the alphabet the format maps it to entry 0
  // (the symbol itself); just past it, to an unused entry, which holds 0.
  EXPECT_EQ(DecodeFrom(table, 0xFFFF, &consumed), 7u);
  EXPECT_EQ(consumed, 15u);
  EXPECT_EQ(DecodeFrom(table, 0x8000, &consumed), 0u);
  EXPECT_EQ(consumed, 15u);
}

TEST(HuffmanTable, SixteenCodesOfFourBits) {
  std::vector<uint8_t> lengths(16, 4);
  HuffmanTable table;
  BuildTable(table, lengths.data(), 16);
  for (uint32_t s = 0; s < 16; s++) {
    uint32_t consumed;
    EXPECT_EQ(DecodeFrom(table, (s << 12) | 0xFFF, &consumed), s);
    EXPECT_EQ(consumed, 4u);
  }
}

// The quick table must agree with the plain limit[] search for every 16-bit
// value, on complete, incomplete, over-subscribed and random length sets.
TEST(HuffmanTable, QuickLookupMatchesPlainSearch) {
  unsigned seed = 20261213;
  if (const char* s = getenv("BEX_TEST_SEED")) seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
  printf("seed %u (override with BEX_TEST_SEED)\n", seed);
  srand(seed);

  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(std::vector<uint8_t>(299, 9));                 // incomplete
  sets.push_back(std::vector<uint8_t>(299, 1));                 // badly over-subscribed
  sets.push_back(std::vector<uint8_t>(299, 15));                // all beyond the quick bits
  sets.push_back(std::vector<uint8_t>(60, 0));                  // empty
  std::vector<uint8_t> skewed(299, 0);
  for (uint32_t s = 0; s < 299; s++) skewed[s] = static_cast<uint8_t>(s < 15 ? s + 1 : 15);  // complete-ish, long tail
  sets.push_back(skewed);
  for (int round = 0; round < 300; round++) {
    uint32_t n = static_cast<uint32_t>(1 + rand() % 299);
    std::vector<uint8_t> lengths(n);
    int spread = 1 + rand() % 16;
    for (uint8_t& l : lengths) l = static_cast<uint8_t>(rand() % 3 == 0 ? 0 : (rand() % spread) & 15);
    sets.push_back(lengths);
  }

  HuffmanTable table;
  for (size_t k = 0; k < sets.size(); k++) {
    BuildTable(table, sets[k].data(), static_cast<uint32_t>(sets[k].size()));
    for (uint32_t pattern = 0; pattern < 0x10000; pattern++) {
      uint32_t plainLength;
      uint32_t plain = DecodePlain(table, pattern, &plainLength);
      uint32_t consumed;
      uint32_t fast = DecodeFrom(table, pattern, &consumed);
      if (fast != plain || consumed != plainLength) {
        FAIL() << "set " << k << " pattern " << pattern << ": fast " << fast << "/" << consumed << " plain "
               << plain << "/" << plainLength;
      }
    }
  }
}

}  // namespace
