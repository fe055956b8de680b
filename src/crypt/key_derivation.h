// The password key derivation: 262144 rounds of SHA-1 over the password (as
// UTF-16LE) and the salt give the AES key and the CBC initial vector. The
// last four results are kept for the whole process, because each derivation
// costs tens of milliseconds and an archive usually repeats one password.
#pragma once
#include <stdint.h>
#include "crypt/aes.h"

constexpr int PasswordCapacity = 128;      // bytes, terminator included
constexpr int KeySaltSize = 8;
constexpr uint32_t DerivationRounds = 0x40000;
// Fuzz builds keep many more: there every mutated input would otherwise pay
// a derivation again for a salt it has met before.
#ifndef BEX_DERIVED_KEY_SLOTS
#define BEX_DERIVED_KEY_SLOTS 4
#endif
constexpr int DerivedKeySlots = BEX_DERIVED_KEY_SLOTS;

struct DerivedKeyEntry {
  char password[PasswordCapacity];   // as typed, ANSI code page; empty when unused
  bool hasSalt;
  uint8_t salt[KeySaltSize];
  bool keepInput;                    // the SHA-1 mode used
  uint8_t key[AesKeySize];
  uint8_t initVector[AesBlockSize];
};

struct DerivedKeyCache {
  DerivedKeyEntry entries[DerivedKeySlots];
  int nextSlot;                      // filled round-robin
  uint32_t derivations;              // derivations actually computed (tests count them)
};
extern DerivedKeyCache derivedKeyCache;

// Prepares `aes` with the key and initial vector of the password and salt
// (null: none); nothing happens for an empty password or when oldMethod is
// set (methods older than 29 have no cipher here).
void DerivePasswordKey(AesDecryptor& aes, const char* password, const uint8_t* salt, bool keepInput,
                       bool oldMethod);
// The derivation itself, bypassing the cache.
void ComputePasswordKey(const char* password, const uint8_t* salt, bool keepInput, uint8_t key[AesKeySize],
                        uint8_t initVector[AesBlockSize]);
// Forgets every cached password and key.
void WipeDerivedKeys();
