// PPM blocks through the decoder: round trips with the archive writer's
// encoder over the orders and memory sizes (restarts included), solid
// continuation, every escape code, switches to and from LZ blocks, and
// streams that are cut or ask for what cannot be given. Agreement with real
// variant H streams is checked by the conformance archives end to end.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>
#include "platform/memory.h"
#include "unpack/lz_stream.h"
#include "unpack/ppm_model.h"
#include "writer/ppm_encoder.h"

using bexpack::PpmBlockWriter;
using bexpack::PpmEncoder;

namespace {

using Data = std::vector<uint8_t>;

Data Bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Text-like data from a small vocabulary, with stretches of binary noise and
// of one repeated byte: contexts of every order, runs and long repeats.
Data Sample(size_t size, uint32_t seed) {
  static const char* const words[] = {"model ", "context ", "escape ", "symbol ", "order ", "the ", "of ",
                                      "range ", "frequency ", "\r\n", "and ", "block ", "unit "};
  Data out;
  uint32_t x = seed;
  auto next = [&x]() { return x = x * 1103515245u + 12345u, x >> 16; };
  while (out.size() < size) {
    uint32_t r = next() % 100;
    if (r < 90) {
      const char* w = words[next() % 13];
      out.insert(out.end(), w, w + strlen(w));
    } else if (r < 95) {
      for (int i = 0; i < 40; i++) out.push_back(static_cast<uint8_t>(next()));
    } else if (r < 97) {
      out.insert(out.end(), 300, static_cast<uint8_t>(next()));
    } else if (out.size() > 5000) {
      size_t from = out.size() - 5000 + next() % 4000;
      for (size_t i = 0; i < 400; i++) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

Data Decode(const Data& packed, size_t expectedSize, size_t chunk = 1 << 20) {
  ChunkedPort port(packed, chunk);
  LzDecoder decoder(&port);
  decoder.expectedSize = static_cast<int64_t>(expectedSize);
  decoder.Decode(29, false);
  return port.output;
}

// A block writer's output, ready to append to a stream.
struct Block {
  PpmBlockWriter writer;
  Data bytes;
  void Start(bool restart, int order, int memoryMb, int escape) {
    writer.StartBlock(&bytes, restart, order, memoryMb, escape);
  }
  void Put(const std::string& text) {
    for (char c : text) writer.Put(static_cast<uint8_t>(c));
  }
  void Put(std::initializer_list<uint32_t> symbols) {
    for (uint32_t s : symbols) writer.Put(s);
  }
};

struct RoundTripCase {
  int order;
  int memoryMb;
  size_t size;
  size_t chunk;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << "order " << c.order << ", " << c.memoryMb << " MB, " << c.size << " bytes in chunks of " << c.chunk;
}

class PpmRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Order codes below and above 16, the smallest memory with inputs that fill
// it many times over (restarts), input arriving a few bytes at a time, and
// output longer than the window, which the model's loop writes round.
TEST_P(PpmRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTripCase& c = GetParam();
  Data data = Sample(c.size, static_cast<uint32_t>(c.order * 7 + c.memoryMb));
  PpmEncoder encoder(c.order, c.memoryMb);
  Data packed = encoder.EncodeEntry(data.data(), data.size(), false);
  EXPECT_LT(packed.size(), data.size() / 2);
  // The decoder's faster forms for the CPU, where it has any, and the
  // portable ones that the others run.
  for (bool portable : {false, true}) {
    PpmModelPortable = portable;
    Data out = Decode(packed, data.size(), c.chunk);
    PpmModelPortable = false;
    ASSERT_EQ(out.size(), data.size()) << "portable " << portable;
    EXPECT_TRUE(out == data) << "portable " << portable;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, PpmRoundTrip,
                         testing::Values(RoundTripCase{2, 1, 300000, 1 << 20}, RoundTripCase{3, 1, 200000, 7},
                                         RoundTripCase{6, 1, 1500000, 1 << 20}, RoundTripCase{8, 16, 300000, 1},
                                         RoundTripCase{16, 1, 1500000, 16}, RoundTripCase{19, 2, 300000, 1 << 20},
                                         RoundTripCase{40, 1, 1200000, 1 << 20},
                                         RoundTripCase{64, 1, 1200000, 1 << 20},
                                         RoundTripCase{5, 1, 4500000, 1 << 20}),
                         [](const testing::TestParamInfo<RoundTripCase>& param) {
                           return "order" + std::to_string(param.param.order) + "_" +
                                  std::to_string(param.param.memoryMb) + "mb";
                         });

TEST(Ppm, SolidEntriesContinueTheModel) {
  Data parts[3] = {Sample(50000, 1), Sample(50000, 2), Sample(50000, 3)};
  PpmEncoder solid(6, 4), fresh(6, 4);
  ChunkedPort port({});
  LzDecoder decoder(&port);
  for (int i = 0; i < 3; i++) {
    Data packed = solid.EncodeEntry(parts[i].data(), parts[i].size(), i > 0);
    if (i > 0) {
      EXPECT_LT(packed.size(), fresh.EncodeEntry(parts[i].data(), parts[i].size(), false).size());
    }
    port.Feed(packed);
    port.output.clear();
    decoder.expectedSize = static_cast<int64_t>(parts[i].size());
    decoder.Decode(29, i > 0);
    EXPECT_TRUE(port.output == parts[i]) << "entry " << i;
  }
}

// Escape byte 'x': 1 writes it, 4 copies a match, 5 repeats the last byte,
// codes without a meaning write the escape byte too, 2 ends the entry.
TEST(Ppm, EscapeCodesInsideABlock) {
  Block b;
  b.Start(true, 4, 1, 'x');
  b.Put("abcdefgh");
  b.Put({'x', 1});
  b.Put({'x', 4, 0, 0, 7, 0});  // 32 bytes from 9 back
  b.Put("z");
  b.Put({'x', 5, 6});  // 10 more 'z'
  b.Put({'x', 200});
  b.Put({'x', 2});
  b.Put("never");
  b.writer.EndBlock();
  std::string match;
  for (int i = 0; i < 32; i++) match += "abcdefghx"[i % 9];
  EXPECT_EQ(Decode(b.bytes, 1000), Bytes("abcdefghx" + match + std::string(11, 'z') + "x"));
}

// Code 0: a new block follows, here one that keeps the model but changes the
// escape byte, then an LZ block, whose end code brings a PPM block once more,
// which goes on with the same model and escape byte.
TEST(Ppm, BlocksSwitchBetweenPpmAndLz) {
  Block b;
  b.Start(true, 6, 1, 'x');
  b.Put("first ppm block ");
  b.Put({'x', 0});
  b.writer.EndBlock();
  b.Start(false, 6, 1, 'q');
  b.Put("second x ");
  b.Put({'q', 0});
  b.writer.EndBlock();
  LzStreamWriter w;
  for (uint8_t byte : b.bytes) w.bits.Put(byte, 8);
  w.Tables(LzTables());
  w.Literals("lz block ");
  CanonicalCode(LzTables().main).Write(w.bits, 256);
  w.bits.Put(1, 1);  // a new block follows in this entry
  w.bits.PadToByte();
  Data tail;
  b.writer.StartBlock(&tail, false, 6, 1, -1);
  for (char ch : std::string("back in ppm")) b.writer.Put(static_cast<uint8_t>(ch));
  b.writer.Put('q');
  b.writer.Put(2);
  b.writer.EndBlock();
  for (uint8_t byte : tail) w.bits.Put(byte, 8);
  EXPECT_EQ(Decode(w.Finish(), 1000), Bytes("first ppm block second x lz block back in ppm"));
}

TEST(Ppm, FilterCodeEndsTheEntryForNow) {
  Block b;
  b.Start(true, 6, 1, 'x');
  b.Put("before");
  b.Put({'x', 3, 0x80, 1, 2});
  b.Put("after");
  b.writer.EndBlock();
  EXPECT_EQ(Decode(b.bytes, 100), Bytes("before"));
}

// Order code 0 means order 1: the model's memory goes and the entry ends;
// a later header that would continue the model then finds none.
TEST(Ppm, OrderOneAndMissingModelEndTheEntry) {
  Block b;
  b.Start(true, 6, 1, 'x');
  b.Put("kept");
  b.Put({'x', 2});
  b.writer.EndBlock();
  ChunkedPort port(b.bytes);
  LzDecoder decoder(&port);
  decoder.expectedSize = 4;
  decoder.Decode(29, false);
  EXPECT_EQ(port.output, Bytes("kept"));

  port.Feed({0xA0, 0x00, 0, 0, 0, 0, 0, 0});
  port.output.clear();
  decoder.expectedSize = 100;
  decoder.Decode(29, true);
  EXPECT_TRUE(port.output.empty());

  port.Feed({0x80, 0, 0, 0, 0, 0, 0, 0});
  decoder.Decode(29, true);
  EXPECT_TRUE(port.output.empty());
}

// A stream cut anywhere ends the entry with what was decoded before the cut.
TEST(Ppm, CutStreamEndsTheEntry) {
  Data data = Sample(200000, 9);
  PpmEncoder encoder(8, 2);
  Data packed = encoder.EncodeEntry(data.data(), data.size(), false);
  for (size_t cut : {size_t{3}, size_t{9}, packed.size() / 3, packed.size() * 2 / 3}) {
    Data part(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
    Data out = Decode(part, data.size(), 7);
    EXPECT_LT(out.size(), data.size()) << cut;
    size_t sure = out.size() > 1000 ? out.size() - 1000 : 0;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sure), data.begin())) << cut;
  }
}

// Damage inside the data decodes as something or ends the entry; what counts
// is that it stays inside its memory (the sanitizer tier checks) and stops.
TEST(Ppm, DamagedStreamsStop) {
  Data data = Sample(100000, 5);
  PpmEncoder encoder(16, 1);
  Data packed = encoder.EncodeEntry(data.data(), data.size(), false);
  for (size_t at = 10; at < packed.size(); at += packed.size() / 23) {
    Data bad = packed;
    bad[at] ^= 0x5A;
    EXPECT_LE(Decode(bad, data.size()).size(), data.size());
  }
}

TEST(PpmDeathTest, ModelMemoryThatCannotBeHadEndsWithOutOfMemory) {
  EXPECT_EXIT(
      {
        ChunkedPort port({0xBF, 0xFF, 0, 0, 0, 0, 0, 0});
        LzDecoder decoder(&port);
        MemFailAfter(1);
        decoder.expectedSize = 100;
        decoder.Decode(29, false);
      },
      testing::ExitedWithCode(8), "Not enough memory");
}

}  // namespace
