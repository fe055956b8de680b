// POSIX backend of the file-system operations: attributes from the mode bits,
// local time through the C library's time zone.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/os.h"

namespace {
constexpr uint64_t UnixEpochAsFileTime = 116444736000000000ull;
constexpr int64_t UnitsPerSecond = 10000000;

bool NativeName(const char* narrow, const WideChar* wide, char* out, int size) {
  return OsNativePath(narrow, wide, UseWideName(wide), out, size);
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
  int64_t units = static_cast<int64_t>(utc - UnixEpochAsFileTime);
  int64_t seconds = units / UnitsPerSecond;
  int64_t rest = units % UnitsPerSecond;
  if (rest < 0) {
    rest += UnitsPerSecond;
    seconds--;
  }
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  localtime_r(&t, &local);
  CalendarTime c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hour = local.tm_hour;
  c.minute = local.tm_min;
  c.second = local.tm_sec;
  c.subsecond = static_cast<int32_t>(rest);
  return c;
}

FileTimeUtc ToFileTime(const CalendarTime& local) {
  struct tm tmv;
  memset(&tmv, 0, sizeof tmv);
  tmv.tm_year = local.year - 1900;
  tmv.tm_mon = local.month - 1;
  tmv.tm_mday = local.day;
  tmv.tm_hour = local.hour;
  tmv.tm_min = local.minute;
  tmv.tm_sec = local.second;
  tmv.tm_isdst = -1;
  time_t t = mktime(&tmv);
  return static_cast<FileTimeUtc>(static_cast<int64_t>(t) * UnitsPerSecond +
                                  static_cast<int64_t>(UnixEpochAsFileTime)) +
         static_cast<uint32_t>(local.subsecond);
}

bool PathExists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  char path[NameCapacity * 4];
  struct stat st;
  if (!NativeName(narrow, wide, path, sizeof path) || stat(path, &st) != 0) return InvalidAttributes;
  uint32_t a = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= AttrReadOnly;
  return a;
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  char path[NameCapacity * 4];
  struct stat st;
  if (!NativeName(narrow, wide, path, sizeof path) || stat(path, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) return true;  // read-only means nothing for a folder, as on Windows
  if (attributes & AttrReadOnly)
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  return chmod(path, mode) == 0;
}

bool ClearAttributes(const char* narrow, const WideChar* wide) { return WriteAttributes(narrow, wide, 0); }

bool EraseFile(const char* narrow, const WideChar* wide) {
  return OsDeleteFile(narrow, wide, UseWideName(wide));
}

void AbsolutePath(const char* source, char* output) {
  char resolved[NameCapacity * 4];
  if (source[0] != '/' && getcwd(resolved, sizeof resolved) != nullptr &&
      strlen(resolved) + 1 + strlen(source) < NameCapacity) {
    char full[NameCapacity];
    strcpy(full, resolved);
    strcat(full, "/");
    strcat(full, source);
    strcpy(output, full);
    return;
  }
  if (output != source) strcpy(output, source);
}
