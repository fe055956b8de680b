// Win32 backend of the log: lines go into the start dialog's text area, error
// lines bold and dark red. Until the dialog exists (or in a run that never
// shows it) they go to stderr, which Wine and a console parent see.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include "sfx/actions.h"
#include "sfx/sfx_state.h"
#include "ui/html_view.h"
#include "ui/resource.h"
#include "ui/message_log.h"
#include "platform/messages.h"

namespace {
void WriteStderr(const char* prefix, const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD put;
  WriteFile(err, prefix, static_cast<DWORD>(lstrlenA(prefix)), &put, nullptr);
  WriteFile(err, text, static_cast<DWORD>(lstrlenA(text)), &put, nullptr);
  WriteFile(err, "\r\n", 2, &put, nullptr);
}
}  // namespace

void AddLogLine(bool emphasised, const char* text) {
  HWND dialog = static_cast<HWND>(sfxState.dialogWindow);
  HWND area = dialog != nullptr ? GetDlgItem(dialog, IDC_TEXT_AREA) : nullptr;
  if (area == nullptr) {
    WriteStderr(emphasised ? "error: " : "", text);
    return;
  }
  if (!sfxState.logShown) {
    CloseView(sfxState.startTextView);
    ShowWindow(area, SW_SHOW);
    SetWindowTextA(area, "");
    sfxState.logShown = true;
  }
  constexpr WPARAM End = 100000000;  // past any text the control can hold
  SendMessageA(area, EM_SETSEL, End, End);
  CHARFORMATA format = {};
  format.cbSize = sizeof format;  // 60 bytes
  SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (emphasised) {
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = 0x0000A0;  // dark red
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(area, EM_SETSEL, End, End);
  if (emphasised) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void ShowProgress(uint64_t total, uint64_t done) {
  HWND dialog = static_cast<HWND>(sfxState.dialogWindow);
  if (dialog != nullptr)
    SendDlgItemMessageA(dialog, 104, PBM_SETPOS,
                        ProgressPercent(static_cast<uint32_t>(done), static_cast<uint32_t>(total)), 0);
  PumpOneMessage();
}

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void FatalEndOfRun() {
  HWND dialog = static_cast<HWND>(sfxState.dialogWindow);
  sfxState.finished = 1;
  if (dialog != nullptr) {
    // The run may have ended mid-extraction, with the button still disabled.
    SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  }
  sfxState.extracting = 0;
  sfxState.fatalStop = 1;
  if (dialog != nullptr) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (sfxState.scriptLength == 0 && !sfxState.logShown) SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    // Pump until the user closes; the short wait keeps this loop off the CPU.
    while (sfxState.stopState != 2) {
      PumpOneMessage();
      if (sfxState.stopState != 2) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  if (sfxState.tempMode) RemoveTempFolder();
}
