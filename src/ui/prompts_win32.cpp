// ASKNEXTVOL, REPLACEFILEDLG and RENAMEDLG. Only one prompt is open at a
// time, so each keeps the caller's buffer in a file-wide variable.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include "platform/base.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "sfx/sfx_state.h"
#include "ui/dialog_translation.h"
#include "ui/prompts.h"
#include "ui/resource.h"

namespace {
// Set by RunPrompt before the dialog opens and read by the dialog procedures, which receive 0 as
// their init parameter.
char* promptBuffer;            // the caller's name buffer of the open prompt
// The new file's size and DOS date-time, passed to ReplaceProc the same way.
uint32_t replaceNewSize, replaceNewTime;
constexpr int FormatRoom = 50;

// Prefers the separate resource module and falls back to the program's own instance.
HINSTANCE ResourceModule() {
  return static_cast<HINSTANCE>(sfxState.resourceModule != nullptr ? sfxState.resourceModule : sfxState.instanceHandle);
}

// The prompt is owned by the start dialog when one exists. Returns -1 when the dialog could not be
// created; otherwise it returns the value its procedure gave EndDialog.
int RunPrompt(HINSTANCE module, const char* name, DLGPROC procedure, char* buffer) {
  promptBuffer = buffer;
  INT_PTR result = DialogBoxParamA(module, name, static_cast<HWND>(sfxState.dialogWindow), procedure, 0);
  return result == -1 ? -1 : static_cast<int>(result);
}

// "modified on <date> <time>", the time as the system shows it without seconds.
void ShowTime(HWND dialog, int control, const SYSTEMTIME& at) {
  // Date and time strings are each cut to FormatRoom characters by the format calls.
  char date[FormatRoom], time[FormatRoom], text[3 * FormatRoom + MessageTextLimit];
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &at, nullptr, date, FormatRoom);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &at, nullptr, time, FormatRoom);
  wsprintfA(text, "%s %s %s", LoadMessage(MsgModifiedOn), date, time);
  SetDlgItemTextA(dialog, control, text);
}

void ShowSize(HWND dialog, int control, uint32_t size) {
  char number[20], text[20 + MessageTextLimit];
  FormatNumber(size, number);
  wsprintfA(text, "%s %s", number, LoadMessage(MsgBytes));
  SetDlgItemTextA(dialog, control, text);
}

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogTranslationHook(dialog, message, "ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_VOLUME_NAME, promptBuffer);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Browse first copies the edited name into the caller's buffer, then offers its last name part
  // as the chooser's filter. On success the chosen file goes back into the edit control.
  if (LOWORD(wParam) == IDC_VOLUME_BROWSE) {
    GetDlgItemTextA(dialog, IDC_VOLUME_NAME, promptBuffer, NameCapacity);
    char filterName[NameCapacity];
    // Copied out because LastNamePart points into promptBuffer, which the chooser then overwrites.
    lstrcpyA(filterName, LastNamePart(promptBuffer));
    if (ChooseVolumeFile(dialog, LoadMessage(MsgNextVolume), promptBuffer, filterName))
      SetDlgItemTextA(dialog, IDC_VOLUME_NAME, promptBuffer);
    return TRUE;
  }
  return EndOnOkOrCancel(dialog, LOWORD(wParam), IDC_VOLUME_NAME, promptBuffer, NameCapacity);
}

INT_PTR CALLBACK ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogTranslationHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    char name[NameCapacity];
    // Works on a copy with backslashes, so the caller's path stays as given.
    lstrcpynA(name, promptBuffer, NameCapacity);
    SlashesToBackslashes(name, nullptr, 0);
    SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);
    SHFILEINFOA info = {};
    // The existing file's icon is shown for both the old and the new file.
    SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
    SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name, &found);
    // When the file cannot be found, the old and new time and size fields stay blank.
    if (search == INVALID_HANDLE_VALUE) return TRUE;
    FindClose(search);
    FILETIME local;
    SYSTEMTIME at;
    FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &at);
    ShowTime(dialog, IDC_REPLACE_OLD_TIME, at);
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only the low 32 bits of the size are shown.
    if (!folder) ShowSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);
    SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
    // A DOS time is local already.
    FILETIME stamp;
    // The DOS value holds the date in its high word and the time in its low word.
    DosDateTimeToFileTime(static_cast<WORD>(replaceNewTime >> 16), static_cast<WORD>(replaceNewTime), &stamp);
    FileTimeToSystemTime(&stamp, &at);
    ShowTime(dialog, IDC_REPLACE_NEW_TIME, at);
    if (!folder || replaceNewSize != 0) ShowSize(dialog, IDC_REPLACE_NEW_SIZE, replaceNewSize);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int result;
  switch (LOWORD(wParam)) {
    case IDC_REPLACE_YES: result = ReplaceYes; break;
    case IDC_REPLACE_NO: result = ReplaceNo; break;
    case IDC_REPLACE_YES_ALL: result = ReplaceYesToAll; break;
    case IDC_REPLACE_RENAME: result = ReplaceRename; break;
    case IDC_REPLACE_NO_ALL: result = ReplaceNoToAll; break;
    case IDC_REPLACE_CANCEL:
    // Escape and the close box end the dialog as Cancel too.
    case IDCANCEL: result = ReplaceCancel; break;
    default: return FALSE;
  }
  // Both icon controls hold the same handle, so it is destroyed once, whichever button ended the
  // dialog.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogTranslationHook(dialog, message, "RENAMEDLG");
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, promptBuffer);
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, promptBuffer);
    return TRUE;
  }
  // The new name is read into the caller's buffer, at most RenameLimit bytes including the
  // terminator.
  return message == WM_COMMAND && EndOnOkOrCancel(dialog, LOWORD(wParam), IDC_RENAME_NEW, promptBuffer, RenameLimit);
}
}  // namespace

