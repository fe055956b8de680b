// Win32 backend of the operating-system primitives.
#include <windows.h>
#include "platform/os.h"

// Maps each portable primitive onto the matching Win32 call. Handles are HANDLE values cast to
// OsHandle, and errors live in the thread's Win32 last-error value, which OsGetLastError only
// reads. The fault hooks are checked before reads, writes, file-type queries and the retry
// question, and a failing read or write hook sets the matching Win32 error before returning false.
// Names reach the system as they are, with `useWide` choosing the W or A call.
OsFaultHooks osFaultHooks;

// No conversion is needed here: the narrow name is copied unchanged and the wide one is ignored. A
// name that does not fit with its terminator fails.
bool OsNativePath(const char* narrow, const WideChar*, bool, char* out, int size) {
  if (narrow == nullptr || lstrlenA(narrow) >= size) return false;
  lstrcpyA(out, narrow);
  return true;
}

OsHandle OsCreateFile(const char* narrow, const WideChar* wide, bool useWide, uint32_t access,
                      uint32_t share, uint32_t disposition, bool sequential) {
  DWORD acc = ((access & OsRead) ? GENERIC_READ : 0) | ((access & OsWrite) ? GENERIC_WRITE : 0);
  DWORD sh = ((share & OsShareRead) ? FILE_SHARE_READ : 0) | ((share & OsShareWrite) ? FILE_SHARE_WRITE : 0);
  // Every disposition other than OsCreateAlways opens an existing file only.
  DWORD disp = disposition == OsCreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD flags = sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
  HANDLE h = useWide ? CreateFileW(wide, acc, sh, nullptr, disp, flags, nullptr)
                     : CreateFileA(narrow, acc, sh, nullptr, disp, flags, nullptr);
  // CreateFile reports failure as INVALID_HANDLE_VALUE, which is (HANDLE)-1, so the cast gives
  // InvalidOsHandle without a check.
  return reinterpret_cast<OsHandle>(h);
}

bool OsReadFile(OsHandle h, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (osFaultHooks.beforeRead != nullptr && !osFaultHooks.beforeRead(h, count)) {
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  DWORD got = 0;
  BOOL ok = ReadFile(reinterpret_cast<HANDLE>(h), buffer, count, &got, nullptr);
  *done = got;
  return ok != 0;
}

bool OsWriteFile(OsHandle h, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (osFaultHooks.beforeWrite != nullptr) {
    uint32_t partial = 0;
    // A refused write still writes up to `partial` bytes, capped at `count`, so the caller sees a
    // short write followed by disk full. For example, partial 100 of count 512 leaves done at 100
    // with ERROR_DISK_FULL.
    if (!osFaultHooks.beforeWrite(h, count, &partial)) {
      DWORD put = 0;
      if (partial > 0)
        WriteFile(reinterpret_cast<HANDLE>(h), buffer, partial < count ? partial : count, &put, nullptr);
      *done = put;
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
  DWORD put = 0;
  BOOL ok = WriteFile(reinterpret_cast<HANDLE>(h), buffer, count, &put, nullptr);
  *done = put;
  return ok != 0;
}

int64_t OsSeek(OsHandle h, int64_t offset, uint32_t method) {
  // SetFilePointer takes the offset split into a low half and `high`, and returns the low half.
  // Since 0xFFFFFFFF (INVALID_SET_FILE_POINTER) is also a valid low half, the error is cleared
  // first, and only a nonzero error afterwards means failure. For example, position 0x1FFFFFFFF
  // returns low 0xFFFFFFFF, high 1 and no error.
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(h), static_cast<LONG>(offset & 0xFFFFFFFF),
                             &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

bool OsSetEndOfFile(OsHandle h) { return SetEndOfFile(reinterpret_cast<HANDLE>(h)) != 0; }
bool OsCloseHandle(OsHandle h) { return CloseHandle(reinterpret_cast<HANDLE>(h)) != 0; }

uint32_t OsGetFileType(OsHandle h) {
  if (osFaultHooks.fileType != nullptr) return osFaultHooks.fileType(h);
  // The OsType constants have the same values as GetFileType's FILE_TYPE_UNKNOWN, DISK, CHAR and
  // PIPE, so the result passes through unchanged.
  return GetFileType(reinterpret_cast<HANDLE>(h));
}

bool OsDeleteFile(const char* narrow, const WideChar* wide, bool useWide) {
  return (useWide ? DeleteFileW(wide) : DeleteFileA(narrow)) != 0;
}

uint32_t OsGetLastError() { return GetLastError(); }
void OsSetLastError(uint32_t error) { SetLastError(error); }
uint32_t OsTickCount() { return GetTickCount(); }

int OsNtMajorVersion() {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  // A failed query counts as outside the NT family.
  if (!GetVersionExA(&info)) return 0;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? static_cast<int>(info.dwMajorVersion) : 0;
}

void OsExitProcess(uint32_t code) { ExitProcess(code); }

bool OsHasSecurityAndStreams() { return OsNtMajorVersion() != 0; }

namespace {
// Enabling a privilege the token does not hold "succeeds" with
// ERROR_NOT_ALL_ASSIGNED, so the last error is what tells.
bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES wanted;
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) return false;
  return AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) && GetLastError() == 0;
}
}  // namespace

bool OsEnableRestorePrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  // Only the security privilege decides the result; the outcome of the restore privilege is
  // ignored.
  bool securityOn = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return securityOn;
}

