// MSB-first bit cursor over a byte buffer that somebody else owns and fills.
// A plain value, so hot loops copy it into registers and store it back; the
// refill from a DataPort lives with the LZ decoder, which owns the buffer.
#pragma once
#include <stdint.h>
#include <string.h>

// Peek16 loads four bytes from bytePos: every buffer read through a BitReader
// keeps at least this many readable bytes past the last position it can reach.
constexpr int32_t BitReaderLookahead = 4;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Peek16 swaps a little-endian load");

struct BitReader {
  const uint8_t* buffer = nullptr;  // not owned
  int32_t bytePos = 0;              // byte holding the next unread bit
  uint32_t bitPos = 0;              // bits of that byte already consumed, 0..7, from the top

  // The next 16 stream bits, first bit in bit 15. One unaligned 32-bit load:
  // bytePos+3 is read too, which the lookahead slack allows.
  uint32_t Peek16() const {
    uint32_t word;
    memcpy(&word, buffer + bytePos, sizeof word);
    word = __builtin_bswap32(word);
    return (word << bitPos) >> 16;
  }

  void Advance(uint32_t count) {
    bitPos += count;
    bytePos += static_cast<int32_t>(bitPos >> 3);
    bitPos &= 7;
  }

  // count is 1..16.
  uint32_t ReadBits(uint32_t count) {
    uint32_t value = Peek16() >> (16 - count);
    Advance(count);
    return value;
  }

  void AlignToByte() { Advance((8 - bitPos) & 7); }
};

// The same reading with the position as one bit count, for the decoder's hot
// loop: advancing is a single add. Made from and stored back to a BitReader.
struct BitCursor {
  const uint8_t* buffer;
  uint32_t bitOffset;

  explicit BitCursor(const BitReader& reader)
      : buffer(reader.buffer), bitOffset(static_cast<uint32_t>(reader.bytePos) * 8 + reader.bitPos) {}
  void StoreTo(BitReader& reader) const {
    reader.bytePos = static_cast<int32_t>(bitOffset >> 3);
    reader.bitPos = bitOffset & 7;
  }

  uint32_t Peek16() const {
    uint32_t word;
    memcpy(&word, buffer + (bitOffset >> 3), sizeof word);
    return (__builtin_bswap32(word) << (bitOffset & 7)) >> 16;
  }
  void Advance(uint32_t count) { bitOffset += count; }
  uint32_t ReadBits(uint32_t count) {
    uint32_t value = Peek16() >> (16 - count);
    Advance(count);
    return value;
  }
};
