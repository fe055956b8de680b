// Console backend of the log: every line goes to stderr, error lines marked.
// There is no window, so pumping messages and the end-of-run wait do nothing.
#include <stdio.h>
#include "sfx/actions.h"
#include "sfx/sfx_state.h"
#include "ui/message_log.h"

void AddLogLine(bool emphasised, const char* text) {
  sfxState.logShown = true;
  fprintf(stderr, emphasised ? "error: %s\n" : "%s\n", text);
}

void ShowProgress(uint64_t, uint64_t) {}
void PumpOneMessage() {}

void FatalEndOfRun() {
  sfxState.finished = 1;
  sfxState.extracting = 0;
  sfxState.fatalStop = 1;
  if (sfxState.tempMode) RemoveTempFolder();
}
