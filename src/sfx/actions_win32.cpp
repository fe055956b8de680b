// Windows backend of the script's actions: the shell starts programs and
// documents, deletes folders and makes links; the registry remembers the
// destination; the temp folder gets an access list for its owner alone.
#include <windows.h>
#include <ntsecapi.h>
#include <objidl.h>
#include <shlobj.h>
#include <shellapi.h>
#include "platform/os.h"
#include "platform/paths.h"
#include "sfx/actions.h"
#include "sfx/sfx_state.h"

namespace {
// Key under HKEY_CURRENT_USER that both ReadRememberedFolder and WriteRememberedFolder use; each
// value name inside it holds one remembered folder as REG_SZ.
const char rememberedKey[] = "Software\\Ombrix SFX";
}  // namespace

// Starts start.file through the shell. If that fails, it tries once more with start.retryFile and
// with the shell's own error UI, and gives up quietly if that fails too. The pauseAfter
// milliseconds follow only a start that succeeded.
void StartProgram(const ProgramStart& start) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = start.verb;
  info.lpFile = start.file;
  info.lpParameters = start.parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    // Once more, letting the shell tell the user what went wrong.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = start.retryFile;
    if (!ShellExecuteExA(&info)) return;
  }
  // The shell may return no process handle, for instance when DDE serves the request; then nothing
  // is waited for.
  if (start.wait && info.hProcess != nullptr) {
    HWND dialog = static_cast<HWND>(sfxState.dialogWindow);
    bool hidden = dialog != nullptr && IsWindowVisible(dialog);
    if (hidden) ShowWindow(dialog, SW_HIDE);
    // The new process gets up to two seconds to become idle. After that it is polled every 100 ms
    // until it exits.
    WaitForInputIdle(info.hProcess, 2000);
    // The queue is drained, never dispatched: nobody may act on the dialog meanwhile.
    MSG message;
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    // Only a dialog that this call hid is shown again.
    if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  if (start.pauseAfter != 0) Sleep(start.pauseAfter);
}

bool RemoveFolderTree(const char* folder) {
  // The buffer is zeroed and one byte longer than lstrcpynA's limit, so at least two NULs follow
  // the name and end the list that SHFileOperationA expects. Longer names are cut to NameCapacity
  // - 1 characters. No confirmation or progress is shown, and true comes only with a zero result.
  char paths[NameCapacity + 1] = {};  // double-NUL terminated
  lstrcpynA(paths, folder, NameCapacity);
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = paths;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationA(&operation) == 0;
}

// Renames path to aside. When OsNtMajorVersion reports nonzero, aside is then scheduled for
// deletion at the next restart (MoveFileExA with no target); with zero, the rename alone counts as
// success.
bool MoveAsideUntilRestart(const char* path, const char* aside) {
  if (!MoveFileA(path, aside)) return false;
  return OsNtMajorVersion() == 0 || MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void TempRoot(char* out) {
  DWORD length = GetTempPathA(NameCapacity - 1, out);
  if (length == 0 || length >= NameCapacity - 1) length = 0;
  if (length > 0 && out[length - 1] != '\\') out[length++] = '\\';
  out[length] = 0;
}

// The new folder gets a protected access list with a single entry: full access for the process
// token's user, inherited by files and subfolders. If the token or any step fails, the folder is
// created with default security instead, and the result is CreateDirectoryA's.
bool CreatePrivateFolder(const char* folder) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  SECURITY_DESCRIPTOR descriptor;
  // Fixed 256-byte buffers for the token user and the list. A SID that does not fit makes
  // GetTokenInformation fail, and the folder falls back to default security.
  alignas(8) BYTE user[256];
  alignas(8) BYTE list[256];
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size;
    PACL acl = reinterpret_cast<PACL>(list);
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
        InitializeAcl(acl, sizeof list, ACL_REVISION) &&
        AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                              reinterpret_cast<TOKEN_USER*>(user)->User.Sid) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      attributes.lpSecurityDescriptor = &descriptor;
    CloseHandle(token);
  }
  return CreateDirectoryA(folder, &attributes) != 0;
}

uint32_t RandomNumber() {
  // Seeded with the tick count and process id, then handed to RtlGenRandom to overwrite; whatever
  // n holds afterwards is returned.
  uint32_t n = GetTickCount() ^ GetCurrentProcessId();
  RtlGenRandom(&n, sizeof n);
  return n;
}

bool AskYesNo(void* window, const char* question, const char* caption) {
  return MessageBoxA(static_cast<HWND>(window), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void EndStartDialog(void* window) {
  if (window != nullptr) EndDialog(static_cast<HWND>(window), 1);
}

bool ShortcutLocation(char letter, char* out) {
  // P selects the Programs menu, S the Start menu and T Startup. Any other letter, e.g. D, selects
  // the desktop folder. out needs MAX_PATH bytes.
  int folder = letter == 'P' ? CSIDL_PROGRAMS : letter == 'S' ? CSIDL_STARTMENU
               : letter == 'T' ? CSIDL_STARTUP : CSIDL_DESKTOPDIRECTORY;
  LPITEMIDLIST items;
  out[0] = 0;
  if (SHGetSpecialFolderLocation(nullptr, folder, &items) != S_OK) return false;
  // out is emptied beforehand, so false always leaves it empty; true comes only with a non-empty
  // path.
  bool found = SHGetPathFromIDListA(items, out) && out[0] != 0;
  CoTaskMemFree(items);
  return found;
}

void NotifyFolderChanged(const char* folder) {
  // An empty folder name sends no notification.
  if (folder[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

// Creates a shell link at linkPath pointing to target. COM is initialised for this call only and
// released on every return. A null iconFile or arguments leaves that property unset. linkPath is
// converted through the ANSI code page to at most MAX_PATH wide chars, and true comes only when
// Save succeeds.
bool CreateShellLink(const char* target, const char* linkPath, const char* description, const char* arguments,
                     const char* iconFile) {
  OleInitialize(nullptr);
  IShellLinkA* link;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                       reinterpret_cast<void**>(&link)) != S_OK) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description);
  if (iconFile != nullptr) link->SetIconLocation(iconFile, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char folder[NameCapacity];
  lstrcpynA(folder, target, NameCapacity);
  CutLastPart(folder);
  // The working folder is the target after CutLastPart; it stays unset when that leaves nothing.
  if (folder[0] != 0) link->SetWorkingDirectory(folder);
  bool saved = false;
  IPersistFile* file;
  if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0) saved = file->Save(wide, TRUE) == S_OK;
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

// A missing key, a type other than REG_SZ, or a value too large for the buffer returns false and
// leaves out untouched. One byte is held back so the text can be terminated even when it was
// stored without a NUL. out needs NameCapacity bytes.
bool ReadRememberedFolder(const char* valueName, char* out) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, rememberedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char stored[NameCapacity];
  DWORD type = 0, bytes = sizeof stored - 1;
  bool found = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes) ==
                   ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(key);
  if (!found) return false;
  stored[bytes] = 0;
  lstrcpyA(out, stored);
  return true;
}

void WriteRememberedFolder(const char* valueName, const char* destination) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, rememberedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // The length counts the terminator, as REG_SZ expects; a failure here goes unreported.
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 static_cast<DWORD>(lstrlenA(destination) + 1));
  RegCloseKey(key);
}
