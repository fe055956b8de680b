// The start dialog's libraries and pictures, and the dialog itself.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include "sfx/install.h"
#include "sfx/sfx_state.h"
#include "ui/resource.h"
#include "ui/start_dialog.h"

namespace {
struct UiModules {
  HMODULE richEditModule;   // "riched32.dll": the RichEdit class
  HMODULE richEdit2Module;  // "riched20.dll"
  HMODULE commonControls;   // kept loaded: the progress bar class lives in it
  IMalloc* shellAllocator;
};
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
    typedef void(WINAPI * InitPlain)();
    typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
    auto initPlain = reinterpret_cast<InitPlain>(
        reinterpret_cast<void*>(GetProcAddress(uiModules.commonControls, "InitCommonControls")));
    if (initPlain != nullptr) initPlain();
    auto initEx = reinterpret_cast<InitEx>(
        reinterpret_cast<void*>(GetProcAddress(uiModules.commonControls, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX icc;
      icc.dwSize = 8;
      icc.dwICC = 0x7FF;
      initEx(&icc);
    }
  }
  if (SHGetMalloc(&uiModules.shellAllocator) != S_OK) uiModules.shellAllocator = nullptr;
}

void ReleaseUiModules() {
  if (uiModules.richEditModule != nullptr) FreeLibrary(uiModules.richEditModule);
  if (uiModules.richEdit2Module != nullptr) FreeLibrary(uiModules.richEdit2Module);
  if (uiModules.commonControls != nullptr) FreeLibrary(uiModules.commonControls);
  if (uiModules.shellAllocator != nullptr) uiModules.shellAllocator->Release();
  uiModules = UiModules();
}

void LoadProgramImages() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  sfxState.instanceHandle = instance;
  sfxState.iconHandle = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
  sfxState.bitmapHandle = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_MAIN));
}

void FreeProgramImages() {
  if (sfxState.iconHandle != nullptr) DestroyIcon(static_cast<HICON>(sfxState.iconHandle));
  if (sfxState.bitmapHandle != nullptr) DeleteObject(static_cast<HBITMAP>(sfxState.bitmapHandle));
  sfxState.iconHandle = nullptr;
  sfxState.bitmapHandle = nullptr;
}

void RunStartDialog() {
  // The installer window is not built yet: the run goes straight to the
  // installation, as a silent run does.
  RunHeadlessInstall();
}
