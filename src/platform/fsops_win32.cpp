// Win32 backend of the file-system operations: times through the system's
// local-time conversions, FindFirstFile searches, CreateDirectory results,
// attributes, deletion and GetFullPathName. Portable logic is in fsops.cpp.
#include <windows.h>
#include "platform/charset.h"
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/fsops_backend.h"

namespace {
// Split and Join move a 64-bit file time to and from the system's two 32-bit halves, so
// Join(Split(t)) gives t back.
FILETIME Split(FileTimeUtc t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}
FileTimeUtc Join(const FILETIME& f) {
  return (static_cast<FileTimeUtc>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// Works for both find-data types because the size, attribute and time fields share names in the
// wide and ANSI forms; the 64-bit size is rebuilt from its high and low halves.
template <typename FindData>
void FillCommon(const FindData& d, SystemEntry& entry) {
  entry.size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  entry.attributes = d.dwFileAttributes;
  entry.created = Join(d.ftCreationTime);
  entry.accessed = Join(d.ftLastAccessTime);
  entry.modified = Join(d.ftLastWriteTime);
}

void FillWide(const WIN32_FIND_DATAW& d, SystemEntry& entry) {
  FillCommon(d, entry);
  WideCopyMax(entry.wideName, d.cFileName, MAX_PATH);
  entry.wideName[MAX_PATH] = 0;
  WideToAnsi(d.cAlternateFileName, entry.shortName, sizeof entry.shortName);
}

// lstrcpynA copies at most its count minus one characters and always terminates, so shortName
// stays within its 32 bytes; wideName is left as it was.
void FillNarrow(const WIN32_FIND_DATAA& d, SystemEntry& entry) {
  FillCommon(d, entry);
  lstrcpynA(entry.narrowName, d.cFileName, MAX_PATH);
  lstrcpynA(entry.shortName, d.cAlternateFileName, sizeof entry.shortName);
}
}  // namespace

// The entry is filled only on success, and INVALID_HANDLE_VALUE becomes null, so callers test the
// result against null alone.
void* SystemFindFirst(const char* narrowPattern, const WideChar* widePattern, bool useWide,
                      SystemEntry& entry) {
  HANDLE h;
  if (useWide) {
    WIN32_FIND_DATAW d;
    h = FindFirstFileW(widePattern, &d);
    if (h != INVALID_HANDLE_VALUE) FillWide(d, entry);
  } else {
    WIN32_FIND_DATAA d;
    h = FindFirstFileA(narrowPattern, &d);
    if (h != INVALID_HANDLE_VALUE) FillNarrow(d, entry);
  }
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// useWide must match the value given to SystemFindFirst, since it picks the W or A continuation
// for the same handle; the end of the listing and an error both return false.
bool SystemFindNext(void* search, bool useWide, SystemEntry& entry) {
  if (useWide) {
    WIN32_FIND_DATAW d;
    if (!FindNextFileW(search, &d)) return false;
    FillWide(d, entry);
  } else {
    WIN32_FIND_DATAA d;
    if (!FindNextFileA(search, &d)) return false;
    FillNarrow(d, entry);
  }
  return true;
}

void SystemFindClose(void* search) { FindClose(search); }

// Converts UTC to local with the system's offset, then to fields. The subsecond is the rest in 100
// ns units: the fields are converted back with milliseconds zeroed and subtracted, e.g. local
// 12:00:00.1234567 minus 12:00:00.0000000 gives 1234567. Subtracting only the low halves is
// enough, because unsigned wraparound still yields a difference under one second. On failure c is
// returned as constructed.
CalendarTime FromFileTime(FileTimeUtc utc) {
  FILETIME u = Split(utc), local;
  SYSTEMTIME st;
  CalendarTime c;
  if (!FileTimeToLocalFileTime(&u, &local) || !FileTimeToSystemTime(&local, &st)) return c;
  c.year = st.wYear;
  c.month = st.wMonth;
  c.day = st.wDay;
  c.hour = st.wHour;
  c.minute = st.wMinute;
  c.second = st.wSecond;
  st.wMilliseconds = 0;
  FILETIME truncated;
  SystemTimeToFileTime(&st, &truncated);
  c.subsecond = static_cast<int32_t>(local.dwLowDateTime - truncated.dwLowDateTime);
  return c;
}

FileTimeUtc ToFileTime(const CalendarTime& t) {
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDayOfWeek = 0;
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  st.wMilliseconds = 0;
  FILETIME local, utc;
  // A date the system rejects (month 0 from a zeroed DOS time) gives 0, not stack garbage.
  if (!SystemTimeToFileTime(&st, &local)) return 0;
  // Adding the subsecond after the conversion keeps the precision below a millisecond that
  // SYSTEMTIME cannot hold.
  FILETIME withSub = Split(Join(local) + static_cast<uint32_t>(t.subsecond));
  if (!LocalFileTimeToFileTime(&withSub, &utc)) return 0;
  return Join(utc);
}

// UseWideName picks the W or A call, and a failure returns the system's invalid-attributes value
// as is.
uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? GetFileAttributesW(wide) : GetFileAttributesA(narrow);
}

bool PathExists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  if (ReadAttributes(narrow, wide) & AttrReparsePoint) return false;  // also when missing
  return (UseWideName(wide) ? SetFileAttributesW(wide, attributes) : SetFileAttributesA(narrow, attributes)) != 0;
}

bool ClearAttributes(const char* narrow, const WideChar* wide) { return WriteAttributes(narrow, wide, 0); }

bool EraseFile(const char* narrow, const WideChar* wide) { return OsDeleteFile(narrow, wide, UseWideName(wide)); }

// When GetFullPathNameA fails or needs NameCapacity or more characters, output gets source instead
// (copied unless it is the same buffer), so output is always set.
void AbsolutePath(const char* source, char* output) {
  char full[NameCapacity];
  DWORD n = GetFullPathNameA(source, NameCapacity, full, nullptr);
  if (n > 0 && n < NameCapacity) {
    lstrcpyA(output, full);
  } else if (output != source) {
    lstrcpynA(output, source, NameCapacity);
  }
}

// Attributes are written only to a folder just made; ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND
// give FolderNoParent, and every other error gives FolderFailed.
FolderResult CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes) {
  BOOL created = UseWideName(wide) ? CreateDirectoryW(wide, nullptr) : CreateDirectoryA(narrow, nullptr);
  if (created) {
    WriteAttributes(narrow, wide, attributes);
    return FolderCreated;
  }
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderNoParent : FolderFailed;
}

