// SHA-1 with one optional departure: with keepInput false, whole blocks that
// Sha1Feed compresses straight from the caller's bytes are left holding the
// last sixteen schedule words (W[64..79], little-endian) of that block. Keys of
// unpack versions below 36 depend on it; keepInput true is plain SHA-1.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr int Sha1BlockSize = 64;
constexpr int Sha1Words = 5;

struct Sha1State {
  uint32_t h[Sha1Words];              // chaining words
  uint64_t bitCount;                  // message bits fed so far
  uint8_t pending[Sha1BlockSize];     // bytes of the unfinished block
};

void Sha1Begin(Sha1State& state);
// `data` is written to only when keepInput is false (see above).
void Sha1Feed(Sha1State& state, uint8_t* data, size_t length, bool keepInput);
// Pads, gives the five words and wipes the state.
void Sha1Finish(Sha1State& state, uint32_t out[Sha1Words], bool keepInput);

// One compression of `block` into `h`; with writeBack the block is left as
// the in-place schedule leaves it.
void Sha1Compress(uint32_t h[Sha1Words], uint8_t* block, bool writeBack);
