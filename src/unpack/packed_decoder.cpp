// The extraction's handle on the LZ decoder: one per run (or per comment),
// created and destroyed on the process heap. Nothing else: the decoder
// itself knows nothing of archives, entries or their headers.
#include <new>
#include "unpack/packed_decoder.h"
#include "platform/memory.h"
#include "unpack/lz_decoder.h"

struct PackedDecoder {
  explicit PackedDecoder(DataPort* port) : lz(port) {}
  LzDecoder lz;
};

PackedDecoder* CreatePackedDecoder(DataPort* port) {
  return new (MemAlloc(sizeof(PackedDecoder))) PackedDecoder(port);
}

void DestroyPackedDecoder(PackedDecoder* decoder) {
  if (decoder == nullptr) return;
  decoder->~PackedDecoder();
  MemFree(decoder);
}

void DecodePacked(PackedDecoder* decoder, int64_t expectedSize, uint8_t version, bool solid) {
  decoder->lz.expectedSize = expectedSize;
  decoder->lz.Decode(version, solid);
}
