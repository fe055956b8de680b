// Feeds arbitrary bytes to the LZ decoder: one entry, then a solid entry over
// the same bytes, through a port that splits its input as the first byte says.
// Checks nothing itself: the sanitizers and the fuzzer's timeout do.
#include <stddef.h>
#include <stdint.h>
#include "fuzz_port.h"
#include "unpack/lz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const size_t chunks[4] = {1, 7, 16, 1 << 20};
  // One decoder for the process: a fresh one per input allocated and cleared
  // its 4 MB window every time, nearly all of the run time. Each input still
  // starts with an entry that is not solid, so only window bytes behind its
  // start (what a bad distance copies) may come from the input before.
  static FuzzPort port(1);
  static LzDecoder fresh(&port);
  port.SetChunk(chunks[data[0] & 3]);
  port.Use(data + 4, size - 4);
  fresh.expectedSize = data[1] | data[2] << 8 | (data[3] & 0x3F) << 16;
  fresh.Decode(data[0] & 4 ? 36 : 29, false);
  port.Use(data + 4, size - 4);
  fresh.Decode(29, true);
  // An empty entry that is not solid frees the filter programs now rather
  // than at the next input: the fuzzer takes an input that ends with more
  // heap than it began with for a leak and runs it again under the checker.
  port.Use(nullptr, 0);
  fresh.Decode(29, false);
  return 0;
}
