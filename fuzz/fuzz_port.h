// The decoder harnesses' data port: packed bytes handed out in chunks of a
// chosen size, unpacked bytes touched one by one so that a stretch outside
// the window shows up under the sanitizers.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "unpack/data_port.h"

class FuzzPort : public DataPort {
 public:
  explicit FuzzPort(size_t chunkSize) : chunk(chunkSize) {}
  ~FuzzPort() = default;

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = size - pos;
    if (n > static_cast<size_t>(count)) n = static_cast<size_t>(count);
    if (n > chunk) n = chunk;
    if (n != 0) memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<int32_t>(n);
  }
  void WriteUnpacked(const uint8_t* bytes, uint32_t count) override {
    for (uint32_t i = 0; i < count; i++) sum += bytes[i];
  }
  void SetChunk(size_t chunkSize) { chunk = chunkSize; }
  // The packed data of the next entry, read from its start.
  void Use(const uint8_t* bytes, size_t count) {
    data = bytes;
    size = count;
    pos = 0;
  }

  uint32_t sum = 0;

 private:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t chunk;
  size_t pos = 0;
};
