// The seams where later subsystems plug into extraction: the next-volume
// switch and the security/stream sub-blocks. Until each lands, its stand-in
// here does the least harmful thing (no volume, nothing applied).
#pragma once
#include <stdint.h>
#include "platform/base.h"

class ArchiveReader;
class DataPipe;
struct ExtractOptions;

bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);
void ApplyServiceSubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                          const WideChar* wide);

