// The one seam still waiting for its subsystem: the next-volume switch. Until
// it lands, its stand-in does the least harmful thing: no next volume.
#pragma once
#include <stdint.h>
#include "platform/base.h"

class ArchiveReader;
class DataPipe;

bool SwitchToNextVolume(ArchiveReader& archive, DataPipe* pipe, char commandLetter);
