// Stand-ins for the seams of pending_hooks.h. Without a window nothing can be
// asked: no next volume, and an existing file is replaced unless the run was
// told to keep existing files.
#include "extract/pending_hooks.h"
#include "sfx/sfx_state.h"

void ConfirmReplace(char* answer, char*, uint32_t, uint32_t) {
  if (sfxState.skipExisting)
    *answer = 'N';
  else
    *answer = 'Y';
}

bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }
void ApplyServiceSubBlock(ExtractOptions&, ArchiveReader&, const char*, const WideChar*) {}