void ApplyFolderTimes(const char* narrow, const CalendarTime* modified, const CalendarTime* created,
                      const CalendarTime* accessed, const WideChar* wide) {
  // When NtMajorVersion() reports 0, the call returns at once and every time stays as it was.
  if (NtMajorVersion() == 0) return;
  // A read-only flag is cleared before the open and the saved attributes are written back at the
  // end, whether or not the open succeeded.
  uint32_t saved = ReadAttributes(narrow, wide);
  bool cleared = saved != InvalidAttributes && (saved & AttrReadOnly) != 0;
  if (cleared) ClearAttributes(narrow, wide);
  // Opening a folder for writing needs backup semantics; a link is never followed.
  const DWORD FolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = UseWideName(wide)
                 ? CreateFileW(wide, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FolderFlags, nullptr)
                 : CreateFileA(narrow, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FolderFlags, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME times[3];
    // The order is the one SetFileTime takes: created, accessed, modified; a null or year-0 time
    // leaves a null pointer, so that time is not changed.
    const CalendarTime* wanted[3] = {created, accessed, modified};
    const FILETIME* given[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
      if (wanted[i] != nullptr && wanted[i]->year != 0) {
        times[i] = Split(ToFileTime(*wanted[i]));
        given[i] = &times[i];
      }
    }
    SetFileTime(h, given[0], given[1], given[2]);
    CloseHandle(h);
  }
  if (cleared) WriteAttributes(narrow, wide, saved);
}
