// Interim POSIX folder helpers (see interim_names.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include "extract/interim_names.h"
#include "platform/file.h"
#include "platform/os.h"

// POSIX forms of the folder helpers: mkdir-based creation, setting a folder's modification time
// through utimensat, and a rename wrapper; entry lookup always fails here, so no short-name clash
// is ever resolved.
int CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes) {
  char path[NameCapacity * 4];
  if (!OsNativePath(narrow, wide, UseWideName(wide), path, sizeof path)) return FolderFailed;
  if (mkdir(path, 0777) == 0) {
    WriteAttributes(narrow, wide, attributes);
    return FolderCreated;
  }
  // ENOENT signals that a parent folder is missing.
  return errno == ENOENT ? FolderNoParent : FolderFailed;
}

void ApplyFolderTimes(const char* path, const CalendarTime* modified, const CalendarTime*,
                      const CalendarTime*) {
  char native[NameCapacity * 4];
  if (modified == nullptr || modified->year == 0) return;
  if (!OsNativePath(path, nullptr, false, native, sizeof native)) return;
  FileTimeUtc t = ToFileTime(*modified);
  // Subtracting the file-time epoch offset leaves 100-ns units since the Unix epoch; 15000000
  // units give 1 s and 500000000 ns. The access time stays as it is through UTIME_OMIT.
  int64_t units = static_cast<int64_t>(t - 116444736000000000ull);
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = static_cast<time_t>(units / 10000000);
  times[1].tv_nsec = static_cast<long>(units % 10000000) * 100;
  utimensat(AT_FDCWD, native, times, 0);
}

bool LookUpEntry(const char*, const WideChar*, FoundEntry*) { return false; }

bool MoveFileByName(const char* from, const char* to) {
  char a[NameCapacity * 4], b[NameCapacity * 4];
  return OsNativePath(from, nullptr, false, a, sizeof a) && OsNativePath(to, nullptr, false, b, sizeof b) &&
         rename(a, b) == 0;
}
