// Most-significant-bit-first bit output into a growing byte vector, the order in
// which the module's bit reader takes the compressed stream apart.
// Knows nothing about symbols or tables; callers pass ready-made codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bexpack {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Appends the low `count` bits of `value` (count 0..32), highest first.
  void Put(uint32_t value, int count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
    filled_ += count;
    while (filled_ >= 8) {
      filled_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> filled_));
    }
  }

  // Zero bits up to the next byte boundary.
  void AlignToByte() { Put(0, (8 - filled_) & 7); }

  // Bits written so far, including those still waiting in the accumulator.
  uint64_t BitCount() const { return static_cast<uint64_t>(out_->size()) * 8 + filled_; }

  // Pads the last byte with zeros; the writer must not be used afterwards.
  void Finish() { AlignToByte(); }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;  // only the low `filled_` bits are pending
  int filled_ = 0;
};

}  // namespace bexpack
