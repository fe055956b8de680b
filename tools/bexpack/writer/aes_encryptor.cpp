// The forward cipher with one column table (the other rows are rotations of
// it), over the module's key schedule and S-box.
#include "writer/aes_encryptor.h"
#include <cstring>
#include "platform/memory.h"

#ifdef _WIN32
#include <windows.h>
#include <ntsecapi.h>
#else
#include <sys/random.h>
#include <cerrno>
#endif

namespace bexwriter {

namespace {
// Each entry packs 2·S(b), S(b), S(b), 3·S(b) from the low byte up, the MixColumns column of a
// substituted row-0 byte; rotations give rows 1 to 3.
struct ForwardTable {
  uint32_t column[256];  // MixColumns of SubBytes for a byte in row 0
  ForwardTable() {
    for (int i = 0; i < 256; i++) {
      uint8_t s = AesSubByte(static_cast<uint8_t>(i));
      // Doubling in GF(2^8): shift left and reduce by 0x1B when the high bit falls out.
      uint8_t s2 = static_cast<uint8_t>(s << 1 ^ ((s & 0x80) ? 0x1B : 0));
      uint8_t s3 = s2 ^ s;
      column[i] = s2 | uint32_t{s} << 8 | uint32_t{s} << 16 | uint32_t{s3} << 24;
    }
  }
};

const ForwardTable& Table() {
  // Built once, on first use.
  static const ForwardTable table;
  return table;
}

// The n == 0 case avoids a shift by 32, which C++ leaves undefined.
inline uint32_t Rotl(uint32_t x, int n) { return n == 0 ? x : x << n | x >> (32 - n); }
// Little-endian loading puts row 0 of a column in the low byte, matching the table.
inline uint32_t LoadLe32(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

AesEncryptor::AesEncryptor(const uint8_t key[AesKeySize], const uint8_t initVector[AesBlockSize]) {
  AesExpandKey(key, roundKeys_);
  memcpy(chain_, initVector, AesBlockSize);
}

AesEncryptor::~AesEncryptor() {
  WipeMemory(roundKeys_, sizeof roundKeys_);
  WipeMemory(chain_, sizeof chain_);
}

void AesEncryptor::EncryptCbc(uint8_t* data, size_t length) {
  const uint32_t* t = Table().column;
  // Only whole blocks are encrypted; a trailing partial block is left as it is.
  for (uint8_t* p = data; p + AesBlockSize <= data + length; p += AesBlockSize) {
    uint32_t s[4];
    // CBC: the plaintext is XORed with the previous ciphertext (the IV at first) and with round
    // key 0.
    for (int c = 0; c < 4; c++) s[c] = LoadLe32(p + 4 * c) ^ LoadLe32(chain_ + 4 * c) ^ roundKeys_[c];
    // Row r of column c comes from column c + r (ShiftRows).
    for (int round = 1; round < AesRounds; round++) {
      uint32_t n[4];
      for (int c = 0; c < 4; c++)
        n[c] = t[s[c] & 0xFF] ^ Rotl(t[s[(c + 1) & 3] >> 8 & 0xFF], 8) ^ Rotl(t[s[(c + 2) & 3] >> 16 & 0xFF], 16) ^
               Rotl(t[s[(c + 3) & 3] >> 24], 24) ^ roundKeys_[4 * round + c];
      memcpy(s, n, sizeof s);
    }
    // The last round has no MixColumns, only SubBytes and ShiftRows, then the last round key.
    for (int c = 0; c < 4; c++) {
      uint32_t v = AesSubByte(static_cast<uint8_t>(s[c])) | uint32_t{AesSubByte(static_cast<uint8_t>(s[(c + 1) & 3] >> 8))} << 8 |
                   uint32_t{AesSubByte(static_cast<uint8_t>(s[(c + 2) & 3] >> 16))} << 16 |
                   uint32_t{AesSubByte(static_cast<uint8_t>(s[(c + 3) & 3] >> 24))} << 24;
      StoreLe32(p + 4 * c, v ^ roundKeys_[4 * AesRounds + c]);
    }
    // The ciphertext becomes the chain for the next block, including one in a later call.
    memcpy(chain_, p, AesBlockSize);
  }
}

bool SystemRandomBytes(uint8_t* out, size_t size) {
#ifdef _WIN32
  return RtlGenRandom(out, static_cast<ULONG>(size)) != FALSE;
#else
  while (size > 0) {
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped.
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      // A call interrupted by a signal is retried.
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
#endif
}

}  // namespace bexwriter
