// The reflected CRC-32 (polynomial 0xEDB88320) of archive data, header checks
// and translation keys. No inversion is done here: start from 0xFFFFFFFF and
// complement the final value.
#pragma once
#include <stddef.h>
#include <stdint.h>

void     BuildCrc32Table();
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
// The complemented CRC-32 of one buffer.
inline uint32_t Crc32Of(const void* data, size_t length) {
  return ~Crc32Update(0xFFFFFFFFu, data, length);
}
