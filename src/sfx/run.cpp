// The program's spine: start-up, the command-line switch, the one modal
// window inside which everything happens, and the tidy-up that ends the run.
#include <string.h>
#include "crypt/key_derivation.h"
#include "platform/charset.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "sfx/actions.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"
#include "ui/html_view.h"
#include "platform/messages.h"
#include "ui/start_dialog.h"
#include "ui/user_interface.h"

// Every field starts at zero except the temp folder's name prefix, and this is set before any code
// runs.
SfxState sfxState = [] {
  SfxState s = {};
  s.tempFolderPrefix = "BexSFX";
  return s;
}();

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// Skips a quoted program name up to its closing quote, and otherwise skips to the first blank or
// slash; the rest is kept as switchText. An /s or -s in either case, standing alone outside
// quotes, sets silent mode; a dash counts only at the start or after a blank. Example: "C:\a
// b\x.exe" /S gives switchText " /S", and i = 1 finds the switch.
void ParseSwitches(const char* commandLine) {
  sfxState.switchText[0] = 0;
  const char* scan = commandLine;
  if (commandLine[0] == '"') {
    scan = strchr(commandLine + 1, '"');
    if (scan == nullptr) return;  // unclosed quote: no switch text, no switch
  }
  while (*scan != 0 && !IsBlank(*scan) && *scan != '/') scan++;
  strncpy(sfxState.switchText, scan, NameCapacity - 1);
  sfxState.switchText[NameCapacity - 1] = 0;

  const char* text = sfxState.switchText;
  bool nonBlank = false;
  int quotes = 0;
  for (int i = 0; text[i] != 0; i++) {
    char c = text[i];
    if (!IsBlank(c)) nonBlank = true;
    if (c == '"') quotes++;
    if (quotes % 2 != 0) continue;
    bool switchStart = c == '/' || (c == '-' && (i == 0 || IsBlank(text[i - 1])));
    if (switchStart && (text[i + 1] == 's' || text[i + 1] == 'S') &&
        (text[i + 2] == 0 || IsBlank(text[i + 2]))) {
      sfxState.silentMode = 1;
      sfxState.silentFromSwitch = true;
      break;
    }
  }
  // A tail made only of blanks counts as no switch text.
  if (!nonBlank) sfxState.switchText[0] = 0;
}

void RunProgram() {
  ConnectUserInterface();
  ConnectScriptActions();
  BuildLeadByteTable();
  ParseSwitches(OsCommandLine());
  OsModulePath(sfxState.modulePath, NameCapacity);
  // Every program started later (the setup program, script actions) finds
  // the self-extractor through this variable.
  OsSetEnvironment("sfxname", sfxState.modulePath);
  LoadProgramImages();
  LoadUiModules();
  LoadTranslations(sfxState.modulePath, sfxState.modulePath);
  CreateTextViews();

  // Modal: returns only once the start dialog has closed, after whatever installation happened
  // inside it.
  RunStartDialog();

  // The window is gone; clearing it keeps StartProgram from trying to hide it during the Setup
  // pass.
  sfxState.dialogWindow = nullptr;
  UnpublishTextViews();
  if (sfxState.stopState == 0 && sfxState.errorLineCount == 0)
    RunScript(nullptr, sfxState.scriptText, PassSetup);
  DestroyTextViews();
  ReleaseUiModules();
  // The temp folder is removed only after the Setup pass has had its turn.
  if (sfxState.tempMode) RemoveTempFolder();
  WipeMemory(sfxState.password, sizeof sfxState.password);
  WipeDerivedKeys();
  if (sfxState.scriptLength > 0) MemFree(sfxState.scriptText);
  sfxState.scriptText = nullptr;
  FreeProgramImages();
  // A stop request turns only a still-clean exit into ExitCancelled; any code recorded earlier is
  // kept.
  if (exitStatus.current == ExitOk && sfxState.stopState != 0) RecordExitCode(ExitCancelled);
  // From here on, in the native build a further interrupt or termination signal ends the process
  // at once, because RequestStop finds stopState nonzero.
  sfxState.stopState = 2;
  EndProcess(exitStatus.current);
}
