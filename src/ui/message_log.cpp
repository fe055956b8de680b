// Formatting and counting of log lines; drawing them is the backend's part.
#include "ui/message_log.h"
#include <stdarg.h>
#include "platform/os.h"
#include "sfx/sfx_state.h"
#include "platform/messages.h"

// Formats into a 1024-byte stack buffer and then hands the text to the backend as a plain, not
// emphasised, line.
void LogLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  OsFormat(text, sizeof text, format, args);
  va_end(args);
  AddLogLine(false, text);
}

void LogErrorLine(const char* format, ...) {
  if (format == nullptr) {
    sfxState.errorLineCount++;
    return;
  }
  if (format[0] == 0) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  OsFormat(text, sizeof text, format, args);
  va_end(args);
  AddLogLine(true, text);
  sfxState.errorLineCount++;
}

void LogText(const char* text) { AddLogLine(false, text); }

bool ReportEntry(const char* name, bool skipping) {
  // Logs the translated extracting or skipping message with the entry name. It then handles one
  // pending window message so the dialog stays responsive. False tells the caller to stop, for
  // example once a cancelled prompt has set stopState to 1.
  LogLine(LoadMessage(skipping ? MsgSkipping : MsgExtracting), name);
  PumpOneMessage();
  return sfxState.stopState == 0;
}

uint32_t ProgressPercent(uint32_t done, uint32_t total) {
  // Above a million, both values are shifted right by 8, which keeps their ratio roughly the same.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  // The product is taken in 64 bits, so done * 100 cannot wrap. For example, 500 of 2000 gives
  // 50000 / 2000 = 25.
  return static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / total);
}
