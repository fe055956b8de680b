// Feeds arbitrary bytes to the decoder as the body of a PPM block: an entry
// that restarts the model at the order the second byte names in 1 MB, then a
// solid entry that continues the same model over the same bytes. The first
// byte picks how the port splits its input and whether a new escape byte
// is set. Checks nothing itself: the sanitizers and the fuzzer's timeout do.
#include <stddef.h>
#include <stdint.h>
#include <vector>
#include "fuzz_port.h"
#include "unpack/lz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const size_t chunks[4] = {1, 7, 16, 1 << 20};
  size_t chunk = chunks[data[0] & 3];
  bool newEscape = (data[0] & 4) != 0;
  uint8_t order = data[1] & 0x1F;
  uint8_t escape = data[2];
  // Flags: PPM block, restart, order code; the memory byte 0 asks for 1 MB.
  std::vector<uint8_t> first = {static_cast<uint8_t>(0xA0 | order), 0};
  std::vector<uint8_t> next = {static_cast<uint8_t>(0x80 | order)};
  if (newEscape) {
    first[0] |= 0x40;
    first.push_back(escape);
  }
  first.insert(first.end(), data + 3, data + size);
  next.insert(next.end(), data + 3, data + size);

  // One decoder and model memory for the process, as in the LZ harness; the
  // restart flag of the first block builds the model afresh for every input.
  static FuzzPort port(1);
  static LzDecoder decoder(&port);
  port.SetChunk(chunk);
  port.Use(first.data(), first.size());
  decoder.expectedSize = 1 << 16;
  decoder.Decode(29, false);
  port.Use(next.data(), next.size());
  decoder.Decode(29, true);
  // An empty entry that is not solid frees the filter programs now rather
  // than at the next input: the fuzzer takes an input that ends with more
  // heap than it began with for a leak and runs it again under the checker.
  port.Use(nullptr, 0);
  decoder.Decode(29, false);
  return 0;
}
