// Console backend of the password prompt: the question goes to the terminal
// and the answer is typed without echo. Without a terminal nobody can answer,
// which counts as a cancel.
#include <stdio.h>
#include "platform/memory.h"
#include "platform/terminal.h"
#include "sfx/sfx_state.h"
#include "platform/messages.h"
#include "ui/password_prompt.h"

namespace {
const char DialogName[] = "GETPASSWORD1";
}

int RunPasswordPrompt(int, const char* name) {
  // The texts of the dialog's label and caption, translated as the dialog's are.
  char label[WindowTextLimit + 1], caption[WindowTextLimit + 1];
  TranslateText("Enter password for the encrypted file:", label, DialogName, DialogKind);
  TranslateText("Enter password", caption, DialogName, DialogKind);
  char prompt[2 * WindowTextLimit + NameCapacity + 8];
  snprintf(prompt, sizeof prompt, "%s %s\n%s: ", label, name, caption);
  HiddenLineResult got = ReadHiddenLine(prompt, sfxState.password, sizeof sfxState.password);
  return got == HiddenLineNone ? 0 : 1;
}
