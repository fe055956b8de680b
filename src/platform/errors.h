// The process exit code and the one place problems are reported: exit codes
// by the accumulation rule, error lines in the log, the write-retry prompt and
// the fatal path that closes (and deletes half-written) files before exiting.
#pragma once
#include <stdint.h>

enum ExitCode : int32_t {
  ExitOk = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitCrcFailed = 3,
  ExitWriteFailed = 5,
  ExitOpenFailed = 6,
  ExitNoMemory = 8,
  ExitCreateFailed = 9,
  ExitCancelled = 255,
};

struct ExitStatus {
  ExitCode current = ExitOk;
};
extern ExitStatus exitStatus;

// Where the error handler's lines go and how it keeps the window alive. The
// user interface connects these at start-up; until then (and in a program
// without one) lines are dropped, nothing is pumped and nobody is asked.
struct ErrorSink {
  void (*logErrorLine)(const char* format, ...);  // an emphasised line, counted as an error line
  void (*pumpOneMessage)();
  void (*fatalEndOfRun)();                 // shows the end of a failed run and waits
  const int* stopState;                    // nonzero once the user asked to stop
  void* const* messageOwner;               // owner window of the retry prompt
};
extern ErrorSink errorSink;

void RecordExitCode(ExitCode code);
void ResetExitStatus();   // also builds the CRC-32 table, as its callers need it
[[noreturn]] void FatalExit(ExitCode code);

// Formats with wvsprintfA rules into 4096 bytes and logs an error line; does
// nothing after a cancel or for an empty format. Keeps the OS last error.
void LogFailureLine(const char* format, ...);
[[noreturn]] void ReportOutOfMemory();
void ReportCannotOpen(const char* name);
void ReportCannotCreate(const char* name);
[[noreturn]] void FailRead(const char* name);
[[noreturn]] void FailWrite(const char* name);
[[noreturn]] void FailClose(const char* name);
[[noreturn]] void FailSeek(const char* name);
bool PromptWriteRetry(const char* name);
void PollCancel();

// Test seam: PollCancel forgets its first call, so its clock starts again.
void RestartPollCancelClock();

// Test seam: replaces the final ExitProcess of the fatal path (the hook must
// not return; tests use it to leave through a death test or longjmp).
typedef void (*ProcessEndHook)(ExitCode code);
void SetProcessEndHook(ProcessEndHook hook);
[[noreturn]] void EndProcess(ExitCode code);
