// The start dialog (STARTDLG) and the licence dialog (LICENSEDLG), with the
// libraries and pictures they need, the folder browser and the destination
// box's completion. Extraction itself and the script's actions live elsewhere.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <shlwapi.h>
#include "archive/comment.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/memory.h"
#include "sfx/install.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"
#include "ui/dialog_translation.h"
#include "ui/html_view.h"
#include "ui/message_log.h"
#include "platform/messages.h"
#include "ui/resource.h"
#include "ui/start_dialog.h"

namespace {
// Handles held from LoadUiModules until ReleaseUiModules. A null member means that load or
// allocator request failed, and ReleaseUiModules skips it.
struct UiModules {
  HMODULE richEditModule;   // "riched32.dll": the RichEdit class
  HMODULE richEdit2Module;  // "riched20.dll"
  HMODULE commonControls;   // kept loaded: the progress bar class lives in it
  // The shell allocator obtained at load and released by ReleaseUiModules. BrowseForFolder asks
  // for a reference of its own instead of using this one.
  IMalloc* shellAllocator;
};
// As a namespace-scope object it starts zero-initialised, so calling ReleaseUiModules before any
// load finds only nulls and frees nothing.
UiModules uiModules;
}  // namespace

void LoadUiModules() {
  // Loaded by name only after the start-up has restricted the DLL search path
  // to the system directory; none of them is imported statically, so the
  // loader never looks for them beside the program.
  uiModules.richEditModule = LoadLibraryA("riched32.dll");
  uiModules.richEdit2Module = LoadLibraryA("riched20.dll");
  uiModules.commonControls = LoadLibraryA("COMCTL32.DLL");
  if (uiModules.commonControls != nullptr) {
    // Both initialisers are looked up by name rather than imported. A library without
    // InitCommonControlsEx still gets the plain call, and when both exist both run.
    typedef void(WINAPI * InitPlain)();
    typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
    auto initPlain = reinterpret_cast<InitPlain>(
        reinterpret_cast<void*>(GetProcAddress(uiModules.commonControls, "InitCommonControls")));
    if (initPlain != nullptr) initPlain();
    auto initEx = reinterpret_cast<InitEx>(
        reinterpret_cast<void*>(GetProcAddress(uiModules.commonControls, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX icc;
      // 8 is the size of the structure's two 32-bit fields.
      icc.dwSize = 8;
      icc.dwICC = 0x7FF;
      initEx(&icc);
    }
  }
  // Any result other than S_OK forces the pointer to null, so ReleaseUiModules never calls Release
  // on whatever the failed call left behind.
  if (SHGetMalloc(&uiModules.shellAllocator) != S_OK) uiModules.shellAllocator = nullptr;
}

// Frees whatever LoadUiModules obtained and then resets every member to null. A second call
// therefore frees nothing, and a later LoadUiModules starts fresh.
void ReleaseUiModules() {
  if (uiModules.richEditModule != nullptr) FreeLibrary(uiModules.richEditModule);
  if (uiModules.richEdit2Module != nullptr) FreeLibrary(uiModules.richEdit2Module);
  if (uiModules.commonControls != nullptr) FreeLibrary(uiModules.commonControls);
  if (uiModules.shellAllocator != nullptr) uiModules.shellAllocator->Release();
  uiModules = UiModules();
}

// Records the program's own module handle, which ReplaceTextArea and RunStartDialog use later. It
// then loads the icon and bitmap by their ids. A missing resource leaves a null handle, which
// OnStartInit and OnLicenseInit skip.
void LoadProgramImages() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  sfxState.instanceHandle = instance;
  sfxState.iconHandle = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
  sfxState.bitmapHandle = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_MAIN));
}

// The handles are nulled after freeing, so a repeated call frees nothing twice.
void FreeProgramImages() {
  if (sfxState.iconHandle != nullptr) DestroyIcon(static_cast<HICON>(sfxState.iconHandle));
  if (sfxState.bitmapHandle != nullptr) DeleteObject(static_cast<HBITMAP>(sfxState.bitmapHandle));
  sfxState.iconHandle = nullptr;
  sfxState.bitmapHandle = nullptr;
}

