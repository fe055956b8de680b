// Stand-ins for the seams of pending_hooks.h.
#include "extract/pending_hooks.h"

bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }

void PrepareDataKey(DataPipe&, const char*, const uint8_t*, bool, bool) {}
void DecryptPipeData(DataPipe&, uint8_t*, uint32_t) {}
