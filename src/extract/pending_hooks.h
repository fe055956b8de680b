// The seams where later subsystems plug into reading and extraction: the
// prompts, the next-volume switch, the cipher, the LZ decoder and the
// security/stream sub-blocks. Until each lands, its stand-in here does the
// least harmful thing (no prompt, no volume, nothing decrypted or decoded).
#pragma once
#include <stdint.h>
#include "platform/base.h"

class ArchiveReader;
class AesDecryptor;
class DataPipe;
class DataPort;
struct ExtractOptions;

// kind 1: an encrypted entry; kind 2: encrypted headers. `out` holds 128 bytes.
bool RequestPassword(int kind, const char* name, char* out);
// Sets *answer to 'Y', 'N', 'R' (new name in `path`) or 'C'; unchanged when no prompt can be shown.
void ConfirmReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime);
bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);
void ApplyServiceSubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                          const WideChar* wide);

// Header cipher: a key for the archive's current salt, or null when none can be made.
AesDecryptor* SetUpHeaderKey(ArchiveReader& archive, const char* password, bool version36);
// Entry data cipher of a pipe.
void PrepareDataKey(DataPipe& pipe, const char* password, const uint8_t* salt, bool version36,
                    bool oldMethod);
void DecryptBlocks(AesDecryptor* key, uint8_t* data, uint32_t length);
void DecryptPipeData(DataPipe& pipe, uint8_t* data, uint32_t length);

// The LZ decoder of compressed entries, kept across the entries of one run.
struct PackedDecoder;
PackedDecoder* CreatePackedDecoder(DataPort* port);
void DestroyPackedDecoder(PackedDecoder* decoder);
void DecodePacked(PackedDecoder* decoder, int64_t expectedSize, uint8_t version, bool solid);
