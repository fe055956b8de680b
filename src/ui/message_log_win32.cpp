// Win32 backend of the log. Until the start dialog exists (or in a run that
// never shows it) lines go to stderr, which Wine and a console parent see.
#include <windows.h>
#include <commctrl.h>
#include "sfx/sfx_state.h"
#include "ui/message_log.h"
#include "ui/messages.h"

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
  WriteStderr(emphasised ? "error: " : "", text);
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
  if (dialog != nullptr) SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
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
}
