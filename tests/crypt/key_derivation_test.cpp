/*
 * Checks password key derivation: known answers from a shared JSON vector file, a cross-check of
 * the first IV byte against a plain SHA-1, where the two input modes part, the four-entry cache of
 * derived keys, the calls that derive nothing, and wiping. Vectors are pulled out by plain string
 * searches, one case per "password" key, with each other field searched from that key on. The
 * fixture wipes the process-wide cache before and after every test, so derivation counts and cache
 * contents start empty.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"
#include "crypt_test_support.h"

namespace {

struct KdfCase {
  std::string password;  // cp1252 bytes
  std::string salt;      // hex; empty for none
  bool keepInput = false;
  std::string key, initVector;
};

// The value of `"name": ...` after `from` (a string without quotes, or the bare word).
std::string Field(const std::string& text, size_t from, const char* name) {
  // Finds the quoted name, then its colon, and skips spaces. A quoted value ends at the next
  // double quote and a bare one at a comma, newline or closing brace, so `"keep_input": true,`
  // gives "true" and a null gives "null".
  size_t at = text.find(std::string("\"") + name + "\"", from);
  at = text.find(':', at) + 1;
  while (text[at] == ' ') at++;
  if (text[at] == '"') return text.substr(at + 1, text.find('"', at + 1) - at - 1);
  return text.substr(at, text.find_first_of(",\n}", at) - at);
}

// UTF-8 as the vectors store it, to cp1252; every character they use is in Latin-1.
std::string Cp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); i++) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    // A lead byte of 0xC0 or above starts a two-byte sequence: 5 bits from it and 6 from the next,
    // e.g. C3 80 gives 0x03 << 6 | 0x00 = 0xC0.
    if (c >= 0xC0) {
      out += static_cast<char>((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F));
      i++;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<KdfCase> LoadVectors() {
  std::vector<KdfCase> cases;
  FILE* f = fopen(BEX_SOURCE_DIR "/../shared/vectors/kdf.json", "rb");
  // A missing file yields no cases, which the first test turns into a skip.
  if (f == nullptr) return cases;
  std::string text;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  fclose(f);
  for (size_t at = text.find("\"password\""); at != std::string::npos; at = text.find("\"password\"", at + 1)) {
    KdfCase c;
    c.password = Cp1252(Field(text, at, "password"));
    std::string salt = Field(text, at, "salt");
    // JSON null means no salt; it becomes an empty string here and a null pointer at the call.
    c.salt = salt == "null" ? "" : salt;
    c.keepInput = Field(text, at, "keep_input") == "true";
    c.key = Field(text, at, "key");
    c.initVector = Field(text, at, "init_vector");
    cases.push_back(c);
  }
  return cases;
}

struct Derived {
  std::string key, initVector;
};

Derived Compute(const std::string& password, const uint8_t* salt, bool keepInput) {
  uint8_t key[16], iv[16];
  ComputePasswordKey(password.c_str(), salt, keepInput, key, iv);
  return {ToHex(key, 16), ToHex(iv, 16)};
}

class KeyDerivation : public testing::Test {
 protected:
  // derivedKeyCache is shared by all tests, so each one starts and ends with it wiped.
  void SetUp() override { WipeDerivedKeys(); }
  void TearDown() override { WipeDerivedKeys(); }
};

}  // namespace

TEST_F(KeyDerivation, IndependentKnownAnswers) {
  std::vector<KdfCase> cases = LoadVectors();
  if (cases.empty()) GTEST_SKIP() << "kdf.json not found beside the project";
  // At least nine cases, so a misread file cannot pass with only a few.
  ASSERT_GE(cases.size(), 9u);
  for (const KdfCase& c : cases) {
    std::vector<uint8_t> salt = FromHex(c.salt);
    // An empty salt goes in as a null pointer, not as a pointer to zero bytes.
    Derived d = Compute(c.password, c.salt.empty() ? nullptr : salt.data(), c.keepInput);
    EXPECT_EQ(d.key, c.key) << c.password << " keepInput " << c.keepInput;
    EXPECT_EQ(d.initVector, c.initVector) << c.password << " keepInput " << c.keepInput;

    // The first vector byte comes from round 0 alone: the last byte of the
    // plain digest of the password, the salt and three zero bytes.
    std::vector<uint8_t> raw;
    // Each cp1252 byte is followed by a zero byte, two bytes per character.
    for (char ch : c.password) {
      raw.push_back(static_cast<uint8_t>(ch));
      raw.push_back(0);
    }
    raw.insert(raw.end(), salt.begin(), salt.end());
    raw.insert(raw.end(), 3, 0);
    Sha1State s;
    Sha1Begin(s);
    // Keeping the input leaves raw unchanged while it is hashed.
    Sha1Feed(s, raw.data(), raw.size(), true);
    uint32_t digest[Sha1Words];
    Sha1Finish(s, digest, true);
    EXPECT_EQ(d.initVector.substr(0, 2), ToHex(reinterpret_cast<const uint8_t*>(&digest[4]), 1));
  }
}

TEST_F(KeyDerivation, ModesDifferOnlyOnceTheInputFillsWholeBlocks) {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // 28 characters and a salt make 64 bytes: every block still passes through the pending block.
  std::string edge(28, 'q');
  EXPECT_EQ(Compute(edge, salt, false).key, Compute(edge, salt, true).key);
  std::string hundred(100, 'p');
  // 100 characters and the salt make 208 bytes, three whole blocks and 16 more. Here not every
  // block goes through the pending block, so the two modes give different keys.
  EXPECT_NE(Compute(hundred, salt, false).key, Compute(hundred, salt, true).key);
}

TEST_F(KeyDerivation, CacheServesRepeatsAndEvictsTheOldestOfFour) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // Compute leaves the cache alone: the first DerivePasswordKey of the same input below still
  // costs one derivation.
  const std::string expected = Compute("one", salt, true).key;
  // Derivations computed by one call: 0 when the cache served it.
  auto cost = [](const char* password, const uint8_t* withSalt, bool keepInput) {
    // derivations counts computed derivations, so the difference is 0 for a cache hit.
    uint32_t before = derivedKeyCache.derivations;
    AesDecryptor aes;
    DerivePasswordKey(aes, password, withSalt, keepInput, false);
    EXPECT_TRUE(aes.decrypting);
    return derivedKeyCache.derivations - before;
  };
  EXPECT_EQ(cost("one", salt, true), 1u);
  AesDecryptor again;
  DerivePasswordKey(again, "one", salt, true, false);
  EXPECT_EQ(ToHex(again.key, 16), expected);
  EXPECT_EQ(cost("one", salt, true), 0u);
  // Salt presence and mode are part of the match.
  EXPECT_EQ(cost("one", nullptr, true), 1u);
  EXPECT_EQ(cost("one", salt, false), 1u);
  EXPECT_EQ(cost("four", salt, true), 1u);
  // A fifth result takes the slot of the first.
  EXPECT_EQ(cost("five", salt, true), 1u);
  // Four entries are held: one with salt kept, one without salt, one with salt plain, and four.
  // Five evicts the first, so the no-salt entry is still served and the first is derived again.
  EXPECT_EQ(cost("one", nullptr, true), 0u);
  EXPECT_EQ(cost("one", salt, true), 1u);
}

TEST_F(KeyDerivation, EmptyPasswordOrOldMethodLeavesTheDecryptorAlone) {
  AesDecryptor aes;
  uint32_t start = derivedKeyCache.derivations;
  DerivePasswordKey(aes, "", nullptr, true, false);
  // The last argument true selects the old method. Like an empty password, it neither prepares the
  // decryptor nor counts a derivation.
  DerivePasswordKey(aes, "secret", nullptr, true, true);
  EXPECT_FALSE(aes.decrypting);
  EXPECT_EQ(derivedKeyCache.derivations, start);
}

TEST_F(KeyDerivation, WipeForgetsPasswordsAndKeys) {
  AesDecryptor aes;
  DerivePasswordKey(aes, "remember me", nullptr, true, false);
  WipeDerivedKeys();
  // All entries are zero afterwards, including any stored password and key bytes.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(derivedKeyCache.entries);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof derivedKeyCache.entries, [](uint8_t b) { return b == 0; }));
}
