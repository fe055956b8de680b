// The few operating-system primitives the portable platform code stands on:
// file handles, the last-error value, the tick count, message boxes and the
// process end. One backend per system (os_win32.cpp, os_posix.cpp); tests can
// make reads and writes fail through the fault hooks below.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include "platform/base.h"

typedef intptr_t OsHandle;
constexpr OsHandle InvalidOsHandle = -1;

constexpr uint32_t OsRead = 1, OsWrite = 2;                    // access
constexpr uint32_t OsShareRead = 1, OsShareWrite = 2;           // sharing
constexpr uint32_t OsOpenExisting = 1, OsCreateAlways = 2;      // disposition
constexpr uint32_t OsFromBegin = 0, OsFromCurrent = 1, OsFromEnd = 2;  // seek methods
constexpr uint32_t OsTypeUnknown = 0, OsTypeDisk = 1, OsTypeChar = 2, OsTypePipe = 3;

// Windows error numbers; the POSIX backend maps errno onto them.
enum OsError : uint32_t {
  OsErrNone = 0, OsErrFileNotFound = 2, OsErrPathNotFound = 3, OsErrAccessDenied = 5,
  OsErrInvalidHandle = 6, OsErrNotEnoughMemory = 8, OsErrWriteFault = 29, OsErrReadFault = 30,
  OsErrSharingViolation = 32, OsErrDiskFull = 112, OsErrAlreadyExists = 183,
  OsErrFileExists = 80, OsErrInvalidName = 123, OsErrDirNotEmpty = 145,
};

// Names are a narrow/wide pair; `useWide` picks which one the system sees.
OsHandle OsCreateFile(const char* narrow, const WideChar* wide, bool useWide, uint32_t access,
                      uint32_t share, uint32_t disposition, bool sequential);
bool OsReadFile(OsHandle h, void* buffer, uint32_t count, uint32_t* done);
bool OsWriteFile(OsHandle h, const void* buffer, uint32_t count, uint32_t* done);
// SetFilePointer semantics: returns the new position, or -1 with the last error set.
int64_t OsSeek(OsHandle h, int64_t offset, uint32_t method);
bool OsSetEndOfFile(OsHandle h);
bool OsCloseHandle(OsHandle h);
uint32_t OsGetFileType(OsHandle h);
// Null pointers leave that time unchanged.
bool OsSetFileTime(OsHandle h, const FileTimeUtc* created, const FileTimeUtc* accessed,
                   const FileTimeUtc* modified);
bool OsDeleteFile(const char* narrow, const WideChar* wide, bool useWide);
uint32_t OsGetLastError();
void OsSetLastError(uint32_t error);
uint32_t OsTickCount();
// Major NT version (5 = Windows 2000 and later); 0 outside the NT family.
int OsNtMajorVersion();
[[noreturn]] void OsExitProcess(uint32_t code);
// Whether files here carry security descriptors and alternate data streams
// (the NT family); where they do not, restoring them is skipped.
bool OsHasSecurityAndStreams();
// Enables the privileges that writing security descriptors needs; true when
// the one for system access-control lists was really granted.
bool OsEnableRestorePrivileges();
// Applies a self-relative security descriptor: owner, group and discretionary
// list, and with `withSacl` the system list too.
bool OsSetFileSecurity(const char* narrow, const WideChar* wide, bool useWide, const void* descriptor,
                       bool withSacl);

void* OsHeapAlloc(size_t size);  // zero-filled
void* OsHeapRealloc(void* block, size_t size);
void OsHeapFree(void* block);

// wvsprintfA rules (%s %d %u %x %c with widths); the output is always terminated.
int OsFormat(char* out, int size, const char* format, va_list args);

// The system path of a name pair (POSIX: UTF-8 with '/'); Windows uses names as they are.
bool OsNativePath(const char* narrow, const WideChar* wide, bool useWide, char* out, int size);

// Process facts for start-up: the raw command line, the program's full path
// and the environment variable every later child process inherits.
const char* OsCommandLine();
bool OsModulePath(char* out, int size);
bool OsSetEnvironment(const char* name, const char* value);
// Keeps libraries loaded by name from being looked up beside the program.
void OsRestrictDllSearchPath();
// Native build only: the arguments main() received.
void OsSetArguments(int argc, char** argv);

// Retry/Cancel question with a warning icon; true for Retry.
bool OsAskRetryCancel(void* owner, const char* text, const char* caption);

// Fault injection for tests: the hook sees each read or write before it is
// done and may fail it (return false), optionally after `partial` bytes.
struct OsFaultHooks {
  bool (*beforeWrite)(OsHandle h, uint32_t count, uint32_t* partial) = nullptr;
  bool (*beforeRead)(OsHandle h, uint32_t count) = nullptr;
  uint32_t (*fileType)(OsHandle h) = nullptr;
  // Answers the write-retry question in place of the user (true = Retry).
  bool (*askRetryCancel)(const char* text) = nullptr;
};
extern OsFaultHooks osFaultHooks;
