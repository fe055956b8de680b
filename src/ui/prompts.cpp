// What the volume, replace and rename prompts mean for their callers,
// whichever backend asks. The password prompt has its own file.
#include "ui/prompts.h"
#include "platform/fsops.h"
#include "sfx/sfx_state.h"

int RequestNextVolume(char* name) { return RunNextVolumePrompt(name); }

bool RequestNewName(char* path) { return RunRenamePrompt(path) != 0; }

void ConfirmReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime) {
  for (;;) {
    int choice = sfxState.overwriteAll ? ReplaceYes
                 : sfxState.skipExisting ? ReplaceNo
                                         : RunReplacePrompt(path, newSize, newTime);
    switch (choice) {
      case ReplaceYesToAll:
        sfxState.overwriteAll = 1;
        [[fallthrough]];
      case ReplaceYes:
        *answer = 'Y';
        ClearAttributes(path, nullptr);
        return;
      case ReplaceNoToAll:
        sfxState.skipExisting = 1;
        [[fallthrough]];
      case ReplaceNo:
        *answer = 'N';
        return;
      case ReplaceRename:
        if (!RequestNewName(path)) continue;
        *answer = 'R';
        return;
      case ReplaceCancel:
        sfxState.stopState = 1;
        *answer = 'C';
        return;
      default:
        return;
    }
  }
}

// Sizes are unsigned: a file of 2 GB or more must not show as negative.
void FormatNumber(uint32_t value, char* out) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char separator = ThousandsSeparator();
  while (count > 0) {
    *out++ = digits[--count];
    if (separator != 0 && count > 0 && count % 3 == 0) *out++ = separator;
  }
  *out = 0;
}
