// Renaming for the output-file code in the native build.
#include <stdio.h>
#include "extract/output_files.h"
#include "platform/os.h"

bool SystemReservesName(const char*, const WideChar*) { return false; }

bool RenameFile(const char* from, const char* to) {
  char a[NameCapacity * 4], b[NameCapacity * 4];
  return OsNativePath(from, nullptr, false, a, sizeof a) && OsNativePath(to, nullptr, false, b, sizeof b) &&
         rename(a, b) == 0;
}
