// Until the prompt dialogs exist nothing can be typed: no password, and an
// existing file is replaced unless the run was told to keep existing files.
#include "ui/prompts.h"
#include "sfx/sfx_state.h"

bool RequestPassword(int, const char*, char* out) {
  out[0] = 0;
  return false;
}

void ConfirmReplace(char* answer, char*, uint32_t, uint32_t) { *answer = sfxState.skipExisting ? 'N' : 'Y'; }
