// Compressor for method 29 streams (LZ blocks only): levels 1..6 trade speed
// for ratio, from greedy hash-chain parsing to price-driven optimal parsing
// (level 6 parses every entry twice, the second time with the real tables).
// Storing (level 0) and PPM blocks belong to other layers; which areas to
// filter is decided in filter_encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "writer/filter_encoders.h"

namespace bexpack {

constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 6;
constexpr int kDefaultLevel = 3;

class LzEncoder {
 public:
  // level is clamped to 1..6.
  explicit LzEncoder(int level);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Compresses one entry into a complete stream that ends with its own end
  // code. solidContinue keeps the window, tables and recent distances of the
  // previous entry (the entry is then flagged solid in its header); false
  // starts afresh. The same inputs always give the same bytes.
  std::vector<uint8_t> EncodeEntry(const uint8_t* data, size_t size, bool solidContinue);

  // The same entry twice: as `filtered` (the data with filter areas in their
  // stored form) with the filter blocks of `marks`, and plain; the smaller
  // stream is returned and *usedFilters tells which it is. The levels
  // without price-driven parsing code the plain entry only.
  std::vector<uint8_t> EncodeEntryWithFilters(const uint8_t* data, const uint8_t* filtered, size_t size,
                                              bool solidContinue, const std::vector<FilterMark>& marks,
                                              bool* usedFilters);

  // The last entry went out in blocks of another kind: the decoder's window
  // holds its bytes, so the history keeps them, but the decoder saw none of
  // its codes, so tables and distances go back to where the entry began.
  void ForgetLastEntry();
  // For the next entry, which may go out in another kind of block and in a
  // form of other bytes: keeps the history as the entry starts.
  void KeepHistoryOfNextEntry();
  // That entry went out as `stream` (what the decoder's window holds for
  // it): ForgetLastEntry, with the history as the entry started, followed
  // by the stream.
  void ReplaceLastEntry(const uint8_t* stream, size_t size);
  // What the next entry of a solid stream must begin with when its first
  // block is not an LZ block: the end code of the LZ block in force, with
  // "new tables follow". Empty when no tables are in force (the decoder
  // reads a block header at the entry's start anyway). The next LZ block
  // then comes with its tables.
  std::vector<uint8_t> LeaveLzBlock();

  // Called with the bytes of the current entry consumed so far, about once
  // per megabyte; for progress display only.
  void SetProgressHook(std::function<void(uint64_t done)> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bexpack
