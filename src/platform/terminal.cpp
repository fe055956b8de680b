// Reading a secret line, whatever the terminal: a line end confirms it, an
// end of input before it cancels, and what does not fit is dropped.
#include "platform/memory.h"
#include "platform/terminal.h"

HiddenLineResult CollectHiddenLine(bool (*readChar)(void* context, char* c), void* context, char* out, int size) {
  HiddenLineResult result = HiddenLineNone;
  int length = 0;
  bool cut = false;
  char c;
  while (readChar(context, &c)) {
    if (c == '\r') continue;
    if (c == '\n') {
      result = cut ? HiddenLineTooLong : HiddenLineRead;
      break;
    }
    if (length < size - 1)
      out[length++] = c;
    else
      cut = true;
  }
  c = 0;
  out[result == HiddenLineNone ? 0 : length] = 0;
  if (result == HiddenLineNone) WipeMemory(out, static_cast<size_t>(size));
  return result;
}
