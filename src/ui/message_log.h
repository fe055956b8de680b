// The start dialog's log and the calls long work makes to keep the window
// alive. The Windows backend draws into the dialog; the console backend of
// the native build writes the same lines to stderr.
#pragma once
#include <stdint.h>

void AddLogLine(bool emphasised, const char* text);
void LogLine(const char* format, ...);
// A null format only counts an error line; an empty one does nothing.
void LogErrorLine(const char* format, ...);
void LogText(const char* text);
bool ReportEntry(const char* name, bool skipping);
uint32_t ProgressPercent(uint32_t done, uint32_t total);
void ShowProgress(uint64_t total, uint64_t done);
void PumpOneMessage();
void FatalEndOfRun();
