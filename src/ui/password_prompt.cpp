// What the password prompt does for its callers, whichever backend asks.
#include "ui/password_prompt.h"
#include <string.h>
#include "sfx/sfx_state.h"
#include "ui/prompts.h"

bool RequestPassword(int kind, const char* name, char* out) {
  out[0] = 0;
  if (sfxState.password[0] == 0) {
    int answer = RunPasswordPrompt(kind, name);
    if (answer == 0) sfxState.stopState = 1;
    if (answer != 1) return false;
  }
  strncpy(out, sfxState.password, sizeof sfxState.password - 1);
  out[sizeof sfxState.password - 1] = 0;
  return out[0] != 0;
}
