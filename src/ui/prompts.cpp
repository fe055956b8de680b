// Until the replace dialog exists an existing file is replaced unless the run
// was told to keep existing files. The password prompt has its own file.
#include "ui/prompts.h"
#include "sfx/sfx_state.h"

void ConfirmReplace(char* answer, char*, uint32_t, uint32_t) { *answer = sfxState.skipExisting ? 'N' : 'Y'; }
