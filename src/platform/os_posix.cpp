// POSIX backend of the operating-system primitives. Names reach the system as
// UTF-8 with '/' separators; inside the module they keep Windows' form.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include "platform/charset.h"
#include "platform/os.h"

OsFaultHooks osFaultHooks;

namespace {
thread_local uint32_t lastError = 0;

uint32_t ErrorFromErrno(int e) {
  switch (e) {
    case 0: return OsErrNone;
    case ENOENT: return OsErrFileNotFound;
    case ENOTDIR: return OsErrPathNotFound;
    case EACCES: case EPERM: case EROFS: return OsErrAccessDenied;
    case EBADF: return OsErrInvalidHandle;
    case ENOMEM: return OsErrNotEnoughMemory;
    case ENOSPC: case EDQUOT: return OsErrDiskFull;
    case EEXIST: return OsErrAlreadyExists;
    case ENOTEMPTY: return OsErrDirNotEmpty;
    case ENAMETOOLONG: case EINVAL: return OsErrInvalidName;
    default: return OsErrWriteFault;
  }
}

bool Fail() {
  lastError = ErrorFromErrno(errno);
  return false;
}

// Appends the UTF-8 form of one code point.
int PutUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) { out[0] = static_cast<char>(cp); return 1; }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}
}  // namespace

bool OsNativePath(const char* narrow, const WideChar* wide, bool useWide, char* out, int size) {
  WideChar converted[NameCapacity];
  const WideChar* w = wide;
  if (!useWide || w == nullptr || w[0] == 0) {
    if (narrow == nullptr) return false;
    AnsiToWide(narrow, converted, NameCapacity);
    w = converted;
  }
  int n = 0;
  for (int i = 0; w[i] != 0; i++) {
    uint32_t cp = w[i];
    if (cp >= 0xD800 && cp < 0xDC00 && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
      i++;
    }
    if (cp == '\\') cp = '/';
    if (n + 4 >= size) {
      lastError = OsErrInvalidName;
      return false;
    }
    n += PutUtf8(cp, out + n);
  }
  out[n] = 0;
  return true;
}

OsHandle OsCreateFile(const char* narrow, const WideChar* wide, bool useWide, uint32_t access,
                      uint32_t, uint32_t disposition, bool) {
  char path[NameCapacity * 4];
  if (!OsNativePath(narrow, wide, useWide, path, sizeof path)) return InvalidOsHandle;
  int flags = (access & OsWrite) ? O_RDWR : O_RDONLY;
  // A link in the place of a new file is replaced, never written through.
  if (disposition == OsCreateAlways) flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
  int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP && unlink(path) == 0) fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail();
    return InvalidOsHandle;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    lastError = OsErrAccessDenied;
    return InvalidOsHandle;
  }
  lastError = OsErrNone;
  return fd;
}

