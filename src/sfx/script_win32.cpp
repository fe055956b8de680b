// Windows backend of the script: ExpandEnvironmentStringsA and the registry's
// program-files folder. Both results are always terminated and cut to fit.
#include <windows.h>
#include <string.h>
#include "platform/memory.h"
#include "sfx/script.h"

namespace {
void CopyCut(const char* text, char* out, int size) {
  strncpy(out, text, static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
}
}  // namespace

void ExpandEnvironmentText(const char* text, char* out, int size) {
  if (size <= 0) return;
  DWORD needed = ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(size));
  if (needed != 0 && needed <= static_cast<DWORD>(size)) return;
  if (needed == 0) {
    CopyCut(text, out, size);
    return;
  }
  // Too long for the buffer: the system leaves it unterminated (Wine) or
  // untouched, so expand in full and keep what fits.
  char* whole = static_cast<char*>(MemAlloc(needed + 1));
  DWORD got = ExpandEnvironmentStringsA(text, whole, needed + 1);
  CopyCut(got != 0 && got <= needed + 1 ? whole : text, out, size);
  MemFree(whole);
}

void ReadProgramFilesFolder(char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD type = 0;
  // One byte held back: a stored value need not carry its terminator.
  DWORD bytes = static_cast<DWORD>(size) - 1;
  LONG status = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                 reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    out[0] = 0;
    return;
  }
  out[bytes] = 0;
}