// ---------------------------------------------------------------------------
namespace {
// Runs one pass of the script text that ReadScriptFromArchive read, against the given window.
// OnStartInit, OnInstall and OnLicenseInit each run different passes at their own stage.
void RunScriptPass(HWND window, ScriptPass pass) { RunScript(window, sfxState.scriptText, pass); }

// Fills sfxState.scriptText and scriptLength from the program's own file. OnStartInit runs the
// script passes only when the length is positive.
void ReadScriptFromArchive() {
  ReadScript(sfxState.modulePath, &sfxState.scriptText, &sfxState.scriptLength);
}
}  // namespace

// ---------------------------------------------------------------------------
// Window-side effects of the installer script.
void SetDialogTitle(void* window, const char* title) {
  SetWindowTextA(static_cast<HWND>(window), title);
}

// Puts the default destination first in the list, and the script's destination second only when
// the two differ. Example: destination "C:\A" with default "C:\B" gives the list B then A, and the
// box shows A. An identical pair gives a single entry.
void SetDestinationBox(void* window, const char* destination, const char* defaultDestination) {
  HWND box = GetDlgItem(static_cast<HWND>(window), IDC_DESTINATION);
  // A window without a destination box, such as the licence dialog, ignores the call.
  if (box == nullptr) return;
  SetWindowTextA(box, destination);
  // Clearing first keeps repeated script commands from piling up list entries.
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(defaultDestination));
  if (lstrcmpA(destination, defaultDestination) != 0)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(destination));
  // Filling the list may select an entry; the box shows the chosen destination.
  SetWindowTextA(box, destination);
}

void SetLicenseCaption(void* window, const char* caption) {
  SetWindowTextA(static_cast<HWND>(window), caption);
}

// ---------------------------------------------------------------------------
bool BrowseForFolder(void* owner, const char* title, char* out) {
  // A fresh allocator reference for this call only, released before returning on every path once
  // it was obtained.
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = static_cast<HWND>(owner);
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  // Only file-system folders can be picked, so SHGetPathFromIDListA has a path to give.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  bool found = false;
  if (chosen != nullptr) {
    // A selection with no path, or an empty one, counts as no choice. `out` must hold MAX_PATH
    // bytes.
    found = SHGetPathFromIDListA(chosen, out) && out[0] != 0;
    // The returned item list is freed with the shell allocator whether or not a path came out of
    // it.
    allocator->Free(chosen);
  }
  allocator->Release();
  return found;
}

// Looks up SHAutoComplete once per process and caches the result, including a failed lookup. It
// then applies file-system completion to the box itself when the box is an edit control, or to the
// edit control inside it.
void EnableAutoComplete(void* boxWindow) {
  // Systems whose NT major version is below 5 return before the cached lookup, so they never look
  // the function up.
  if (NtMajorVersion() < 5) return;
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  static AutoComplete autoComplete = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    // Only a library that is already loaded: loading one by name is what
    // start-up restricts, and completion is a nicety.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete = reinterpret_cast<AutoComplete>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  HWND box = static_cast<HWND>(boxWindow);
  // Sixteen bytes are enough to tell "EDIT" apart. A longer class name is cut short and simply
  // fails to match.
  char className[16];
  GetClassNameA(box, className, sizeof className);
  // A combo box keeps its text in a child EDIT window, and that child is what receives completion.
  HWND edit = lstrcmpiA(className, "EDIT") == 0 ? box : FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit != nullptr) autoComplete(edit, SHACF_FILESYS_ONLY);
}

