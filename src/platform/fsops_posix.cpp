// POSIX backend of the file-system operations for the native build: attributes
// from mode bits, local time through the C library's zone, folder scans with
// opendir and our own mask matching. No 8.3 aliases and no creation times (the
// modification time stands in, as Wine reports it).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "platform/charset.h"
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/fsops_backend.h"
#include "platform/memory.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/wildcard.h"

namespace {
constexpr int64_t UnixEpochAsFileTime = 116444736000000000ll;
constexpr int64_t UnitsPerSecond = 10000000;
constexpr int NativePathBytes = NameCapacity * 4;  // UTF-8 takes up to 3 bytes per unit

bool NativeName(const char* narrow, const WideChar* wide, char* out, int size) {
  return OsNativePath(narrow, wide, UseWideName(wide), out, size);
}

// The system's file-time conversions apply the zone's offset as it is now, not
// as it was at that date, which is what makes them exact inverses; so do we.
int64_t CurrentOffsetUnits() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return static_cast<int64_t>(local.tm_gmtoff) * UnitsPerSecond;
}

FileTimeUtc FromTimespec(const struct timespec& t) {
  return static_cast<FileTimeUtc>(static_cast<int64_t>(t.tv_sec) * UnitsPerSecond + t.tv_nsec / 100 +
                                  UnixEpochAsFileTime);
}

struct timespec ToTimespec(FileTimeUtc f) {
  int64_t units = static_cast<int64_t>(f) - UnixEpochAsFileTime;
  int64_t seconds = units / UnitsPerSecond, rest = units % UnitsPerSecond;
  if (rest < 0) {
    rest += UnitsPerSecond;
    seconds--;
  }
  struct timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest * 100);
  return t;
}

uint32_t AttributesOf(const struct stat& st) {
  uint32_t a = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if (!S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0) a |= AttrReadOnly;
  return a;
}

// A file name from the system to UTF-16: UTF-8 when it is valid UTF-8 (it
// round-trips), else taken as cp1252 byte by byte.
void NativeToWide(const char* native, WideChar* out, int room) {
  Utf8ToWide(native, out, room);
  char check[NativePathBytes];
  if (OsNativePath(nullptr, out, true, check, sizeof check) && strcmp(check, native) != 0)
    AnsiToWide(native, out, room);
}

// One running search: the folder, the mask and the open folder handle.
struct NativeSearch {
  DIR* folder;
  char folderPath[NativePathBytes];
  char mask[NameCapacity];  // ANSI, matched with WildcardMatch
};

bool Describe(const char* folderPath, const char* nativeName, SystemEntry& entry) {
  char full[NativePathBytes];
  struct stat st;
  size_t folderLength = strlen(folderPath);
  if (folderLength + 1 + strlen(nativeName) >= sizeof full) return false;
  memcpy(full, folderPath, folderLength);
  full[folderLength] = '/';
  strcpy(full + folderLength + 1, nativeName);
  if (stat(full, &st) != 0) return false;
  NativeToWide(nativeName, entry.wideName, NameCapacity);
  WideToAnsi(entry.wideName, entry.narrowName, NameCapacity);
  entry.shortName[0] = 0;
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  entry.attributes = AttributesOf(st);
  entry.modified = FromTimespec(st.st_mtim);
  entry.accessed = FromTimespec(st.st_atim);
  entry.created = entry.modified;
  return true;
}

bool NextMatch(NativeSearch* s, SystemEntry& entry) {
  while (struct dirent* d = readdir(s->folder)) {
    WideChar wide[NameCapacity];
    char narrow[NameCapacity];
    NativeToWide(d->d_name, wide, NameCapacity);
    WideToAnsi(wide, narrow, NameCapacity);
    if (WildcardMatch(s->mask, narrow) && Describe(s->folderPath, d->d_name, entry)) return true;
  }
  return false;
}
}  // namespace

