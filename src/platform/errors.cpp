// Exit codes, failure reports and the fatal path.
#include "platform/errors.h"
#include <stdarg.h>
#include "platform/crc32.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/messages.h"

ExitStatus exitStatus;
ErrorSink errorSink;

namespace {
ProcessEndHook processEndHook = nullptr;
bool pollStarted = false;
// Tick of the first PollCancel call since start or since RestartPollCancelClock.
uint32_t pollStartTick = 0;
constexpr uint32_t CancelGraceMs = 100;  // a Cancel is acted on only once work has run this long

bool StopRequested() { return errorSink.stopState != nullptr && *errorSink.stopState != 0; }

void SinkErrorLine(const char* text) {
  // The text is finished: a '%' from a file name must not be read again.
  if (errorSink.logErrorLine != nullptr) errorSink.logErrorLine("%s", text);
}

void FormatInto(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  OsFormat(out, size, format, args);
  va_end(args);
}
}  // namespace

// Warning and Cancelled only replace Ok, Fatal replaces Ok or Warning, and any other code replaces
// whatever is held: Warning then Fatal gives Fatal, Fatal then Warning stays Fatal, and a later
// ExitCrcFailed replaces even ExitCancelled.
void RecordExitCode(ExitCode code) {
  ExitCode& current = exitStatus.current;
  switch (code) {
    case ExitWarning:
    case ExitCancelled:
      if (current == ExitOk) current = code;
      break;
    case ExitFatal:
      if (current == ExitOk || current == ExitWarning) current = code;
      break;
    default:
      current = code;
      break;
  }
}

void ResetExitStatus() {
  BuildCrc32Table();
  exitStatus.current = ExitOk;
}

void SetProcessEndHook(ProcessEndHook hook) { processEndHook = hook; }

void EndProcess(ExitCode code) {
  // If the hook returns, the process still exits with the same code.
  if (processEndHook != nullptr) processEndHook(code);
  OsExitProcess(static_cast<uint32_t>(code));
}

void FatalExit(ExitCode code) {
  // Files are closed, and those created here and deletable are erased, before the end of the run
  // is shown, so no half-written output is left while the user waits.
  RecordExitCode(code);
  DiskFile::CloseEveryOpenFile();
  if (errorSink.fatalEndOfRun != nullptr) errorSink.fatalEndOfRun();
  EndProcess(code);
}

void LogFailureLine(const char* format, ...) {
  if (StopRequested() || format == nullptr || format[0] == 0) return;
  // Formatting and the sink may change the OS last error, which callers may still want after
  // reporting.
  uint32_t savedError = OsGetLastError();
  char text[4096];
  va_list args;
  va_start(args, format);
  OsFormat(text, sizeof text, format, args);
  va_end(args);
  SinkErrorLine(text);
  OsSetLastError(savedError);
}

void ReportOutOfMemory() {
  // Sent straight to the sink, so it is logged even after a stop request, which LogFailureLine
  // would drop.
  SinkErrorLine(LoadMessage(MsgNoMemory));
  FatalExit(ExitNoMemory);
}

void ReportCannotOpen(const char* name) { LogFailureLine(LoadMessage(MsgCannotOpen), name); }
void ReportCannotCreate(const char* name) { LogFailureLine(LoadMessage(MsgCannotCreate), name); }

void FailRead(const char* name) {
  LogFailureLine(LoadMessage(MsgReadError), name);
  FatalExit(ExitFatal);
}

void FailWrite(const char* name) {
  LogFailureLine(LoadMessage(MsgWriteError), name);
  FatalExit(ExitWriteFailed);
}

void FailClose(const char*) {
  LogFailureLine(LoadMessage(MsgCloseError));
  FatalExit(ExitFatal);
}

// No log line precedes a seek failure.
void FailSeek(const char*) { FatalExit(ExitFatal); }

bool PromptWriteRetry(const char* name) {
  char text[1280];
  char caption[256];
  FormatInto(text, sizeof text, LoadMessage(MsgWriteError), name);
  FormatInto(caption, sizeof caption, "%s", LoadMessage(MsgError));
  // Same text as the write-error log line; the owner window is passed only once the user interface
  // has connected one.
  return OsAskRetryCancel(errorSink.messageOwner != nullptr ? *errorSink.messageOwner : nullptr, text, caption);
}

void RestartPollCancelClock() { pollStarted = false; }

void PollCancel() {
  if (!pollStarted) {
    pollStarted = true;
    pollStartTick = OsTickCount();
  }
  // Unsigned subtraction stays right across a tick counter wrap; within the first 100 ms nothing
  // is checked or pumped.
  if (OsTickCount() - pollStartTick <= CancelGraceMs) return;
  if (StopRequested()) {
    RecordExitCode(ExitCancelled);
    FatalExit(ExitCancelled);
  }
  if (errorSink.pumpOneMessage != nullptr) errorSink.pumpOneMessage();
}
