/*
 * Checks AES decryption against known blocks, the key schedule and S-box, CBC chaining carried
 * across calls, partial blocks and unprepared decryptors, agreement of the table and instruction
 * paths on random data, and that Clear zeroes the decryptor. OnEveryPath flips the process-wide
 * AesUseHardware switch to run a body once per path, then puts back the detected setting, so the
 * tests leave the switch as found. CbcDecrypt prepares a fresh decryptor per call and asserts that
 * only whole blocks were processed.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <random>
#include "crypt/aes.h"
#include "crypt_test_support.h"

namespace {

// Runs a test body once on the table path and, where the processor has them,
// once on the AES instructions.
template <typename Body>
void OnEveryPath(Body body) {
  // Availability is read before the switch is forced off, so the detected setting can be restored
  // at the end.
  bool hardware = AesHardwareAvailable();
  AesUseHardware(false);
  {
    SCOPED_TRACE("tables");
    body();
  }
  if (hardware) {
    AesUseHardware(true);
    SCOPED_TRACE("AES instructions");
    body();
  }
  AesUseHardware(hardware);
}

std::vector<uint8_t> CbcDecrypt(const std::string& keyHex, const std::string& ivHex, std::vector<uint8_t> data) {
  AesDecryptor aes;
  aes.Prepare(FromHex(keyHex).data(), FromHex(ivHex).data());
  // The return value counts processed bytes in whole blocks only: 40 bytes give 40 / 16 * 16 = 32.
  EXPECT_EQ(CbcDecryptInPlace(aes, data.data(), data.size()), data.size() / 16 * 16);
  return data;
}

}  // namespace

TEST(Aes, KnownAnswerBlocks) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"00000000000000000000000000000000", "f34481ec3cc627bacd5dc3fb08f273e6", "0336763e966d92595a567cc9ce537f5e"},
  };
  for (const Case& c : cases) {
    AesDecryptor aes;
    aes.Prepare(FromHex(c.key).data(), std::vector<uint8_t>(16).data());
    uint8_t out[16];
    aes.DecryptBlock(FromHex(c.cipher).data(), out);
    EXPECT_EQ(ToHex(out, 16), c.plain) << c.key;
    // 32 hex zeros make a 16-byte zero IV, and XOR with zero changes nothing, so one CBC block
    // must equal the raw block decryption above.
    OnEveryPath([&] { EXPECT_EQ(ToHex(CbcDecrypt(c.key, std::string(32, '0'), FromHex(c.cipher)).data(), 16), c.plain); });
  }
}

TEST(Aes, KeyScheduleEndsWithThePublishedLastRoundKey) {
  uint32_t w[AesScheduleWords];
  AesExpandKey(FromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), w);
  // A 128-bit key expands to 44 words; words 40 to 43 are the last round key.
  EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(w + 40), 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
  EXPECT_EQ(AesSubByte(0x53), 0xED);
  EXPECT_EQ(AesSubByte(0x00), 0x63);
}

TEST(Aes, CbcKnownAnswerInOneCallAndBlockByBlock) {
  const std::string key = "2b7e151628aed2a6abf7158809cf4f3c", iv = "000102030405060708090a0b0c0d0e0f";
  const std::vector<uint8_t> cipher = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  const std::string plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  OnEveryPath([&] {
    std::vector<uint8_t> whole = CbcDecrypt(key, iv, cipher);
    EXPECT_EQ(ToHex(whole.data(), whole.size()), plain);
    // The chain carries over between calls: 16 + 16 + 32 equals 64 at once.
    AesDecryptor aes;
    aes.Prepare(FromHex(key).data(), FromHex(iv).data());
    std::vector<uint8_t> split = cipher;
    EXPECT_EQ(CbcDecryptInPlace(aes, split.data(), 16), 16u);
    EXPECT_EQ(CbcDecryptInPlace(aes, split.data() + 16, 16), 16u);
    EXPECT_EQ(CbcDecryptInPlace(aes, split.data() + 32, 32), 32u);
    EXPECT_EQ(split, whole);
    // After the last call the chain holds the final ciphertext block, which is what lets a
    // following call continue the chain.
    EXPECT_EQ(ToHex(aes.chain, 16), "3ff1caa1681fac09120eca307586e1a7");
  });
}

TEST(Aes, PartialBlocksAreLeftAlone) {
  const std::string key = "2b7e151628aed2a6abf7158809cf4f3c", iv = "000102030405060708090a0b0c0d0e0f";
  // 40 bytes are two whole blocks plus an 8-byte tail that must come back unchanged.
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i);
  OnEveryPath([&] {
    std::vector<uint8_t> out = CbcDecrypt(key, iv, data);
    EXPECT_TRUE(std::equal(out.begin() + 32, out.end(), data.begin() + 32));
    EXPECT_NE(out[0], data[0]);
    AesDecryptor aes;
    aes.Prepare(FromHex(key).data(), FromHex(iv).data());
    std::vector<uint8_t> small = data;
    // Less than one block, or no buffer at all, processes nothing and returns 0.
    EXPECT_EQ(CbcDecryptInPlace(aes, small.data(), 15), 0u);
    EXPECT_EQ(CbcDecryptInPlace(aes, nullptr, 32), 0u);
    EXPECT_EQ(small, data);
  });
  // An unprepared decryptor changes nothing.
  AesDecryptor unprepared;
  std::vector<uint8_t> untouched = data;
  EXPECT_EQ(CbcDecryptInPlace(unprepared, untouched.data(), 32), 0u);
  EXPECT_EQ(untouched, data);
}

TEST(Aes, InstructionsMatchTablesOnRandomData) {
  if (!AesHardwareAvailable()) GTEST_SKIP() << "the processor has no AES instructions";
  std::mt19937 random(12345);
  // 67 blocks, the sum of the call sizes in the loop below.
  std::vector<uint8_t> key(16), iv(16), data(16 * 67);
  for (auto* v : {&key, &iv, &data})
    for (auto& b : *v) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> results[2];
  for (int hardware = 0; hardware < 2; hardware++) {
    AesUseHardware(hardware != 0);
    AesDecryptor aes;
    aes.Prepare(key.data(), iv.data());
    results[hardware] = data;
    // Uneven calls exercise the four-block steps and the single-block tail.
    size_t at = 0;
    for (size_t blocks : {1, 4, 5, 3, 8, 46}) {
      CbcDecryptInPlace(aes, results[hardware].data() + at, 16 * blocks);
      at += 16 * blocks;
    }
  }
  // Leaves the instruction path on, which is the detected setting since the test only runs where
  // it exists.
  AesUseHardware(true);
  EXPECT_EQ(results[0], results[1]);
}

TEST(Aes, ClearForgetsTheKey) {
  AesDecryptor aes;
  aes.Prepare(FromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), FromHex("000102030405060708090a0b0c0d0e0f").data());
  aes.Clear();
  EXPECT_FALSE(aes.decrypting);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&aes);
  // Every byte of the object is zero, key schedule and chain included, not just the flag.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof aes, [](uint8_t b) { return b == 0; }));
}