void* SystemFindFirst(const char* narrowPattern, const WideChar* widePattern, bool useWide,
                      SystemEntry& entry) {
  char native[NativePathBytes];
  if (!OsNativePath(narrowPattern, widePattern, useWide, native, sizeof native)) return nullptr;
  char* slash = strrchr(native, '/');
  const char* nativeMask = slash != nullptr ? slash + 1 : native;
  if (nativeMask[0] == 0) return nullptr;  // 'dir\' names no entry
  NativeSearch* s = static_cast<NativeSearch*>(MemAlloc(sizeof(NativeSearch)));
  if (slash == nullptr) {
    strcpy(s->folderPath, ".");
  } else if (slash == native) {
    strcpy(s->folderPath, "/");
  } else {
    memcpy(s->folderPath, native, static_cast<size_t>(slash - native));
    s->folderPath[slash - native] = 0;
  }
  WideChar wideMask[NameCapacity];
  NativeToWide(nativeMask, wideMask, NameCapacity);
  WideToAnsi(wideMask, s->mask, NameCapacity);
  bool found;
  if (HasMaskChars(s->mask, nullptr)) {
    s->folder = opendir(s->folderPath);
    found = s->folder != nullptr && NextMatch(s, entry);
  } else {
    // A plain name is looked up directly, without listing the folder.
    s->folder = nullptr;
    found = Describe(s->folderPath, nativeMask, entry);
  }
  if (!found) {
    SystemFindClose(s);
    return nullptr;
  }
  return s;
}

bool SystemFindNext(void* search, bool, SystemEntry& entry) {
  NativeSearch* s = static_cast<NativeSearch*>(search);
  return s->folder != nullptr && NextMatch(s, entry);
}

void SystemFindClose(void* search) {
  NativeSearch* s = static_cast<NativeSearch*>(search);
  if (s->folder != nullptr) closedir(s->folder);
  MemFree(s);
}

CalendarTime FromFileTime(FileTimeUtc utc) {
  int64_t units = static_cast<int64_t>(utc) + CurrentOffsetUnits() - UnixEpochAsFileTime;
  int64_t seconds = units / UnitsPerSecond, rest = units % UnitsPerSecond;
  if (rest < 0) {
    rest += UnitsPerSecond;
    seconds--;
  }
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  CalendarTime c;
  if (gmtime_r(&t, &parts) == nullptr) return c;
  c.year = parts.tm_year + 1900;
  c.month = parts.tm_mon + 1;
  c.day = parts.tm_mday;
  c.hour = parts.tm_hour;
  c.minute = parts.tm_min;
  c.second = parts.tm_sec;
  c.subsecond = static_cast<int32_t>(rest);
  return c;
}

FileTimeUtc ToFileTime(const CalendarTime& local) {
  // The system refuses dates it cannot represent instead of rolling them over;
  // 0 stands for such a date on both systems.
  static const int8_t monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (local.year < 1601 || local.year > 30827 || local.month < 1 || local.month > 12 || local.day < 1 ||
      local.day > monthDays[local.month - 1] || local.hour < 0 || local.hour > 23 || local.minute < 0 ||
      local.minute > 59 || local.second < 0 || local.second > 59)
    return 0;
  bool leap = (local.year % 4 == 0 && local.year % 100 != 0) || local.year % 400 == 0;
  if (local.month == 2 && local.day == 29 && !leap) return 0;
  struct tm parts;
  memset(&parts, 0, sizeof parts);
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  int64_t seconds = static_cast<int64_t>(timegm(&parts));
  return static_cast<FileTimeUtc>(seconds * UnitsPerSecond + UnixEpochAsFileTime - CurrentOffsetUnits()) +
         static_cast<uint32_t>(local.subsecond);
}

bool PathExists(const char* narrow, const WideChar* wide) {
  return ReadAttributes(narrow, wide) != InvalidAttributes;
}

uint32_t ReadAttributes(const char* narrow, const WideChar* wide) {
  char path[NativePathBytes];
  struct stat st;
  if (!NativeName(narrow, wide, path, sizeof path) || lstat(path, &st) != 0) return InvalidAttributes;
  if (!S_ISLNK(st.st_mode)) return AttributesOf(st);
  // As Windows reports a symbolic link: the kind of its target, marked as a link.
  return (stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive) | AttrReparsePoint;
}

bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes) {
  char path[NativePathBytes];
  struct stat st;
  if (!NativeName(narrow, wide, path, sizeof path) || lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // Read-only does not stop anyone writing into a folder on Windows; leaving
  // folder modes alone keeps it that way here.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & AttrReadOnly)
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  return chmod(path, mode) == 0;
}

bool ClearAttributes(const char* narrow, const WideChar* wide) { return WriteAttributes(narrow, wide, 0); }

bool EraseFile(const char* narrow, const WideChar* wide) {
  // Windows refuses to delete a read-only file; unlink would not care.
  uint32_t attributes = ReadAttributes(narrow, wide);
  if (attributes != InvalidAttributes && (attributes & AttrReadOnly) != 0) {
    OsSetLastError(OsErrAccessDenied);
    return false;
  }
  return OsDeleteFile(narrow, wide, UseWideName(wide));
}

void AbsolutePath(const char* source, char* output) {
  // Names keep backslashes inside the system: the result is the current folder in
  // that form with the source's components applied, '.' and '..' resolved.
  char full[NameCapacity * 2];
  size_t length = 0;
  bool rooted = IsSeparator(source[0]);
  if (!rooted) {
    char cwd[NativePathBytes];
    WideChar wide[NameCapacity];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      if (output != source) strcpy(output, source);
      return;
    }
    NativeToWide(cwd, wide, NameCapacity);
    WideToAnsi(wide, full, NameCapacity);
    length = strlen(full);
    for (size_t i = 0; i < length; i++)
      if (full[i] == '/') full[i] = '\\';
    if (length == 1) length = 0;  // the root's separator comes back with the first component
  }
  full[length] = 0;
  const char* p = source;
  bool endsWithSeparator = false;
  while (*p != 0) {
    while (IsSeparator(*p)) p++;
    const char* end = p;
    while (*end != 0 && !IsSeparator(*end)) end++;
    size_t part = static_cast<size_t>(end - p);
    endsWithSeparator = *end != 0;
    if (part == 0 || (part == 1 && p[0] == '.')) {
      // nothing to add
    } else if (part == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && full[length - 1] != '\\') length--;
      if (length > 0) length--;
    } else {
      if (length + 1 + part >= sizeof full) break;
      full[length++] = '\\';
      memcpy(full + length, p, part);
      length += part;
    }
    p = end;
  }
  if (length == 0 || (endsWithSeparator && length + 1 < sizeof full)) full[length++] = '\\';
  full[length] = 0;
  if (length < NameCapacity) {
    strcpy(output, full);
  } else if (output != source) {
    strcpy(output, source);
  }
}

FolderResult CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes) {
  char path[NativePathBytes];
  if (!NativeName(narrow, wide, path, sizeof path)) return FolderFailed;
  if (mkdir(path, 0777) == 0) {
    WriteAttributes(narrow, wide, attributes);
    return FolderCreated;
  }
  // A missing folder above, or a file standing where one should be, is "path not found" on Windows.
  return errno == ENOENT || errno == ENOTDIR ? FolderNoParent : FolderFailed;
}

void ApplyFolderTimes(const char* narrow, const CalendarTime* modified, const CalendarTime* created,
                      const CalendarTime* accessed, const WideChar* wide) {
  (void)created;  // the file systems here keep no settable creation time
  char path[NativePathBytes];
  if (!NativeName(narrow, wide, path, sizeof path)) return;
  uint32_t saved = ReadAttributes(narrow, wide);
  bool cleared = saved != InvalidAttributes && (saved & AttrReadOnly) != 0;
  if (cleared) ClearAttributes(narrow, wide);
  struct timespec times[2];
  const CalendarTime* wanted[2] = {accessed, modified};
  for (int i = 0; i < 2; i++) {
    if (wanted[i] != nullptr && wanted[i]->year != 0) {
      times[i] = ToTimespec(ToFileTime(*wanted[i]));
    } else {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
    }
  }
  utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
  if (cleared) WriteAttributes(narrow, wide, saved);
}
