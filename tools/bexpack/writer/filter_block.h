// Filter blocks as the decoder reads them after symbol 257 (or PPM escape 3):
// the flags byte, the block length and the block's fields in the number code.
#pragma once
#include <cstdint>
#include <vector>

#include "writer/bit_writer.h"

namespace bexpack {

struct FilterBlockFields {
  int64_t number = -1;         // coded program number: 0 resets and defines 0, k is program k-1; -1 sends none
  uint32_t start = 0;          // area start after the current window position
  int64_t length = -1;         // area length; -1 reuses the program's last one
  uint32_t regMask = 0;        // bit i: R[i] = regs[i] at the start of the run
  uint32_t regs[7] = {};
  std::vector<uint8_t> code;   // bytecode, sent when the number defines a new program
  std::vector<uint8_t> globals;  // extra global data
};

// The number code of filter blocks and programs.
void PutVmNumber(BitWriter& out, uint32_t value);

// Flags byte, length and block: the bytes that follow the filter code.
std::vector<uint8_t> EncodeFilterBlock(const FilterBlockFields& fields);

}  // namespace bexpack
