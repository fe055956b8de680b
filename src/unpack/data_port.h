// The two ends a decoder talks to: packed bytes in, unpacked bytes out. The
// extraction's data pipe implements both; tests feed decoders through fakes.
// One virtual call per buffer, never per byte.
#pragma once
#include <stdint.h>

class DataPort {
 public:
  // Bytes placed in the buffer: 0 at the end of the packed data, -1 on failure.
  virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
  virtual void WriteUnpacked(const uint8_t* data, uint32_t count) = 0;

 protected:
  ~DataPort() = default;
};
