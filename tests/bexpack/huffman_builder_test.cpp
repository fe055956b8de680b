// Code lengths from the Huffman builder: complete prefix codes within the
// length limit even for skewed counts, and canonical codes that decode back.
#include <gtest/gtest.h>

#include <vector>

#include "writer/huffman_builder.h"

namespace {

// Sum of 2^-length over used symbols, scaled by 2^15.
uint32_t KraftSum(const std::vector<uint8_t>& lengths) {
  // Each used symbol adds 2^(15 - length). A complete prefix code sums to exactly 2^15; for
  // example, lengths 1, 2, 2 give 16384 + 8192 + 8192.
  uint32_t sum = 0;
  for (uint8_t l : lengths) {
    if (l != 0) sum += 1u << (15 - l);
  }
  return sum;
}

TEST(HuffmanBuilder, LengthsFormCompleteCodesWithinTheLimit) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
  };
  // An unrestricted tree for Fibonacci counts grows almost one level per symbol, so 40 symbols
  // force the builder to cap the lengths.
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  std::vector<uint32_t> sparse(299, 0);
  // Only three symbols are used, with counts 10, 1 and 100000, and runs of zeros lie between them.
  sparse[3] = 10, sparse[256] = 1, sparse[298] = 100000;
  const Case cases[] = {
      {"fibonacci counts want codes far beyond 15 bits", fibonacci},
      {"uniform", std::vector<uint32_t>(299, 7)},
      {"sparse", sparse},
      {"two symbols", {0, 5, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> lengths(c.counts.size());
    bexpack::BuildCodeLengths(c.counts.data(), c.counts.size(), bexpack::kMaxCodeLength, lengths.data());
    for (size_t s = 0; s < c.counts.size(); ++s) {
      // A symbol gets a nonzero length exactly when its count is nonzero.
      EXPECT_EQ(lengths[s] != 0, c.counts[s] != 0) << "symbol " << s;
      EXPECT_LE(lengths[s], bexpack::kMaxCodeLength);
    }
    EXPECT_EQ(KraftSum(lengths), 1u << 15);
  }
}

TEST(HuffmanBuilder, OneOrNoUsedSymbols) {
  std::vector<uint32_t> counts(20, 0);
  // The lengths start at 9, so the check shows that unused symbols are written as 0 rather than
  // left unchanged.
  std::vector<uint8_t> lengths(20, 9);
  bexpack::BuildCodeLengths(counts.data(), counts.size(), 15, lengths.data());
  EXPECT_EQ(std::vector<uint8_t>(20, 0), lengths);
  counts[17] = 3;
  bexpack::BuildCodeLengths(counts.data(), counts.size(), 15, lengths.data());
  EXPECT_EQ(1, lengths[17]);
  // A single used symbol gets length 1, which fills only half of the code space.
  EXPECT_EQ(1u << 14, KraftSum(lengths));
}

TEST(HuffmanBuilder, CanonicalCodesFollowLengthThenSymbolOrder) {
  const std::vector<uint8_t> lengths = {3, 0, 2, 3, 2, 3, 3};
  std::vector<uint16_t> codes(lengths.size());
  // Shorter codes take the smaller values, and equal lengths go in symbol order. Each code is the
  // previous one plus one, shifted left when the length grows.
  bexpack::AssignCanonicalCodes(lengths.data(), lengths.size(), codes.data());
  // Length 2: symbols 2, 4 -> 00, 01; length 3: 0, 3, 5, 6 -> 100, 101, 110, 111.
  EXPECT_EQ(0b00, codes[2]);
  EXPECT_EQ(0b01, codes[4]);
  EXPECT_EQ(0b100, codes[0]);
  EXPECT_EQ(0b101, codes[3]);
  EXPECT_EQ(0b110, codes[5]);
  EXPECT_EQ(0b111, codes[6]);
}

}  // namespace
