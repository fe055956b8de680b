// Stand-ins for the seams of pending_hooks.h. Without a window nothing can be
// asked: no password, no next volume, and an existing file is replaced
// unless the run was told to keep existing files.
#include "extract/pending_hooks.h"
#include "sfx/sfx_state.h"

bool RequestPassword(int, const char*, char* out) {
  out[0] = 0;
  return false;
}

void ConfirmReplace(char* answer, char*, uint32_t, uint32_t) {
  if (sfxState.skipExisting)
    *answer = 'N';
  else
    *answer = 'Y';
}

bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }
void ApplyServiceSubBlock(ExtractOptions&, ArchiveReader&, const char*, const WideChar*) {}

AesDecryptor* SetUpHeaderKey(ArchiveReader&, const char*, bool) { return nullptr; }
void PrepareDataKey(DataPipe&, const char*, const uint8_t*, bool, bool) {}
void DecryptBlocks(AesDecryptor*, uint8_t*, uint32_t) {}
void DecryptPipeData(DataPipe&, uint8_t*, uint32_t) {}