bool EndOnOkOrCancel(void* dialog, unsigned command, int source, char* buffer, int limit) {
  HWND window = static_cast<HWND>(dialog);
  if (command == IDOK) {
    GetDlgItemTextA(window, source, buffer, limit);
    EndDialog(window, 1);
    return true;
  }
  if (command == IDCANCEL) {
    EndDialog(window, 0);
    return true;
  }
  return false;
}

bool ChooseVolumeFile(void* owner, const char* title, char* path, const char* filterName) {
  char filter[2 * NameCapacity + MessageTextLimit + 8];
  char* at = filter;
  // The filter is a list of NUL-terminated display and pattern pairs that ends in an extra NUL.
  // The volume name serves as both text and pattern, for example "a.part2.rar", "a.part2.rar",
  // then the all-files text and "*".
  if (filterName != nullptr && filterName[0] != 0) {
    for (int i = 0; i < 2; i++) at += lstrlenA(lstrcpyA(at, filterName)) + 1;
  }
  at += lstrlenA(lstrcpyA(at, LoadMessage(MsgAllFiles))) + 1;
  lstrcpyA(at, "*");
  // "*" and its terminator fill two bytes, and this third byte ends the list.
  at[2] = 0;
  char folder[NameCapacity];
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.hInstance = static_cast<HINSTANCE>(sfxState.instanceHandle);
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = path;
  dialog.nMaxFile = NameCapacity;
  dialog.lpstrTitle = title;
  // A bare file name opens in the current directory.
  if (LastNamePart(path) == path && GetCurrentDirectoryA(NameCapacity, folder) != 0) dialog.lpstrInitialDir = folder;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  // Loaded only now, after the search path left out the program's folder:
  // imported, it would come in before the first instruction, and with it
  // the common controls, which load uxtheme.dll from beside setup.exe.
  HMODULE library = LoadLibraryA("comdlg32.dll");
  if (library == nullptr) return false;
  typedef BOOL(WINAPI * OpenFn)(OPENFILENAMEA*);
  typedef DWORD(WINAPI * ErrorFn)();
  auto open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(library, "GetOpenFileNameA")));
  auto error = reinterpret_cast<ErrorFn>(reinterpret_cast<void*>(GetProcAddress(library, "CommDlgExtendedError")));
  bool chosen = false;
  if (open != nullptr && error != nullptr) {
    chosen = open(&dialog) != 0;
    // When the prefilled name is rejected as invalid, the chooser is opened again with an empty
    // name.
    if (!chosen && error() == FNERR_INVALIDFILENAME) {
      path[0] = 0;
      chosen = open(&dialog) != 0;
    }
  }
  FreeLibrary(library);
  return chosen;
}

// Cached after the first successful lookup, with ',' when the locale call fails. An empty
// separator leaves 0, so FormatNumber inserts none and the lookup repeats on the next call.
char ThousandsSeparator() {
  static char separator[4];
  if (separator[0] == 0 && GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator) == 0)
    separator[0] = ',';
  return separator[0];
}

int RunNextVolumePrompt(char* name) {
  // This prompt is loaded from the program's own instance rather than the resource module.
  return RunPrompt(static_cast<HINSTANCE>(sfxState.instanceHandle), "ASKNEXTVOL", NextVolumeProc, name);
}

int RunReplacePrompt(const char* path, uint32_t newSize, uint32_t newTime) {
  replaceNewSize = newSize;
  replaceNewTime = newTime;
  // ReplaceProc only reads this buffer, copying it before changing slashes.
  return RunPrompt(ResourceModule(), "REPLACEFILEDLG", ReplaceProc, const_cast<char*>(path));
}

int RunRenamePrompt(char* path) { return RunPrompt(ResourceModule(), "RENAMEDLG", RenameProc, path); }
