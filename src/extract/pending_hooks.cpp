// Stand-in for the seam of pending_hooks.h.
#include "extract/pending_hooks.h"

bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }
