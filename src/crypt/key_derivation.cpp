// Key derivation and its process-wide cache of the last four results.
#include "crypt/key_derivation.h"
#include <string.h>
#include "crypt/sha1.h"
#include "platform/charset.h"
#include "platform/memory.h"

DerivedKeyCache derivedKeyCache;

namespace {
// The password as UTF-16LE bytes, then the salt: 127 units and 8 bytes at most.
constexpr int RawCapacity = 2 * (PasswordCapacity - 1) + KeySaltSize;
constexpr uint32_t VectorStep = DerivationRounds / AesBlockSize;

// The SHA-1 schedule of the last blocks lies below this frame; overwriting
// the stack there leaves no password-derived words behind.
__attribute__((noinline)) void ScrubStack() {
  uint8_t area[1024];
  WipeMemory(area, sizeof area);
}

bool SameEntry(const DerivedKeyEntry& e, const char* password, const uint8_t* salt, bool keepInput) {
  return strcmp(e.password, password) == 0 && e.hasSalt == (salt != nullptr) &&
         (salt == nullptr || memcmp(e.salt, salt, KeySaltSize) == 0) && e.keepInput == keepInput;
}
}  // namespace

void ComputePasswordKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[AesKeySize],
                        uint8_t initVector[AesBlockSize]) {
  char narrow[PasswordCapacity];
  strncpy(narrow, password, PasswordCapacity - 1);
  narrow[PasswordCapacity - 1] = 0;
  WideChar wide[PasswordCapacity];
  AnsiToWide(narrow, wide, PasswordCapacity);
  uint8_t raw[RawCapacity];
  int units = WideLength(wide);
  WideToBytesLE(wide, raw, units);
  size_t rawLength = 2 * static_cast<size_t>(units);
  if (salt != nullptr) {
    memcpy(raw + rawLength, salt, KeySaltSize);
    rawLength += KeySaltSize;
  }

  Sha1State state;
  Sha1Begin(state);
  uint32_t digest[Sha1Words];
  for (uint32_t i = 0; i < DerivationRounds; i++) {
    // In the in-place mode a long `raw` is changed by its own hashing and
    // carries the change into the following rounds.
    Sha1Feed(state, raw, rawLength, keepInput);
    uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
    Sha1Feed(state, counter, sizeof counter, keepInput);
    if (i % VectorStep == 0) {
      Sha1State copy = state;
      Sha1Finish(copy, digest, keepInput);
      initVector[i / VectorStep] = static_cast<uint8_t>(digest[4]);
    }
  }
  Sha1Finish(state, digest, keepInput);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = static_cast<uint8_t>(digest[k] >> (8 * j));
  derivedKeyCache.derivations++;

  WipeMemory(digest, sizeof digest);
  WipeMemory(raw, sizeof raw);
  WipeMemory(wide, sizeof wide);
  WipeMemory(narrow, sizeof narrow);
  ScrubStack();
}

void DerivePasswordKey(AesDecryptor& aes, const char* password, const uint8_t* salt, bool keepInput,
                       bool oldMethod) {
  if (password[0] == 0 || oldMethod) return;
  for (DerivedKeyEntry& e : derivedKeyCache.entries)
    if (SameEntry(e, password, salt, keepInput)) {
      aes.Prepare(e.key, e.initVector);
      return;
    }
  DerivedKeyEntry& e = derivedKeyCache.entries[derivedKeyCache.nextSlot];
  ComputePasswordKey(password, salt, keepInput, e.key, e.initVector);
  strncpy(e.password, password, PasswordCapacity - 1);
  e.password[PasswordCapacity - 1] = 0;
  e.hasSalt = salt != nullptr;
  if (salt != nullptr) memcpy(e.salt, salt, KeySaltSize);
  e.keepInput = keepInput;
  derivedKeyCache.nextSlot = (derivedKeyCache.nextSlot + 1) % DerivedKeySlots;
  aes.Prepare(e.key, e.initVector);
}

void WipeDerivedKeys() {
  WipeMemory(derivedKeyCache.entries, sizeof derivedKeyCache.entries);
  derivedKeyCache.nextSlot = 0;
}
