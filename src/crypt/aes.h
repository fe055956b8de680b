// AES-128 decryption (FIPS 197) in CBC mode. The tables are made once, the
// first time a decryptor is constructed; where the processor has the AES
// instructions they are used instead, chosen at run time.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr int AesBlockSize = 16;
constexpr int AesKeySize = 16;
constexpr int AesRounds = 10;
constexpr int AesScheduleWords = 4 * (AesRounds + 1);

class AesDecryptor {
 public:
  AesDecryptor();
  ~AesDecryptor() { Clear(); }
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Installs a key and initial vector and starts a new CBC stream.
  void Prepare(const uint8_t newKey[AesKeySize], const uint8_t newVector[AesBlockSize]);
  // Forgets the key material; the decryptor is unusable until prepared again.
  void Clear();
  // One block, without chaining.
  void DecryptBlock(const uint8_t in[AesBlockSize], uint8_t out[AesBlockSize]) const;

  bool decrypting = false;                  // prepared by Prepare
  uint8_t chain[AesBlockSize] = {};         // initial vector, then the last cipher block
  // Round keys as little-endian column words; 1..9 in the equivalent
  // inverse cipher's form (InvMixColumns applied).
  uint32_t roundKeys[AesScheduleWords] = {};
  uint8_t key[AesKeySize] = {};             // installed key
  uint8_t initVector[AesBlockSize] = {};    // installed initial vector
};

// Decrypts length / 16 whole blocks in place, continuing the decryptor's
// chain, and returns their byte count; an unprepared decryptor, a null
// buffer or a length under 16 gives 0.
size_t CbcDecryptInPlace(AesDecryptor& aes, uint8_t* buffer, size_t length);

// The forward key schedule (little-endian column words) and S-box, for the
// archive writer's encryption. Both build the tables if needed.
void AesExpandKey(const uint8_t key[AesKeySize], uint32_t roundKeys[AesScheduleWords]);
uint8_t AesSubByte(uint8_t value);

// Whether the processor's AES instructions serve CbcDecryptInPlace. Tests and
// the benchmark turn them off to measure or check the table path.
bool AesHardwareAvailable();
void AesUseHardware(bool use);