bool OsSetFileSecurity(const char* narrow, const WideChar* wide, bool useWide, const void* descriptor,
                       bool withSacl) {
  SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                               DACL_SECURITY_INFORMATION | (withSacl ? SACL_SECURITY_INFORMATION : 0);
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  return (useWide ? SetFileSecurityW(wide, parts, sd) : SetFileSecurityA(narrow, parts, sd)) != 0;
}

// A zero-size request becomes one byte, so a successful call still returns a distinct block.
void* OsHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size); }
void* OsHeapRealloc(void* block, size_t size) {
  // HeapReAlloc accepts no null block, so a null one becomes a fresh allocation; HEAP_ZERO_MEMORY
  // zero-fills any growth.
  if (block == nullptr) return OsHeapAlloc(size);
  return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, size == 0 ? 1 : size);
}
void OsHeapFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

int OsFormat(char* out, int size, const char* format, va_list args) {
  // wvsprintfA writes at most 1024 bytes; format into its own buffer so a
  // smaller destination is never overrun.
  char buffer[1025];
  int n = wvsprintfA(buffer, format, args);
  // A negative count is treated as empty output. A longer result is cut to size-1 so the
  // terminator fits: 20 characters into size 8 copies 7.
  if (n < 0) n = 0;
  if (size <= 0) return 0;
  if (n >= size) n = size - 1;
  CopyMemory(out, buffer, static_cast<size_t>(n));
  out[n] = 0;
  return n;
}

bool OsAskRetryCancel(void* owner, const char* text, const char* caption) {
  if (osFaultHooks.askRetryCancel != nullptr) return osFaultHooks.askRetryCancel(text);
  // A message box can change the last error, so it is saved and restored, and the caller's failure
  // code survives the question.
  DWORD saved = GetLastError();
  int answer = MessageBoxA(static_cast<HWND>(owner), text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
  SetLastError(saved);
  return answer == IDRETRY;
}

bool OsSetFileTime(OsHandle h, const FileTimeUtc* created, const FileTimeUtc* accessed,
                   const FileTimeUtc* modified) {
  FILETIME c, a, m;
  // Splits the 64-bit time into low and high DWORDs. A null pointer stays null, so SetFileTime
  // leaves that time unchanged.
  auto split = [](const FileTimeUtc* t, FILETIME& f) -> const FILETIME* {
    if (t == nullptr) return nullptr;
    f.dwLowDateTime = static_cast<DWORD>(*t);
    f.dwHighDateTime = static_cast<DWORD>(*t >> 32);
    return &f;
  };
  return SetFileTime(reinterpret_cast<HANDLE>(h), split(created, c), split(accessed, a),
                     split(modified, m)) != 0;
}

const char* OsCommandLine() { return GetCommandLineA(); }

bool OsModulePath(char* out, int size) {
  DWORD n = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
  // A truncated name makes GetModuleFileNameA return `size`, so n >= size counts as failure and
  // the output is cleared.
  if (n == 0 || n >= static_cast<DWORD>(size)) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool OsSetEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

void OsRestrictDllSearchPath() {
  // An installer is started from download folders, where a planted DLL named
  // like a system one must never be loaded. Both calls are looked up at run
  // time: the first exists from Windows 8 (and 7 with KB2533623), the second
  // from XP SP1.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDefaultDirs)(DWORD);
  typedef BOOL(WINAPI * SetDllDir)(LPCSTR);
  auto setDefault = reinterpret_cast<SetDefaultDirs>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  // When the system32-only search order is accepted, nothing more is needed. Otherwise an empty
  // SetDllDirectoryA string takes the current folder out of the search order.
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  auto setDir = reinterpret_cast<SetDllDir>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDir != nullptr) setDir("");
}