namespace {
// Looked up by id each time because ReplaceTextArea swaps the window that carries IDC_TEXT_AREA.
HWND TextArea(HWND dialog) { return GetDlgItem(dialog, IDC_TEXT_AREA); }

void SetTextMargins(HWND control) {
  // A few pixels of air between the frame and the text, as an edit control has.
  SendMessageA(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(4, 4));
}

// The template's edit control only marks the place: a rich-edit control
// takes over so the log can show emphasised lines.
void ReplaceTextArea(HWND dialog) {
  HWND old = TextArea(dialog);
  if (old == nullptr) return;
  RECT r;
  GetWindowRect(old, &r);
  // Converts the old control's screen rectangle into dialog client coordinates, the frame the new
  // control is created in.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The old control gives up its id first, so that once the new control exists GetDlgItem finds
  // only it.
  SetWindowLongPtrA(old, GWLP_ID, 0);
  // The "RichEdit" class is registered by riched32.dll, which LoadUiModules loads. Without that
  // library creation fails and the fallback below is taken.
  HWND rich = CreateWindowExA(0, "RichEdit", "",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                                  ES_AUTOVSCROLL | ES_MULTILINE,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TEXT_AREA)),
                              static_cast<HINSTANCE>(sfxState.instanceHandle), nullptr);
  // Without a rich-edit control, the original edit control takes its id back and stays the text
  // area, with the same margins.
  if (rich == nullptr) {
    SetWindowLongPtrA(old, GWLP_ID, IDC_TEXT_AREA);
    SetTextMargins(old);
    return;
  }
  // Placed right after the old control in z-order, which keeps the text area's tab position once
  // the old control is destroyed.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  // A newly created control starts with the system font. It gets the dialog's font instead,
  // without a redraw.
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (font != nullptr) SendMessageA(rich, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Raises the text limit to 4194304 characters (4 MiB), so a long log keeps growing.
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
  SetTextMargins(rich);
}

// With `now` true the Install command is sent and handled before this call returns. Otherwise it
// is posted and handled later from the dialog's message loop.
void PressInstall(HWND dialog, bool now) {
  if (now)
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  else
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Sets up the start dialog and runs the script in this order: early pass, default or script text,
// dialog pass with intro text, licence dialog, temp pass, then control locking and an automatic
// Install. A declined licence ends the dialog here with stopState 1. Returning TRUE leaves the
// default focus to the dialog manager.
BOOL OnStartInit(HWND dialog) {
  // Both are published before anything else, so the script passes and message boxes reached from
  // here have a window to act on.
  sfxState.dialogWindow = dialog;
  sfxState.messageOwner = dialog;
  if (sfxState.iconHandle != nullptr)
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfxState.iconHandle));
  if (sfxState.bitmapHandle != nullptr)
    SendDlgItemMessageA(dialog, IDC_START_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(sfxState.bitmapHandle));
  ReplaceTextArea(dialog);

  char folder[NameCapacity];
  // The current directory is the initial destination. If it cannot be read, the box starts empty.
  if (GetCurrentDirectoryA(sizeof folder, folder) == 0) folder[0] = 0;
  HWND box = GetDlgItem(dialog, IDC_DESTINATION);
  SetWindowTextA(box, folder);
  EnableAutoComplete(box);

  // Cleared before the early pass. If that pass sets logShown, the default text is skipped.
  sfxState.logShown = false;
  ReadScriptFromArchive();
  if (sfxState.scriptLength > 0) RunScriptPass(dialog, PassEarly);
  if (!sfxState.logShown) {
    // Holds the six default messages, each preceded by a space, in a 2048-byte buffer.
    char text[8 * 256] = "";
    for (int id = MsgDefaultText1; id <= MsgDefaultText6; id++) {
      lstrcatA(text, " ");
      lstrcatA(text, LoadMessage(id));
    }
    // Silent runs build the text but never show it.
    if (sfxState.silentMode == 0)
      ShowText(sfxState.startTextView, sfxState.resourceModule, TextArea(dialog), text);
  }
  if (sfxState.scriptLength > 0) {
    RunScriptPass(dialog, PassDialog);
    // Intro text left by the dialog pass is shown unless the run is silent. It is freed either
    // way, so it appears at most once.
    if (sfxState.introText != nullptr) {
      if (sfxState.silentMode == 0)
        ShowText(sfxState.startTextView, sfxState.resourceModule, TextArea(dialog), sfxState.introText);
      MemFree(sfxState.introText);
      sfxState.introText = nullptr;
    }
    // Silent mode 1 skips the licence dialog. Other modes run it, and OnLicenseInit closes it at
    // once when the script gives no licence text.
    if (sfxState.silentMode != 1) {
      INT_PTR accepted =
          DialogBoxParamA(static_cast<HINSTANCE>(sfxState.resourceModule != nullptr
                                                     ? sfxState.resourceModule
                                                     : sfxState.instanceHandle),
                          "LICENSEDLG", dialog, LicenseDialogProc, 0);
      // Only a result of 0 (Cancel) counts as a decline. 1, or -1 when the dialog could not be
      // created, lets the run go on to the temp pass.
      if (accepted == 0) {
        sfxState.stopState = 1;
        EndDialog(dialog, 1);
        return TRUE;
      }
    }
    RunScriptPass(dialog, PassTemp);
  }
  // Mode 2 presses Install by itself but leaves the destination locked. tempMode also locks the
  // Browse button.
  if (sfxState.silentMode == 2) EnableWindow(box, FALSE);
  if (sfxState.tempMode) {
    EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
    EnableWindow(box, FALSE);
  }
  // Install is pressed automatically only while stopState is still 0.
  if (sfxState.silentMode != 0 && sfxState.stopState == 0) PressInstall(dialog, sfxState.silentMode == 1);
  // After a fatal stop the Install button reads Close, and OnInstall then ends the run instead of
  // extracting.
  if (sfxState.fatalStop) SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
  return TRUE;
}

