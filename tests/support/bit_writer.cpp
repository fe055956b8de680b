// MSB-first bit writer and canonical code assignment for test streams.
// Misuse (absent symbols, counts over 32) aborts the test program.
#include "support/bit_writer.h"
#include <stdlib.h>

// Bits go from position count-1 down to 0; a zero byte is appended at each byte boundary, and a
// set bit lands at 0x80 >> (bitCount % 8), so Put(5, 3) into an empty writer gives 0xA0.
void BitWriter::Put(uint32_t value, uint32_t count) {
  if (count > 32) abort();
  for (uint32_t i = count; i-- > 0;) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80u >> (bitCount % 8));
    bitCount++;
  }
}

void BitWriter::PadToByte() {
  while (bitCount % 8 != 0) Put(0, 1);
}

CanonicalCode::CanonicalCode(const std::vector<uint8_t>& codeLengths)
    : lengths(codeLengths), codes(codeLengths.size(), 0) {
  uint32_t count[16] = {};
  for (uint8_t length : lengths) count[length & 15]++;
  // Absent symbols must not shift the first codes.
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  // Each length's first code is (previous first code + count of the previous length) << 1; with
  // lengths {2,1,3,3} the first codes are 0, 2 and 6, giving the codes 10, 0, 110 and 111.
  for (int length = 1; length < 16; length++) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  for (size_t s = 0; s < lengths.size(); s++) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
}

void CanonicalCode::Write(BitWriter& out, uint32_t symbol) const {
  // Aborts on a symbol past the table or one with length 0.
  if (symbol >= lengths.size() || lengths[symbol] == 0) abort();
  out.Put(codes[symbol], lengths[symbol]);
}
