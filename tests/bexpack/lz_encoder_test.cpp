// Round trips of the compressor through the module's LZ decoder: generated
// edge data at every level, a solid run of entries, real source text, and
// the stream properties callers rely on (reproducible, never much larger).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/lz_stream.h"
#include "writer/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Text-like data: words from a small vocabulary, so there are matches at
// every distance and length, recent distances and short matches.
Bytes WordSoup(size_t n, uint32_t seed) {
  static const char* kWords[] = {"the ", "archive ", "window ", "of ", "installer ", "\n", "match ",
                                 "distance ", "0x3FFFFF ", "and ", "table ", "{ return x; }\n"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(n);
  return out;
}

// Over 4 MB where later stretches repeat earlier ones at distances close to
// the whole window, so matches cross the decoder's window wrap.
Bytes WindowWrap() {
  Bytes base = RandomBytes(1 << 20, 7);
  Bytes out;
  std::mt19937 rng(11);
  while (out.size() < (9u << 20) / 2) {
    size_t from = rng() % (base.size() / 2);
    out.insert(out.end(), base.begin() + from, base.begin() + from + (rng() % (base.size() / 2)));
    Bytes noise = RandomBytes(rng() % 3000, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), noise.begin(), noise.end());
  }
  // A last copy of a stretch from just inside the window limit.
  out.insert(out.end(), out.end() - 0x3FF000, out.end() - 0x3FF000 + 100000);
  return out;
}

// Decodes a run of entries with one decoder, as extraction does.
class Decoder {
 public:
  Decoder() : decoder(&port) {}
  Bytes Decode(const Bytes& packed, size_t expected, bool solid) {
    port.Feed(packed);
    port.output.clear();
    decoder.expectedSize = static_cast<int64_t>(expected);
    decoder.Decode(29, solid);
    return port.output;
  }

 private:
  ChunkedPort port{Bytes()};
  LzDecoder decoder;
};

void ExpectRoundTrip(const Bytes& data, int level) {
  bexpack::LzEncoder encoder(level);
  Bytes packed = encoder.EncodeEntry(data.data(), data.size(), false);
  Decoder decoder;
  Bytes back = decoder.Decode(packed, data.size(), false);
  ASSERT_EQ(back.size(), data.size()) << "level " << level;
  EXPECT_TRUE(back == data) << "level " << level;
}

struct EdgeCase {
  const char* name;
  Bytes data;
};

TEST(LzEncoder, EdgeDataRoundTripsAtEveryLevel) {
  const EdgeCase cases[] = {
      {"empty", Bytes()},
      {"one byte", Bytes(1, 0x5A)},
      {"two bytes", Bytes{0, 0}},
      {"all the same byte", Bytes(100000, 0xAA)},
      {"random", RandomBytes(100000, 1)},
      {"word soup", WordSoup(200000, 2)},
      {"period 3 then random", [] {
         Bytes b;
         for (int i = 0; i < 100000; ++i) b.push_back(static_cast<uint8_t>("abc"[i % 3]));
         Bytes r = RandomBytes(50000, 3);
         b.insert(b.end(), r.begin(), r.end());
         return b;
       }()},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level = bexpack::kMinLevel; level <= bexpack::kMaxLevel; ++level) ExpectRoundTrip(c.data, level);
  }
}

TEST(LzEncoder, MatchesAcrossTheWindowWrapRoundTrip) {
  const Bytes data = WindowWrap();
  ASSERT_GT(data.size(), 4u << 20);
  for (int level : {1, 3, 5}) ExpectRoundTrip(data, level);
}

TEST(LzEncoder, SourceTextRoundTripsAndCompresses) {
  Bytes text;
  for (const char* name : {"/src/unpack/lz_decoder.cpp", "/tools/bexpack/writer/lz_encoder.cpp",
                           "/src/archive/archive_reader.cpp"}) {
    FILE* f = fopen((std::string(BEX_SOURCE_DIR) + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    int c;
    while ((c = fgetc(f)) != EOF) text.push_back(static_cast<uint8_t>(c));
    fclose(f);
  }
  for (int level = bexpack::kMinLevel; level <= bexpack::kMaxLevel; ++level) {
    bexpack::LzEncoder encoder(level);
    Bytes packed = encoder.EncodeEntry(text.data(), text.size(), false);
    EXPECT_LT(packed.size(), text.size() / 3) << "level " << level;
    Decoder decoder;
    EXPECT_TRUE(decoder.Decode(packed, text.size(), false) == text) << "level " << level;
  }
}

TEST(LzEncoder, SolidEntriesContinueOneStream) {
  // Later entries repeat earlier ones, so they only decode if the window,
  // tables and recent distances really carry over (and repeated random data
  // only shrinks then); an empty entry sits in the middle.
  const Bytes soup = WordSoup(150000, 4);
  const Bytes random = RandomBytes(70000, 5);
  std::vector<Bytes> entries = {soup, random, Bytes(), Bytes(random.begin(), random.begin() + 30000), soup,
                                Bytes(1, 'x')};
  for (int level : {1, 3, 4, 5, bexpack::kMaxLevel}) {
    SCOPED_TRACE(level);
    bexpack::LzEncoder encoder(level);
    Decoder decoder;
    for (size_t i = 0; i < entries.size(); ++i) {
      const bool solid = i != 0;
      Bytes packed = encoder.EncodeEntry(entries[i].data(), entries[i].size(), solid);
      if (i == 3) {
        EXPECT_LT(packed.size(), entries[3].size() / 10) << "repeated random data must cost almost nothing";
      }
      EXPECT_TRUE(decoder.Decode(packed, entries[i].size(), solid) == entries[i]) << "entry " << i;
    }
    // A non-solid entry after a solid run starts afresh.
    Bytes packed = encoder.EncodeEntry(soup.data(), soup.size(), false);
    EXPECT_GT(packed.size(), 1000u);
    EXPECT_TRUE(decoder.Decode(packed, soup.size(), false) == soup);
  }
}

TEST(LzEncoder, OutputIsReproducibleAndRandomDataBarelyGrows) {
  const Bytes random = RandomBytes(100000, 9);
  for (int level = bexpack::kMinLevel; level <= bexpack::kMaxLevel; ++level) {
    bexpack::LzEncoder a(level), b(level);
    Bytes first = a.EncodeEntry(random.data(), random.size(), false);
    EXPECT_TRUE(first == b.EncodeEntry(random.data(), random.size(), false)) << "level " << level;
    EXPECT_LT(first.size(), random.size() + random.size() / 500 + 64) << "level " << level;
  }
}

}  // namespace
