// Streams from the bexpack compressor decoded back: sizes from empty to past
// the window, solid entries through a port that splits its input, and every
// byte of a stream damaged in turn. Speed is measured in bench/, not here.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "unpack/lz_stream.h"
#include "writer/lz_encoder.h"

namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  return data;
}

// Text-like data: words from a small vocabulary, so matches of every length
// and distance class turn up.
std::vector<uint8_t> Words(size_t size, uint32_t seed) {
  static const char* words[] = {"the ", "decoder ", "window ", "match ", "of ", "a ", "literal ", "table ",
                                "\n", "stream, ", "bits ", "entry. ", "solid ", "Huffman ", "code ", "4194304 "};
  std::vector<uint8_t> data;
  while (data.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const char* w = words[(seed >> 16) & 15];
    data.insert(data.end(), w, w + strlen(w));
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, size_t size, size_t chunk = 1 << 20) {
  ChunkedPort port(packed, chunk);
  LzDecoder decoder(&port);
  decoder.expectedSize = static_cast<int64_t>(size);
  decoder.Decode(29, false);
  return port.output;
}

struct RoundTrip {
  const char* name;
  std::vector<uint8_t> data;
  int level;
};

TEST(LzRoundTrip, EncoderOutputDecodesToTheInput) {
  std::vector<uint8_t> wrapping = Noise(1500000, 99);  // repeats 1.5 MB back, across the 4 MB wrap
  for (int i = 0; i < 3; i++) wrapping.insert(wrapping.end(), wrapping.begin(), wrapping.begin() + 1500000);
  std::vector<uint8_t> words = Words(5000000, 3);
  std::vector<RoundTrip> cases = {
      {"empty", {}, bexpack::kDefaultLevel},
      {"one byte", {0x42}, bexpack::kDefaultLevel},
      {"same byte", std::vector<uint8_t>(1000000, 0xAA), bexpack::kDefaultLevel},
      {"noise", Noise(300000, 1), bexpack::kDefaultLevel},
      {"words fast", Words(400000, 2), bexpack::kMinLevel},
      {"words best", Words(400000, 2), bexpack::kMaxLevel},
      {"repeats across the window end", wrapping, bexpack::kMinLevel},
      {"words past the window end", words, bexpack::kMinLevel},
  };
  for (const RoundTrip& c : cases) {
    bexpack::LzEncoder encoder(c.level);
    std::vector<uint8_t> packed = encoder.EncodeEntry(c.data.data(), c.data.size(), false);
    std::vector<uint8_t> out = Decode(packed, c.data.size());
    EXPECT_EQ(out.size(), c.data.size()) << c.name;
    EXPECT_TRUE(out == c.data) << c.name;
  }
}

TEST(LzRoundTrip, SolidEntriesShareTheWindow) {
  std::vector<std::vector<uint8_t>> entries = {Words(70000, 5), Words(1, 6), {}, Words(70000, 5), Noise(5000, 7)};
  bexpack::LzEncoder encoder(bexpack::kDefaultLevel);
  ChunkedPort port({}, 7);
  LzDecoder decoder(&port);
  for (size_t i = 0; i < entries.size(); i++) {
    std::vector<uint8_t> packed = encoder.EncodeEntry(entries[i].data(), entries[i].size(), i > 0);
    port.Feed(packed);
    port.output.clear();
    decoder.expectedSize = static_cast<int64_t>(entries[i].size());
    decoder.Decode(29, i > 0);
    EXPECT_TRUE(port.output == entries[i]) << "entry " << i;
  }
}

// Every byte flipped in turn in a small stream: decoding ends quietly, never
// writes more than the entry's size, and mostly shows the damage.
TEST(LzRoundTrip, DamagedStreamsEndQuietly) {
  std::vector<uint8_t> data = Words(3000, 11);
  bexpack::LzEncoder encoder(bexpack::kDefaultLevel);
  std::vector<uint8_t> packed = encoder.EncodeEntry(data.data(), data.size(), false);
  int unchanged = 0;
  for (size_t i = 0; i < packed.size(); i++) {
    std::vector<uint8_t> damaged = packed;
    damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
    std::vector<uint8_t> out = Decode(damaged, data.size());
    EXPECT_LE(out.size(), data.size());
    unchanged += out == data;
  }
  EXPECT_LT(unchanged, static_cast<int>(packed.size() / 10));
}

}  // namespace
