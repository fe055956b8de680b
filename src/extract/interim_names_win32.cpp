// Interim Win32 folder helpers (see interim_names.h).
#include <windows.h>
#undef OemToAnsi  // windows.h maps these names onto its own conversions
#undef AnsiToOem
#include <string.h>
#include "extract/interim_names.h"
#include "platform/charset.h"
#include "platform/file.h"

// Win32 forms of the folder helpers: folder creation by the wide or narrow call, folder times set
// through a handle, lookup of an existing entry's long and short names, and a rename through
// MoveFileA.
int CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes) {
  BOOL ok = UseWideName(wide) ? CreateDirectoryW(wide, nullptr) : CreateDirectoryA(narrow, nullptr);
  if (ok) {
    WriteAttributes(narrow, wide, attributes);
    return FolderCreated;
  }
  DWORD e = GetLastError();
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? FolderNoParent : FolderFailed;
}

void ApplyFolderTimes(const char* path, const CalendarTime* modified, const CalendarTime* created,
                      const CalendarTime* accessed) {
  if (NtMajorVersion() == 0) return;
  DWORD attrs = GetFileAttributesA(path);
  // A read-only folder is made writable for the change and gets its attributes back afterwards,
  // even when the handle fails to open.
  bool cleared = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  if (cleared) SetFileAttributesA(path, 0);
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open a folder.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME f[3];
    const FILETIME* given[3] = {};
    const CalendarTime* wanted[3] = {created, accessed, modified};
    for (int i = 0; i < 3; i++) {
      // A missing time or one with year 0 stays null, so SetFileTime leaves it unchanged; the
      // order matches its created, accessed, modified parameters.
      if (wanted[i] == nullptr || wanted[i]->year == 0) continue;
      FileTimeUtc t = ToFileTime(*wanted[i]);
      f[i].dwLowDateTime = static_cast<DWORD>(t);
      f[i].dwHighDateTime = static_cast<DWORD>(t >> 32);
      given[i] = &f[i];
    }
    SetFileTime(h, given[0], given[1], given[2]);
    CloseHandle(h);
  }
  if (cleared) SetFileAttributesA(path, attrs);
}

bool LookUpEntry(const char* narrow, const WideChar*, FoundEntry* found) {
  // A wildcard would let FindFirstFileA report another matching entry.
  if (strpbrk(narrow, "*?") != nullptr) return false;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(narrow, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  size_t dir = static_cast<size_t>(LastNamePart(narrow) - narrow);
  // The found name replaces only the last part, so a lookup by short alias yields the long name.
  if (dir + strlen(data.cFileName) >= NameCapacity) return false;
  memcpy(found->narrowPath, narrow, dir);
  strcpy(found->narrowPath + dir, data.cFileName);
  found->widePath[0] = 0;
  found->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  found->attributes = data.dwFileAttributes;
  found->isFolder = IsFolderAttr(data.dwFileAttributes);
  strncpy(found->shortName, data.cAlternateFileName, sizeof found->shortName - 1);
  found->shortName[sizeof found->shortName - 1] = 0;
  return true;
}

bool MoveFileByName(const char* from, const char* to) { return MoveFileA(from, to) != 0; }
