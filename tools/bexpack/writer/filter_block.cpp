/*
 * Builds a filter block: the fields that are present go in a fixed order into a bit-packed body,
 * with numbers written through PutVmNumber. A flags byte marking the optional fields and the
 * body's length is then put in front.
 */
#include "writer/filter_block.h"

namespace bexpack {

// A 2-bit tag picks the width: 0 takes 4 bits, 1 takes 8, 2 takes 16, and 3 takes two 16-bit
// halves.
void PutVmNumber(BitWriter& out, uint32_t v) {
  if (v < 16) {
    out.Put(0, 2);
    out.Put(v, 4);
  } else if (v < 256) {
    out.Put(1, 2);
    out.Put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    out.Put(1, 2);
    out.Put(0, 4);
    out.Put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    out.Put(2, 2);
    out.Put(v, 16);
  } else {
    out.Put(3, 2);
    out.Put(v >> 16, 16);
    out.Put(v & 0xFFFF, 16);
  }
}

std::vector<uint8_t> EncodeFilterBlock(const FilterBlockFields& fields) {
  std::vector<uint8_t> body;
  BitWriter out(&body);
  uint32_t flags = 0;
  if (fields.number >= 0) {
    flags |= 0x80;
    PutVmNumber(out, static_cast<uint32_t>(fields.number));
  }
  uint32_t start = fields.start;
  // A start of 258 to 273 is sent less 258 under flag 0x40, so 260 becomes 2 and takes six bits
  // instead of eighteen.
  if (start >= 258 && start - 258 < 16) {  // shorter with the 258 flag
    flags |= 0x40;
    start -= 258;
  }
  PutVmNumber(out, start);
  if (fields.length >= 0) {
    flags |= 0x20;
    PutVmNumber(out, static_cast<uint32_t>(fields.length));
  }
  if (fields.regMask != 0) {
    flags |= 0x10;
    out.Put(fields.regMask & 0x7F, 7);
    for (int i = 0; i < 7; i++) {
      if (fields.regMask & (1u << i)) PutVmNumber(out, fields.regs[i]);
    }
  }
  if (!fields.code.empty()) {
    PutVmNumber(out, static_cast<uint32_t>(fields.code.size()));
    for (uint8_t byte : fields.code) out.Put(byte, 8);
  }
  if (!fields.globals.empty()) {
    flags |= 0x08;
    PutVmNumber(out, static_cast<uint32_t>(fields.globals.size()));
    for (uint8_t byte : fields.globals) out.Put(byte, 8);
  }
  out.Finish();

  std::vector<uint8_t> block;
  size_t n = body.size();
  // The low three flag bits hold the length: n-1 for up to 6 bytes, 6 plus a byte n-7 for up to
  // 262, else 7 plus two bytes high first. For example, n=100 gives 6 and 93.
  if (n <= 6) {
    block.push_back(static_cast<uint8_t>(flags | (n - 1)));
  } else if (n <= 262) {
    block.push_back(static_cast<uint8_t>(flags | 6));
    block.push_back(static_cast<uint8_t>(n - 7));
  } else {
    block.push_back(static_cast<uint8_t>(flags | 7));
    block.push_back(static_cast<uint8_t>(n >> 8));
    block.push_back(static_cast<uint8_t>(n));
  }
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

}  // namespace bexpack
