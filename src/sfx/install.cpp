// The installation steps that do not need the window: the script is read
// from the archive comment as the start dialog would read it, and the
// module's own archive is extracted into the current folder. The script's
// passes are not run here yet.
#include "sfx/install.h"
#include "archive/comment.h"
#include "extract/extraction.h"
#include "sfx/sfx_state.h"

void RunHeadlessInstall() {
  // The start dialog has read it already when it opened.
  if (sfxState.scriptText == nullptr)
    ReadScript(sfxState.modulePath, &sfxState.scriptText, &sfxState.scriptLength);
  sfxState.extracting = 1;
  RunExtraction(sfxState.modulePath);
  sfxState.extracting = 0;
}