// A run with no error lines closes the dialog with 1. With errors, the dialog stays open so the
// log can be read: Install becomes Close, finished is set so the next click ends the dialog, and a
// summary box picks its text from the current exit status.
void EndOfRun(HWND dialog) {
  if (sfxState.errorLineCount == 0) {
    EndDialog(dialog, 1);
    return;
  }
  sfxState.finished = 1;
  SetDlgItemTextA(dialog, IDOK, LoadMessage(MsgClose));
  int summary = MsgErrorsSummary;
  if (exitStatus.current == ExitCreateFailed) summary = MsgCreateFailedSummary;
  if (exitStatus.current == ExitCrcFailed) summary = MsgCrcFailedSummary;
  MessageBoxA(dialog, LoadMessage(summary), LoadMessage(MsgError), MB_ICONEXCLAMATION);
}

// Handles the Install button in three states. After a finished run it closes the dialog. After a
// fatal stop it ends the run. Otherwise it extracts to the destination in the box.
void OnInstall(HWND dialog) {
  char destination[NameCapacity];
  GetDlgItemTextA(dialog, IDC_DESTINATION, destination, sizeof destination);
  if (sfxState.finished) {
    if (sfxState.fatalStop) sfxState.stopState = 2;
    EndDialog(dialog, 1);
    return;
  }
  if (sfxState.fatalStop) {
    sfxState.stopState = 2;
    EndOfRun(dialog);
    return;
  }
  HWND textArea = TextArea(dialog);
  // The text area is cleared only while no error line has been logged, so earlier errors stay
  // visible.
  if (sfxState.errorLineCount == 0) {
    SendMessageA(textArea, EM_SETSEL, 0, -1);
    SendMessageA(textArea, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  // Focus moves to the text area before the Browse, destination and Install controls are disabled
  // below.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(textArea), TRUE);

  // The result of creating the folder chain is not checked here; whether SetCurrentDirectoryA
  // succeeds decides whether the run continues.
  CreateFolderChain(destination, nullptr, false);
  // The destination must become the current directory before anything runs. If it cannot, the run
  // records a warning exit code, shows the path, counts an error line and ends the dialog with 0.
  if (!SetCurrentDirectoryA(destination)) {
    // Room for the quoted path plus 300 bytes for the message.
    char text[NameCapacity + 300];
    wsprintfA(text, "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
    RecordExitCode(ExitWarning);
    MessageBoxA(dialog, text, LoadMessage(MsgError), MB_ICONEXCLAMATION);
    sfxState.errorLineCount++;
    EndDialog(dialog, 0);
    return;
  }
  // Saved only once the destination has become the current directory.
  scriptActions.saveDestination(destination);

  // extracting stays set across the passes and the extraction. During that time OnCancel can leave
  // the dialog open when errors were logged.
  sfxState.extracting = 1;
  EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_DESTINATION), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  // The order is presetup pass, delete pass, the extraction itself, then the shortcut pass.
  RunScriptPass(dialog, PassPresetup);
  RunScriptPass(dialog, PassDelete);
  RunHeadlessInstall();
  RunScriptPass(dialog, PassShortcut);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  sfxState.extracting = 0;
  EndOfRun(dialog);
}

// During extraction with error lines already logged, Cancel only sets stopState 1 and keeps the
// dialog open. In every other case it sets stopState 2 and ends the dialog with 0.
void OnCancel(HWND dialog) {
  if (sfxState.extracting) {
    sfxState.stopState = 1;
    if (sfxState.errorLineCount != 0) return;  // the log stays readable
  }
  sfxState.stopState = 2;
  EndDialog(dialog, 0);
}

// The box text changes only when the browser returns a non-empty path.
void OnBrowse(HWND dialog) {
  char folder[MAX_PATH];
  if (BrowseForFolder(dialog, LoadMessage(MsgSelectFolder), folder))
    SetDlgItemTextA(dialog, IDC_DESTINATION, folder);
}

// Read-only edit controls paint grey; the texts read better on the window colour.
INT_PTR PaintTextWhite(HDC dc) {
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

// Every message first goes to the translation hook under the template name, then to the handlers.
// Unhandled messages return FALSE for default processing.
INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogTranslationHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      return OnStartInit(dialog);
    case WM_CTLCOLORSTATIC:
      // Only the text area gets the window colours. Other static and read-only controls keep the
      // defaults.
      if (reinterpret_cast<HWND>(lParam) == TextArea(dialog))
        return PaintTextWhite(reinterpret_cast<HDC>(wParam));
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnInstall(dialog);
          return TRUE;
        case IDCANCEL:
          OnCancel(dialog);
          return TRUE;
        case IDC_BROWSE:
          OnBrowse(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The licence pass is expected to fill licenseText. Without it the dialog ends with 1, as if
// accepted. Otherwise the text is shown and freed, and focus is set by hand. That is why FALSE is
// returned: TRUE would let the dialog manager choose the focus.
BOOL OnLicenseInit(HWND dialog) {
  if (sfxState.bitmapHandle != nullptr)
    SendDlgItemMessageA(dialog, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(sfxState.bitmapHandle));
  RunScriptPass(dialog, PassLicense);
  if (sfxState.licenseText == nullptr) {
    EndDialog(dialog, 1);  // nothing to accept: the dialog never shows
    return TRUE;
  }
  HWND text = GetDlgItem(dialog, IDC_LICENSE_TEXT);
  SetTextMargins(text);
  ShowText(sfxState.licenseTextView, sfxState.resourceModule, text, sfxState.licenseText);
  MemFree(sfxState.licenseText);
  sfxState.licenseText = nullptr;
  // Focus on Accept: a focused edit control would start with its whole text selected.
  SetFocus(GetDlgItem(dialog, IDOK));
  return FALSE;
}

// Ends with 1 on Accept (IDOK) and 0 on Cancel. OnStartInit treats 0 as a decline.
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogTranslationHook(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      return OnLicenseInit(dialog);
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_LICENSE_TEXT))
        return PaintTextWhite(reinterpret_cast<HDC>(wParam));
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
}  // namespace

// Hooks the script's window actions to this file's functions before the dialog starts, because the
// passes run inside OnStartInit may call them.
void RunStartDialog() {
  scriptActions.setDialogTitle = SetDialogTitle;
  scriptActions.setDestination = SetDestinationBox;
  scriptActions.setLicenseTitle = SetLicenseCaption;
  INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(sfxState.instanceHandle), "STARTDLG", nullptr,
                                   StartDialogProc, 0);
  // -1 while dialogWindow is still null means the dialog was never created. Any other result, or a
  // -1 after OnStartInit ran, ends here.
  if (result != -1 || sfxState.dialogWindow != nullptr) return;
  // No window could be made (no desktop, as in a service or a display-less
  // Wine). A silent run needs none; any other run must not end as a success.
  if (sfxState.silentMode == 1) {
    RunHeadlessInstall();
  } else {
    LogErrorLine(nullptr);  // counted, so no Setup program runs after it
    RecordExitCode(ExitFatal);
  }
}
