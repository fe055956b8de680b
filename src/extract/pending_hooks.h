// The seams where later subsystems plug into extraction: the next-volume
// switch and the entry data cipher of the pipe. Until each lands, its
// stand-in here does the least harmful thing (no volume, nothing decrypted).
#pragma once
#include <stdint.h>
#include "platform/base.h"

class ArchiveReader;
class DataPipe;

bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);

// Entry data cipher of a pipe.
void PrepareDataKey(DataPipe& pipe, const char* password, const uint8_t* salt, bool version36,
                    bool oldMethod);
void DecryptPipeData(DataPipe& pipe, uint8_t* data, uint32_t length);
