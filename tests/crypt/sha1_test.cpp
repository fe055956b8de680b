/*
 * Checks SHA-1 against published digests, fed whole and in pieces that straddle the 64-byte block.
 * It also covers the padding cases around the length field, the mode that does not keep its input,
 * and the zeroing of the state on finish. Digest is the common driver: Begin, any number of Feed
 * calls, then Finish into five words that Hex prints.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "crypt/sha1.h"

namespace {

std::string Hex(const uint32_t h[Sha1Words]) {
  char text[41];
  // Each word becomes 8 lower-case hex digits. Size 9 leaves room for the zero that the next word
  // overwrites, and the last zero lands at text[40].
  for (int i = 0; i < Sha1Words; i++) snprintf(text + 8 * i, 9, "%08x", h[i]);
  return text;
}

// Feeds `message` in pieces of `piece` bytes (0: all at once).
std::string Digest(std::string message, size_t piece, bool keepInput = true) {
  Sha1State s;
  Sha1Begin(s);
  std::vector<uint8_t> bytes(message.begin(), message.end());
  // An empty message runs no Feed at all, only Begin and Finish.
  size_t step = piece == 0 ? bytes.size() : piece;
  for (size_t at = 0; at < bytes.size(); at += step)
    Sha1Feed(s, bytes.data() + at, std::min(step, bytes.size() - at), keepInput);
  uint32_t out[Sha1Words];
  Sha1Finish(s, out, keepInput);
  return Hex(out);
}

}  // namespace

TEST(Sha1, PublishedVectorsInAnyPieces) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
      // One-byte pieces of the million-byte message would take a million calls, so that pairing is
      // skipped.
      if (piece == 1 && c.message.size() > 1000) continue;
      EXPECT_EQ(Digest(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
}

TEST(Sha1, PaddingAroundTheLengthField) {
  // 55, 56 and 64 bytes put the bit count in the same block, the next one, and after a full block.
  EXPECT_EQ(Digest(std::string(55, 'a'), 0), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
  // Padding appends 0x80 and an 8-byte length. 55 + 1 + 8 = 64 fits one block, 56 + 1 + 8 = 65
  // spills into a second, and 64 bytes fill a block before any padding.
  EXPECT_EQ(Digest(std::string(56, 'a'), 0), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
  EXPECT_EQ(Digest(std::string(64, 'a'), 0), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

TEST(Sha1, InPlaceModeDigestsAlikeButLeavesTheLastScheduleWordsInWholeBlocks) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> original = data;

  Sha1State s;
  Sha1Begin(s);
  // 200 bytes in one call without keeping the input: three whole blocks and 8 bytes.
  Sha1Feed(s, data.data(), data.size(), false);
  uint32_t out[Sha1Words];
  Sha1Finish(s, out, false);
  EXPECT_EQ(Hex(out), Digest(std::string(original.begin(), original.end()), 0));

  // Block 0 fills the pending block and is hashed there; blocks 1 and 2 are
  // hashed where they lie; the last 8 bytes are only copied.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, original.begin()));
  EXPECT_TRUE(std::equal(data.begin() + 192, data.end(), original.begin() + 192));
  for (int block = 1; block <= 2; block++) {
    uint32_t w[80];
    // Rebuilds the schedule of the original block from big-endian words; each later word is the
    // XOR of four earlier ones rotated left by one.
    for (int t = 0; t < 16; t++) {
      const uint8_t* p = &original[64 * block + 4 * t];
      w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int t = 16; t < 80; t++) {
      uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
      w[t] = x << 1 | x >> 31;
    }
    for (int t = 0; t < 16; t++) {
      const uint8_t* p = &data[64 * block + 4 * t];
      // Each word of a block hashed in place now holds schedule word 64 + t, with its bytes stored
      // lowest first.
      EXPECT_EQ(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24, w[64 + t])
          << "block " << block << " word " << t;
    }
  }

  std::vector<uint8_t> kept = original;
  Sha1Begin(s);
  Sha1Feed(s, kept.data(), kept.size(), true);
  // With the input kept, the buffer is left exactly as it was.
  EXPECT_EQ(kept, original);
}

TEST(Sha1, FinishWipesTheState) {
  Sha1State s;
  Sha1Begin(s);
  // The literal has 19 characters, so with its zero it fills all 20 bytes, and all 20 are fed.
  uint8_t secret[20] = "a secret password!!";
  Sha1Feed(s, secret, sizeof secret, true);
  uint32_t out[Sha1Words];
  Sha1Finish(s, out, true);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
  // Finish zeroes every byte of the state.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof s, [](uint8_t b) { return b == 0; }));
}
