// The extraction's handle on the decoder of compressed entries, kept across
// the entries of one run so that solid archives decode on.
#pragma once
#include <stdint.h>

class DataPort;
struct PackedDecoder;

PackedDecoder* CreatePackedDecoder(DataPort* port);
void DestroyPackedDecoder(PackedDecoder* decoder);
void DecodePacked(PackedDecoder* decoder, int64_t expectedSize, uint8_t version, bool solid);
