// What the installer script does to the system: programs started before
// extraction (Presetup) and after the dialog (Setup), deletions in the
// destination, the temp folder, shortcuts and the remembered destination.
// The decisions live in actions.cpp; the system calls in the backends
// (actions_win32.cpp, actions_posix.cpp). No action reports to the user.
#pragma once
#include <stdint.h>
#include "platform/base.h"
#include "sfx/script.h"

// Points the script's hooks at the functions below.
void ConnectScriptActions();

void LaunchProgram(const char* commandLine, bool beforeExtraction);
void DeleteMatches(const char* mask);
void PrepareTempFolder(void* window, const char* value, char (*parameters)[ScriptLineSize]);
// Removes the temp folder this run created, whatever the current folder is.
void RemoveTempFolder();
void CreateShortcut(char (*parameters)[ScriptLineSize]);
bool CreateShellLink(const char* target, const char* linkPath, const char* description, const char* arguments,
                     const char* iconFile);
void SaveDestination(const char* destination);
void RestoreDestination(char* destination);

// Pieces with no system behind them, open to tests.
// Splits `line` in place into the program and its parameters: a quoted run
// ends at its closing quote (which becomes a blank), the first blank outside
// quotes ends the program, and a '/' after the program's last character
// starts the parameters without ending the program's text.
void SplitProgramLine(char* line, char** file, const char** parameters);
// True for "d:\", "\\server\share" and anything no longer than its root.
bool IsDriveOrShareRoot(const char* folder);
// The registry value name: the default destination with ':', '\' and '/' as '%'.
void RememberedValueName(const char* defaultDestination, char* out);
// The TempMode question and caption from the value and its parameters, with
// "\\" and "\n" turned into a backslash and a line feed in the question.
void SplitTempQuestion(const char* value, char (*parameters)[ScriptLineSize], char* question, int questionSize,
                       char* caption, int captionSize);
// The shortcut's source and arguments from its second parameter; `source`
// and `arguments` hold NameCapacity bytes, `*hasArguments` tells whether any
// were given.
void SplitShortcutSource(const char* parameter, char* source, char* arguments, bool* hasArguments);

// System backend.
struct ProgramStart {
  const char* file;         // program or document
  const char* parameters;
  const char* verb;         // null: the default action
  const char* retryFile;    // the second attempt's file, shown errors allowed
  bool wait;                // wait for the program to end, the dialog hidden
  uint32_t pauseAfter;      // ms to give a document's program to take it over
};
void StartProgram(const ProgramStart& start);
// Deletes a folder with everything in it; links inside are removed, never followed.
bool RemoveFolderTree(const char* folder);
// Moves a file that cannot be deleted to `aside` and queues that name for
// deletion at the next restart where the system offers that.
bool MoveAsideUntilRestart(const char* path, const char* aside);
// The temp root with a trailing separator; `out` holds NameCapacity bytes.
void TempRoot(char* out);
// Creates `folder` new (an existing one fails) with access for the current
// user only where the system has such rights.
bool CreatePrivateFolder(const char* folder);
// An unpredictable number for folder names.
uint32_t RandomNumber();
bool AskYesNo(void* window, const char* question, const char* caption);
void EndStartDialog(void* window);
// The folder of a shortcut location letter (P, S, T, else the desktop);
// false where the system has none.
bool ShortcutLocation(char letter, char* out);
void NotifyFolderChanged(const char* folder);
bool ReadRememberedFolder(const char* valueName, char* out);
void WriteRememberedFolder(const char* valueName, const char* destination);
