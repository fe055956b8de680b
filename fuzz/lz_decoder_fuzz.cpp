// Feeds arbitrary bytes to the LZ decoder: one entry, then a solid entry over
// the same bytes, through a port that splits its input as the first byte says.
// Checks nothing itself: the sanitizers and the fuzzer's timeout do.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "unpack/lz_decoder.h"

namespace {

class FuzzPort : public DataPort {
 public:
  FuzzPort(const uint8_t* bytes, size_t count, size_t chunkSize) : data(bytes), size(count), chunk(chunkSize) {}
  ~FuzzPort() = default;

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = size - pos;
    if (n > static_cast<size_t>(count)) n = static_cast<size_t>(count);
    if (n > chunk) n = chunk;
    if (n != 0) memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int32_t>(n);
  }
  // Touches every byte, so a stretch outside the window shows up.
  void WriteUnpacked(const uint8_t* bytes, uint32_t count) override {
    for (uint32_t i = 0; i < count; i++) sum += bytes[i];
  }
  void Rewind() { pos = 0; }

  uint32_t sum = 0;

 private:
  const uint8_t* data;
  size_t size;
  size_t chunk;
  size_t pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const size_t chunks[4] = {1, 7, 16, 1 << 20};
  FuzzPort port(data + 4, size - 4, chunks[data[0] & 3]);
  LzDecoder fresh(&port);
  fresh.expectedSize = data[1] | data[2] << 8 | (data[3] & 0x3F) << 16;
  fresh.Decode(data[0] & 4 ? 36 : 29, false);
  port.Rewind();
  fresh.Decode(29, true);
  return 0;
}
