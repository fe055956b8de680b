// Code lengths and canonical codes for the stream's Huffman tables: optimal
// lengths from symbol counts under a length limit, and the canonical code
// assignment the decoder's table builder expects. Decoding is not here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bexpack {

constexpr int kMaxCodeLength = 15;

// Fills lengths[0..n) with prefix-code lengths of at most maxLength for the
// given counts. Symbols with count 0 get length 0; a lone used symbol gets 1.
void BuildCodeLengths(const uint32_t* counts, size_t n, int maxLength, uint8_t* lengths);

// Canonical codes: ordered by length, then symbol number, shorter codes
// numerically smaller (codes[s] is meaningful only when lengths[s] != 0).
void AssignCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes);

}  // namespace bexpack
