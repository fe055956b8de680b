// The password key derivation against its SHA-1 block limit, and AES-128-CBC
// decryption speed on the table path and the processor's AES instructions,
// all measured in one run (a shared machine's speed drifts between runs).
//   cmake --preset native -DBEX_BENCH=ON && cmake --build --preset native --target crypt_bench
//   taskset -c 0 build/native/bench/crypt_bench [--repetitions=N]
// The block limit is the number of SHA-1 compressions the derivation needs
// times the cost of one compression, timed here on the same build.
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <random>
#include <string>
#include <vector>
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Work>
double Best(int repetitions, Work work) {
  double best = 1e30;
  for (int r = 0; r < repetitions; r++) {
    double start = Now();
    work();
    best = std::min(best, Now() - start);
  }
  return best;
}

// Compressions of one derivation: every block fed, the final padding, and
// the padding of the sixteen copies finished for the initial vector.
uint64_t DerivationCompressions(size_t rawLength) {
  uint64_t perRound = rawLength + 3, blocks = 0;
  for (uint32_t i = 0; i < DerivationRounds; i += DerivationRounds / 16) {
    uint64_t used = (uint64_t{i} + 1) * perRound % 64;
    blocks += used < 56 ? 1 : 2;
  }
  uint64_t total = DerivationRounds * perRound;
  return blocks + total / 64 + (total % 64 < 56 ? 1 : 2);
}

volatile uint32_t sink;

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 7;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = atoi(argv[i] + 14);

  // One compression, many times over one block.
  const int compressions = 2000000;
  uint8_t block[64];
  for (int i = 0; i < 64; i++) block[i] = static_cast<uint8_t>(i * 37);
  uint32_t h[Sha1Words] = {1, 2, 3, 4, 5};
  double compressSeconds = Best(repetitions, [&] {
    for (int i = 0; i < compressions; i++) Sha1Compress(h, block, false);
    sink = h[0];
  });
  double perCompression = compressSeconds / compressions;
  printf("SHA-1 compression: %.1f ns (%.0f MB/s)\n\n", perCompression * 1e9, 64 / perCompression / 1e6);

  printf("%-30s %6s %12s %10s %10s %7s\n", "key derivation", "raw", "compressions", "limit ms", "actual ms", "ratio");
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* label;
    std::string password;
    bool keepInput;
  } cases[] = {
      {"8 characters, salt", "8charpwd", true},
      {"13 characters, salt", "vector pass 9", true},
      {"86 characters, salt, v36", std::string(86, 'p'), true},
      {"86 characters, salt, v29", std::string(86, 'p'), false},
  };
  for (const Case& c : cases) {
    size_t raw = 2 * c.password.size() + sizeof salt;
    uint64_t needed = DerivationCompressions(raw);
    uint8_t key[16], iv[16];
    // The limit and the derivation are timed in alternation, so that both
    // best times come from the same stretches of a shared machine's load.
    double limit = 1e30, actual = 1e30;
    for (int r = 0; r < repetitions; r++) {
      limit = std::min(limit, Best(1, [&] {
                         for (uint64_t i = 0; i < needed; i++) Sha1Compress(h, block, false);
                         sink = h[0];
                       }));
      actual = std::min(actual, Best(1, [&] { ComputePasswordKey(c.password.c_str(), salt, c.keepInput, key, iv); }));
    }
    printf("%-30s %6zu %12llu %10.1f %10.1f %6.2fx\n", c.label, raw,
           static_cast<unsigned long long>(needed), limit * 1e3, actual * 1e3, actual / limit);
  }

  // AES-128-CBC decryption of 16 MB in 64 KB calls, as the pipe reads.
  std::mt19937 random(99);
  std::vector<uint8_t> data(16 << 20), key(16), iv(16);
  for (auto* v : {&data, &key, &iv})
    for (auto& b : *v) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> work;
  auto decrypt = [&] {
    AesDecryptor aes;
    aes.Prepare(key.data(), iv.data());
    for (size_t at = 0; at < work.size(); at += 65536) CbcDecryptInPlace(aes, work.data() + at, 65536);
  };
  printf("\n%-30s %10s\n", "AES-128-CBC decryption", "MB/s");
  bool hardware = AesHardwareAvailable();
  std::vector<uint8_t> results[2];
  for (int path = 0; path < (hardware ? 2 : 1); path++) {
    AesUseHardware(path == 1);
    work = data;
    decrypt();
    results[path] = work;
    double seconds = Best(repetitions, [&] {
      work = data;
      decrypt();
    });
    // The copy is part of each repetition; time it alone and take it off.
    double copySeconds = Best(repetitions, [&] { work = data; sink = work[12345]; });
    printf("%-30s %10.0f\n", path == 0 ? "tables" : "AES instructions", data.size() / (seconds - copySeconds) / 1e6);
  }
  if (!hardware) printf("%-30s %10s\n", "AES instructions", "absent");
  if (hardware) printf("\ninstructions and tables agree: %s\n", results[0] == results[1] ? "yes" : "NO");
  AesUseHardware(hardware);
  return hardware && results[0] != results[1] ? 1 : 0;
}