bool OsReadFile(OsHandle h, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (osFaultHooks.beforeRead != nullptr && !osFaultHooks.beforeRead(h, count)) {
    lastError = OsErrReadFault;
    return false;
  }
  uint8_t* p = static_cast<uint8_t*>(buffer);
  int regular = -1;  // asked only after a short read, the rare case
  while (*done < count) {
    ssize_t got = read(static_cast<int>(h), p + *done, count - *done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (got == 0) break;
    *done += static_cast<uint32_t>(got);
    if (*done < count && regular < 0) {
      struct stat st;
      regular = fstat(static_cast<int>(h), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular == 0) break;  // a pipe or device returns what it has, as ReadFile does
  }
  return true;
}

bool OsWriteFile(OsHandle h, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  uint32_t allowed = count;
  bool fail = false;
  if (osFaultHooks.beforeWrite != nullptr) {
    uint32_t partial = 0;
    if (!osFaultHooks.beforeWrite(h, count, &partial)) {
      fail = true;
      allowed = partial < count ? partial : count;
    }
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (*done < allowed) {
    ssize_t put = write(static_cast<int>(h), p + *done, allowed - *done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    *done += static_cast<uint32_t>(put);
  }
  if (fail) {
    lastError = OsErrDiskFull;
    return false;
  }
  return true;
}

int64_t OsSeek(OsHandle h, int64_t offset, uint32_t method) {
  int whence = method == OsFromBegin ? SEEK_SET : method == OsFromCurrent ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
  if (pos < 0) {
    Fail();
    return -1;
  }
  return pos;
}

bool OsSetEndOfFile(OsHandle h) {
  off_t pos = lseek(static_cast<int>(h), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(static_cast<int>(h), pos) != 0) return Fail();
  return true;
}

bool OsCloseHandle(OsHandle h) { return close(static_cast<int>(h)) == 0 || Fail(); }

uint32_t OsGetFileType(OsHandle h) {
  if (osFaultHooks.fileType != nullptr) return osFaultHooks.fileType(h);
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) return OsTypeUnknown;
  if (S_ISCHR(st.st_mode)) return OsTypeChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return OsTypePipe;
  return OsTypeDisk;
}

bool OsDeleteFile(const char* narrow, const WideChar* wide, bool useWide) {
  char path[NameCapacity * 4];
  if (!OsNativePath(narrow, wide, useWide, path, sizeof path)) return false;
  return unlink(path) == 0 || Fail();
}

uint32_t OsGetLastError() { return lastError; }
void OsSetLastError(uint32_t error) { lastError = error; }

uint32_t OsTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int OsNtMajorVersion() { return 10; }

// Names and times follow the NT rules here, but POSIX files have neither
// security descriptors nor alternate streams.
bool OsHasSecurityAndStreams() { return false; }
bool OsEnableRestorePrivileges() { return false; }
bool OsSetFileSecurity(const char*, const WideChar*, bool, const void*, bool) { return false; }

void OsExitProcess(uint32_t code) {
  fflush(nullptr);
  _exit(static_cast<int>(code & 0xFF));
}

// Blocks of 8 MB and more are models and windows that decoding reaches into
// at random, a cache line here and one there: in 2 MB pages those reads stop
// missing the address translation cache as well.
constexpr uintptr_t HugePage = uintptr_t{2} << 20;

void* OsHeapAlloc(size_t size) {
  void* block = calloc(1, size == 0 ? 1 : size);
#ifdef MADV_HUGEPAGE
  if (block != nullptr && size >= 4 * HugePage) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t from = (start + HugePage - 1) & ~(HugePage - 1), to = (start + size) & ~(HugePage - 1);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only a hint: a refusal changes nothing
  }
#endif
  return block;
}
void* OsHeapRealloc(void* block, size_t size) { return realloc(block, size == 0 ? 1 : size); }
void OsHeapFree(void* block) { free(block); }

int OsFormat(char* out, int size, const char* format, va_list args) {
  if (size <= 0) return 0;
  int n = vsnprintf(out, static_cast<size_t>(size), format, args);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  return n < size ? n : size - 1;
}

bool OsAskRetryCancel(void*, const char* text, const char* caption) {
  if (osFaultHooks.askRetryCancel != nullptr) return osFaultHooks.askRetryCancel(text);
  // The console stand-in for the message box: asked on the terminal, and a
  // run without one (a script, a pipe) cancels.
  FILE* tty = fopen("/dev/tty", "r+");
  if (tty == nullptr) return false;
  fprintf(tty, "%s: %s\n[R]etry or [C]ancel? ", caption, text);
  fflush(tty);
  char answer[16] = {};
  bool retry = fgets(answer, sizeof answer, tty) != nullptr && (answer[0] == 'r' || answer[0] == 'R');
  fclose(tty);
  return retry;
}

namespace {
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t UnixEpochAsFileTime = 116444736000000000ull;

struct timespec ToTimespec(FileTimeUtc t) {
  struct timespec ts;
  int64_t units = static_cast<int64_t>(t - UnixEpochAsFileTime);
  int64_t seconds = units / 10000000;
  int64_t rest = units % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}
}  // namespace

bool OsSetFileTime(OsHandle h, const FileTimeUtc*, const FileTimeUtc* accessed,
                   const FileTimeUtc* modified) {
  // POSIX keeps no creation time; the other two map onto futimens.
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = times[1].tv_sec = 0;
  if (accessed != nullptr) times[0] = ToTimespec(*accessed);
  if (modified != nullptr) times[1] = ToTimespec(*modified);
  return futimens(static_cast<int>(h), times) == 0 || Fail();
}

namespace {
char commandLine[4096];
}  // namespace

void OsSetArguments(int argc, char** argv) {
  // Rebuilds the one-string command line Windows programs get, quoting
  // arguments that hold blanks, so the switch scan is the same everywhere.
  // The program's own path is always quoted: its '/' separators would
  // otherwise read as the start of the switches.
  size_t n = 0;
  for (int i = 0; i < argc; i++) {
    bool quote = i == 0 || strpbrk(argv[i], " \t") != nullptr;
    size_t need = strlen(argv[i]) + (quote ? 2 : 0) + (i > 0 ? 1 : 0);
    if (n + need >= sizeof commandLine) break;
    if (i > 0) commandLine[n++] = ' ';
    if (quote) commandLine[n++] = '"';
    memcpy(commandLine + n, argv[i], strlen(argv[i]));
    n += strlen(argv[i]);
    if (quote) commandLine[n++] = '"';
  }
  commandLine[n] = 0;
}

const char* OsCommandLine() { return commandLine; }

bool OsModulePath(char* out, int size) {
  ssize_t n = readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
  if (n <= 0) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

bool OsSetCurrentFolder(const char* narrow) {
  char path[NameCapacity * 4];
  return OsNativePath(narrow, nullptr, false, path, sizeof path) && chdir(path) == 0;
}

bool OsSetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void OsRestrictDllSearchPath() {}
