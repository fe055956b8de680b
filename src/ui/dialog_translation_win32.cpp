// Applies the translation block to a Windows dialog when it opens: title and
// control texts, the optional scale entry, and right-to-left mirroring. The
// dialogs' own behaviour is left to their procedures.
#include <windows.h>
#include "ui/dialog_translation.h"
#include "platform/messages.h"

namespace {
constexpr int ChildLimit = 512;

ScreenRect ToScreenRect(const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }

void TranslateWindowText(HWND window, const char* dialogName) {
  char text[WindowTextLimit + 1];
  if (GetWindowTextA(window, text, sizeof text) <= 0) return;
  TranslateText(text, text, dialogName, DialogKind);
  SetWindowTextA(window, text);
}
}  // namespace

void DialogTranslationHook(void* dialog, unsigned message, const char* dialogName) {
  if (message == WM_SETFONT)
    ApplyLayoutDirection(dialog);
  else if (message == WM_INITDIALOG)
    TranslateDialog(dialog, dialogName);
}

void ApplyLayoutDirection(void* window) {
  if (!translations.rightToLeft) return;
  HWND handle = static_cast<HWND>(window);
  SetWindowLongPtrA(handle, GWL_EXSTYLE, GetWindowLongPtrA(handle, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
}

void TranslateDialog(void* window, const char* dialogName) {
  HWND dialog = static_cast<HWND>(window);
  char entry[WindowTextLimit + 1];
  TranslateText("", entry, dialogName, DialogKind);
  DialogScale scale = ParseDialogScale(entry);
  bool scaled = IsScaled(scale);

  RECT windowRect, clientRect;
  GetWindowRect(dialog, &windowRect);
  GetClientRect(dialog, &clientRect);
  // The +1 counts the frame one pixel wide; translations made for earlier
  // builds rely on this arithmetic, so it stays.
  int32_t horizontalFrame = (windowRect.right - windowRect.left + 1) - clientRect.right;
  int32_t verticalFrame = (windowRect.bottom - windowRect.top + 1) - clientRect.bottom;
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, clientRect.right * scale.horizontal / 100 + horizontalFrame,
                 clientRect.bottom * scale.vertical / 100 + verticalFrame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  TranslateWindowText(dialog, dialogName);
  verticalFrame -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < ChildLimit; n++) {
    TranslateWindowText(child, dialogName);
    if (scaled) {
      RECT childRect;
      GetWindowRect(child, &childRect);
      ChildPlacement place = ScaleChild(ToScreenRect(childRect), ToScreenRect(windowRect),
                                        horizontalFrame, verticalFrame, scale);
      SetWindowPos(child, nullptr, place.x, place.y, place.width, place.height,
                   SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
