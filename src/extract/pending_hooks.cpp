// Stand-ins for the seams of pending_hooks.h.
#include "extract/pending_hooks.h"

bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }
void ApplyServiceSubBlock(ExtractOptions&, ArchiveReader&, const char*, const WideChar*) {}
