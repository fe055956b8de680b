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

// BitBuffer64 loads 4 bytes from less than 4 bytes past its position.
constexpr int32_t BitBuffer64Lookahead = 8;

// The same stream read through a 64-bit register, for the decoder's hot loop:
// a symbol is a shift and a table lookup. Input comes 4 bytes at a time from
// an address that does not depend on the codes just decoded, so the load can
// start early and stays off the chain from one symbol to the next. Made from
// and stored back to a BitReader.
struct BitBuffer64 {
  const uint8_t* buffer;
  uint64_t bits;   // the next stream bits from the top, zeros below `count`
  uint32_t count;  // valid bits in `bits`, 0..64
  uint32_t next;   // first byte not yet in `bits`

  explicit BitBuffer64(const BitReader& reader)
      : buffer(reader.buffer), bits(0), count(0), next(static_cast<uint32_t>(reader.bytePos)) {
    Need(32);
    Advance(reader.bitPos);
  }
  // Stream position in bits of the next unread bit.
  uint32_t Position() const { return next * 8 - count; }
  void StoreTo(BitReader& reader) const {
    reader.bytePos = static_cast<int32_t>(Position() >> 3);
    reader.bitPos = Position() & 7;
  }

  // At least n (<= 32) valid bits afterwards.
  void Need(uint32_t n) {
    if (count >= n) return;
    uint32_t word;
    memcpy(&word, buffer + next, sizeof word);
    bits |= static_cast<uint64_t>(__builtin_bswap32(word)) << (32 - count);
    next += 4;
    count += 32;
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(bits >> 48); }
  // The top `width` bits straight from the register: one shift fewer on the
  // path from one symbol to the next.
  uint32_t PeekTop(uint32_t width) const { return static_cast<uint32_t>(bits >> (64 - width)); }
  void Advance(uint32_t n) {  // n <= count
    bits <<= n;
    count -= n;
  }
  uint32_t ReadBits(uint32_t n) {  // 1..16
    uint32_t value = static_cast<uint32_t>(bits >> (64 - n));
    Advance(n);
    return value;
  }
};
