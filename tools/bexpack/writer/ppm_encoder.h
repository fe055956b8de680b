// Compressor for PPM blocks: the decoder's own model driven by a carryless
// range encoder. An entry is one block (its header restarts or continues the
// model), its bytes with the escape byte sent as escape codes, long matches
// and runs sent as escapes where they pay, and the end-of-entry escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "writer/filter_encoders.h"

namespace bexpack {

constexpr int kMinPpmOrder = 2;
constexpr int kMaxPpmOrder = 64;
// Chosen on the four text-like corpus files (docs/compression.md).
constexpr int kDefaultPpmOrder = 10;
constexpr int kMinPpmMemoryMb = 1;
constexpr int kMaxPpmMemoryMb = 256;
constexpr int kDefaultPpmMemoryMb = 64;

// Orders above 16 exist only in steps of 3 (19, 22, ..., 64); others round down.
int PpmOrderSupported(int order);

// One PPM block at a time, symbol by symbol: what PpmEncoder is made of, and
// what tests use to write any escape sequence.
class PpmBlockWriter {
 public:
  PpmBlockWriter();
  ~PpmBlockWriter();
  PpmBlockWriter(const PpmBlockWriter&) = delete;
  PpmBlockWriter& operator=(const PpmBlockWriter&) = delete;

  // Appends a block header to *out and starts the range encoder there.
  // restart rebuilds the model at order (2..64, see PpmOrderSupported) in
  // memoryMb megabytes; otherwise the model goes on from the last block.
  // escape 0..255 sets a new escape byte, -1 keeps the current one.
  void StartBlock(std::vector<uint8_t>* out, bool restart, int order, int memoryMb, int escape);
  // Codes one symbol of the block (a byte, or the code after an escape).
  void Put(uint32_t symbol);
  // Ends the range encoder's output; the next block or entry can follow.
  void EndBlock();
  // A model to continue exists.
  bool HasModel() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class PpmEncoder {
 public:
  PpmEncoder(int order, int memoryMb);
  ~PpmEncoder();
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Compresses one entry into a stream that starts with a PPM block header
  // and ends the entry. solidContinue keeps the model of the previous entry;
  // false restarts it. The same inputs always give the same bytes. With
  // marks, data is the stream as filtered and each mark's filter block goes
  // out where its area starts.
  std::vector<uint8_t> EncodeEntry(const uint8_t* data, size_t size, bool solidContinue,
                                   const std::vector<FilterMark>* marks = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bexpack
