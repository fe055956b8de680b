// MSB-first bit writer and canonical Huffman code assignment for hand-made
// compressed streams in tests. Writes exactly what it is told: no tables,
// no format knowledge beyond "codes in order of length, then symbol".
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

class BitWriter {
 public:
  // The low count bits of value (count 0..32), most significant first.
  void Put(uint32_t value, uint32_t count);
  void PadToByte();  // zero bits up to the next byte boundary
  size_t BitCount() const { return bitCount; }
  // The stream so far, the last byte padded with zeros.
  const std::vector<uint8_t>& Bytes() const { return bytes; }

 private:
  std::vector<uint8_t> bytes;
  size_t bitCount = 0;
};

// Canonical codes for lengths 0..15 (0 = symbol absent): shorter codes are
// numerically smaller, ties go by symbol number.
class CanonicalCode {
 public:
  CanonicalCode() = default;
  explicit CanonicalCode(const std::vector<uint8_t>& lengths);
  void Write(BitWriter& out, uint32_t symbol) const;  // the symbol must be present
  uint8_t Length(uint32_t symbol) const { return lengths[symbol]; }

 private:
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};
