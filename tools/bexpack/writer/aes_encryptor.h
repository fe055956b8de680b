// AES-128 encryption in CBC mode for the archive writer (the module only
// decrypts), and salts from the system's random source.
#pragma once
#include <cstddef>
#include <cstdint>
#include "crypt/aes.h"

namespace bexwriter {

class AesEncryptor {
 public:
  AesEncryptor(const uint8_t key[AesKeySize], const uint8_t initVector[AesBlockSize]);
  ~AesEncryptor();
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // Encrypts length / 16 whole blocks in place, continuing the chain.
  void EncryptCbc(uint8_t* data, size_t length);

 private:
  uint32_t roundKeys_[AesScheduleWords];
  uint8_t chain_[AesBlockSize];
};

// Fills `out` from the operating system's cryptographic random source;
// false when it cannot be read.
bool SystemRandomBytes(uint8_t* out, size_t size);

}  // namespace bexwriter
