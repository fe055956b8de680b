// The seams where later subsystems plug into reading and extraction: the
// prompts, the next-volume switch, the LZ decoder and the
// security/stream sub-blocks. Until each lands, its stand-in here does the
// least harmful thing (no prompt, no volume, nothing decoded).
#pragma once
#include <stdint.h>
#include "platform/base.h"
#include "ui/password_prompt.h"

class ArchiveReader;
class DataPipe;
class DataPort;
struct ExtractOptions;

// Sets *answer to 'Y', 'N', 'R' (new name in `path`) or 'C'; unchanged when no prompt can be shown.
void ConfirmReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime);
bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);
void ApplyServiceSubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                          const WideChar* wide);

// The LZ decoder of compressed entries, kept across the entries of one run.
struct PackedDecoder;
PackedDecoder* CreatePackedDecoder(DataPort* port);
void DestroyPackedDecoder(PackedDecoder* decoder);
void DecodePacked(PackedDecoder* decoder, int64_t expectedSize, uint8_t version, bool solid);
