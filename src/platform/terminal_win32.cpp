// The console of the process, read with echo off. Only tools with a console
// use this; the module asks in a dialog.
#include <windows.h>
#include "platform/terminal.h"

namespace {
// A console control handler receives no context, so the handle and mode it restores are kept here;
// they are valid only between the console-mode save and the restore in ReadHiddenLine.
HANDLE consoleInput = INVALID_HANDLE_VALUE;
DWORD savedMode;

// Returning FALSE hands the event on to the next handler, so the default one still ends the
// process, but only after echo is back on.
BOOL WINAPI RestoreOnBreak(DWORD) {
  SetConsoleMode(consoleInput, savedMode);
  return FALSE;
}
bool ReadConsoleChar(void* context, char* c) {
  DWORD done;
  return ReadConsoleA(static_cast<HANDLE>(context), c, 1, &done, nullptr) && done == 1;
}
}  // namespace

HiddenLineResult ReadHiddenLine(const char* prompt, char* out, int size) {
  out[0] = 0;
  // "CONIN$" is the console itself, not standard input, so redirected input is never taken as the
  // secret.
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return HiddenLineNone;
  // A failed output handle only costs the prompt and the closing line end.
  HANDLE output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  DWORD mode, done;
  if (!GetConsoleMode(input, &mode)) {
    CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return HiddenLineNone;
  }
  consoleInput = input;
  savedMode = mode;
  SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
  SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  if (output != INVALID_HANDLE_VALUE) WriteConsoleA(output, prompt, lstrlenA(prompt), &done, nullptr);

  HiddenLineResult result = CollectHiddenLine(ReadConsoleChar, input, out, size);

  SetConsoleMode(input, savedMode);
  SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
  if (output != INVALID_HANDLE_VALUE) {
    // The Enter key echoed nothing, so this line end keeps later output off the prompt line.
    WriteConsoleA(output, "\r\n", 2, &done, nullptr);
    CloseHandle(output);
  }
  CloseHandle(input);
  consoleInput = INVALID_HANDLE_VALUE;
  return result;
}
