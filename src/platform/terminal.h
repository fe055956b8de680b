// A secret typed on the user's terminal: shown prompt, no echo, one line.
// Never from redirected standard input, which may be a file or a pipe.
#pragma once

enum HiddenLineResult {
  HiddenLineNone = 0,      // no terminal, end of input, or the reading was broken off
  HiddenLineRead = 1,
  HiddenLineTooLong = 2,   // read, but cut to size - 1 bytes
};

// Shows `prompt` on the terminal and reads a line into `out` (`size` bytes
// including the terminator) with echo off; the line end is not kept.
HiddenLineResult ReadHiddenLine(const char* prompt, char* out, int size);

// The same with echo on, for answers that are no secret. POSIX only: the
// Windows module asks in dialogs.
HiddenLineResult ReadTerminalLine(const char* prompt, char* out, int size);

// The line-reading loop both backends share: `readChar` gives the next typed
// character, false at the end of input or on an error.
HiddenLineResult CollectHiddenLine(bool (*readChar)(void* context, char* c), void* context, char* out, int size);
