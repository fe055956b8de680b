// The installation steps that do not need the window: the script is read
// from the archive comment as the start dialog would read it, and the
// module's own archive is extracted into the current folder. A run without
// a window walks the script's passes itself, so it honours the script too.
#include "sfx/install.h"
#include <string.h>
#include "archive/comment.h"
#include "extract/extraction.h"
#include "platform/errors.h"
#include "platform/fsops.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"

namespace {
char chosenDestination[NameCapacity];
void TakeDestination(void*, const char* destination, const char*) { strcpy(chosenDestination, destination); }

void RunPass(ScriptPass pass) { RunScript(nullptr, sfxState.scriptText, pass); }
}  // namespace

void RunHeadlessInstall() {
  // The start dialog has read it already when it opened.
  if (sfxState.scriptText == nullptr)
    ReadScript(sfxState.modulePath, &sfxState.scriptText, &sfxState.scriptLength);
  sfxState.extracting = 1;
  RunExtraction(sfxState.modulePath);
  sfxState.extracting = 0;
}

void RunWindowlessInstall() {
  if (sfxState.scriptText == nullptr)
    ReadScript(sfxState.modulePath, &sfxState.scriptText, &sfxState.scriptLength);
  chosenDestination[0] = 0;
  if (sfxState.scriptLength > 0) {
    // The passes the start dialog runs, in its order; what only a window
    // shows (texts, titles, the licence) has nowhere to go.
    void (*shown)(void*, const char*, const char*) = scriptActions.setDestination;
    scriptActions.setDestination = TakeDestination;
    RunPass(PassEarly);
    RunPass(PassDialog);
    MemFree(sfxState.introText);
    sfxState.introText = nullptr;
    RunPass(PassTemp);
    scriptActions.setDestination = shown;
    if (sfxState.stopState != 0) return;  // the temp-folder question was declined
  }
  if (chosenDestination[0] != 0) {
    CreateFolderChain(chosenDestination, nullptr, false);
    if (!OsSetCurrentFolder(chosenDestination)) {
      LogFailureLine("\"%s\" %s", chosenDestination, LoadMessage(MsgFolderNotAccessible));
      RecordExitCode(ExitWarning);
      return;
    }
    scriptActions.saveDestination(chosenDestination);
  }
  RunPass(PassPresetup);
  RunPass(PassDelete);
  RunHeadlessInstall();
  RunPass(PassShortcut);
}
