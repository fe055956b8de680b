// Win32 backend of the file-system operations.
#include <windows.h>
#include "platform/file.h"
#include "platform/fsops.h"

namespace {
FILETIME Split(FileTimeUtc t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}
FileTimeUtc Join(const FILETIME& f) {
  return (static_cast<FileTimeUtc>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}
}  // namespace

CalendarTime FromDosTime(uint32_t t) {
  CalendarTime c;
  c.second = static_cast<int32_t>((t & 0x1F) * 2);
  c.minute = static_cast<int32_t>((t >> 5) & 0x3F);
  c.hour = static_cast<int32_t>((t >> 11) & 0x1F);
  c.day = static_cast<int32_t>((t >> 16) & 0x1F);
  c.month = static_cast<int32_t>((t >> 21) & 0x0F);
  c.year = static_cast<int32_t>((t >> 25) + 1980);
  c.subsecond = 0;
  return c;
}

CalendarTime FromFileTime(FileTimeUtc utc) {
  FILETIME u = Split(utc), local;
  SYSTEMTIME st;
  CalendarTime c;
  FileTimeToLocalFileTime(&u, &local);
  FileTimeToSystemTime(&local, &st);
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
  SystemTimeToFileTime(&st, &local);
  FILETIME withSub = Split(Join(local) + static_cast<uint32_t>(t.subsecond));
  LocalFileTimeToFileTime(&withSub, &utc);
  return Join(utc);
}

uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? GetFileAttributesW(wide) : GetFileAttributesA(narrow);
}

bool PathExists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  return (UseWideName(wide) ? SetFileAttributesW(wide, attributes) : SetFileAttributesA(narrow, attributes)) != 0;
}

bool ClearAttributes(const char* narrow, const WideChar* wide) { return WriteAttributes(narrow, wide, 0); }

bool EraseFile(const char* narrow, const WideChar* wide) {
  return (UseWideName(wide) ? DeleteFileW(wide) : DeleteFileA(narrow)) != 0;
}

void AbsolutePath(const char* source, char* output) {
  char full[NameCapacity];
  DWORD n = GetFullPathNameA(source, NameCapacity, full, nullptr);
  if (n > 0 && n < NameCapacity) {
    lstrcpyA(output, full);
  } else if (output != source) {
    lstrcpyA(output, source);
  }
}
