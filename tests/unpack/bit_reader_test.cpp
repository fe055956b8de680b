// Bit input: the 16-bit peek across byte edges, reads, advances and byte
// alignment. Refilling belongs to the decoder and is tested through it.
#include <gtest/gtest.h>
#include "unpack/bit_reader.h"

namespace {

struct Bytes {
  uint8_t data[8 + BitReaderLookahead] = {};
};

TEST(BitReader, Peek16AtBitPos7) {
  // The last bit of the first byte, all of the second, the top 7 of the third.
  Bytes b{{0x01, 0xA5, 0xFE, 0xFF}};
  BitReader in;
  in.buffer = b.data;
  in.bitPos = 7;
  EXPECT_EQ(in.Peek16(), 0xD2FFu);  // 1 10100101 1111111
}

TEST(BitReader, ReadAdvanceAlign) {
  Bytes b{{0xB4, 0x3C, 0x81, 0x00}};  // 1011 0100 0011 1100 1000 0001
  BitReader in;
  in.buffer = b.data;
  EXPECT_EQ(in.ReadBits(3), 0x5u);
  EXPECT_EQ(in.ReadBits(7), 0x50u);  // 1010000
  EXPECT_EQ(in.bytePos, 1);
  EXPECT_EQ(in.bitPos, 2u);
  in.AlignToByte();
  EXPECT_EQ(in.bytePos, 2);
  EXPECT_EQ(in.bitPos, 0u);
  in.AlignToByte();  // already aligned: no move
  EXPECT_EQ(in.bytePos, 2);
  EXPECT_EQ(in.ReadBits(16), 0x8100u);
  in.Advance(0);
  EXPECT_EQ(in.bytePos, 4);
}

}  // namespace
