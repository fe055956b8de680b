// GETPASSWORD1: the typed text goes straight into SfxState, so the password
// is asked once per run.
#include <windows.h>
#include "sfx/sfx_state.h"
#include "ui/dialog_translation.h"
#include "ui/password_prompt.h"
#include "ui/prompts.h"
#include "ui/resource.h"

namespace {
const char DialogName[] = "GETPASSWORD1";

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogTranslationHook(dialog, message, DialogName);
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      return EndOnOkOrCancel(dialog, LOWORD(wParam), IDC_PASSWORD_TEXT, sfxState.password, sizeof sfxState.password);
  }
  return FALSE;
}
}  // namespace

int RunPasswordPrompt(int kind, const char* name) {
  HWND owner = static_cast<HWND>(sfxState.dialogWindow);
  // Encrypted headers are read before the start dialog shows (the script is
  // in them); a hidden window must not own the prompt.
  if (kind == PasswordForHeaders && owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  HINSTANCE module = static_cast<HINSTANCE>(sfxState.resourceModule != nullptr ? sfxState.resourceModule
                                                                                : sfxState.instanceHandle);
  INT_PTR result = DialogBoxParamA(module, DialogName, owner, PasswordDialogProc, reinterpret_cast<LPARAM>(name));
  return result == -1 ? -1 : result == 1 ? 1 : 0;
}
