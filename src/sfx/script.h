// The installer script in the archive comment: the line reader, the parameter
// splitter, text blocks and the walk that runs each command in its own pass.
// What a command does to a window or to the system is not done here: it goes
// through the `scriptActions` hooks below, which other modules fill in.
#pragma once
#include <stddef.h>
#include "platform/base.h"

// The pass of one walk over the script. The values are fixed; the order in
// time is Early, Dialog, License, Temp, Presetup, Delete, Shortcut, Setup.
enum ScriptPass : int {
  PassDialog = 0,    // start dialog: Text, Title, Path
  PassTemp = 1,      // start dialog, after the licence: TempMode folder and question
  PassDelete = 2,    // Install, after Presetup: Delete
  PassLicense = 3,   // licence dialog initialisation: License
  PassSetup = 4,     // after the dialog, no window: Setup
  PassPresetup = 5,  // Install, before extraction: Presetup
  PassShortcut = 6,  // after extraction: Shortcut
  PassEarly = 7,     // right after the comment is read: TempMode flags, SavePath
};

// One script line, its value and each parameter fit in this many bytes with
// the terminator. (The fuzz build makes this and the block size smaller, so
// that short inputs reach the limits.)
#ifndef BEX_SCRIPT_LINE_SIZE
#define BEX_SCRIPT_LINE_SIZE 4096
#endif
constexpr int ScriptLineSize = BEX_SCRIPT_LINE_SIZE;
constexpr int ScriptParameterCount = 6;
// A Text or License block holds at most this many bytes with the terminator.
#ifndef BEX_SCRIPT_BLOCK_SIZE
#define BEX_SCRIPT_BLOCK_SIZE 65536
#endif
constexpr int ScriptBlockSize = BEX_SCRIPT_BLOCK_SIZE;

// Reads the line at `position` into `name` (and, when `value` is given, splits
// it at the first '=' into `name` and the environment-expanded `value`; both
// buffers hold `size` bytes). A line longer than size - 1 characters is cut
// and `*cut` set; its rest is the next line. Returns the start of the next
// line, or null when `position` is null or at the end of the text.
const char* NextScriptLine(const char* position, char* name, char* value, int size, bool* cut,
                           bool* hasValue);
// Copies the parameter at `position` (inside a value) into `out` (`size`
// bytes) and returns the start of the next one, or null after the last.
const char* NextParameter(const char* position, char* out, int size);
// The block of lines starting at `position` (the line after Text or License)
// up to a line beginning with '}', as heap text with CR LF line ends; the
// caller frees it with MemFree.
char* ReadTextBlock(const char* position);

// Walks the whole script once and runs the commands of `pass`; Silent and
// Overwrite act in every pass. `window` is the start dialog (the licence
// dialog in PassLicense, null in PassSetup). A null script does nothing.
// The caller decides whether a pass runs at all (PassEarly only with a
// script, PassSetup only when nothing was cancelled or logged as an error).
void RunScript(void* window, const char* scriptText, ScriptPass pass);
// Frees introText and licenseText and puts every other setting a walk changes
// back to its start value, for a fresh walk over another script.
void ResetScriptSettings();

// What the commands do outside the script's own settings. Every member starts
// out pointing at a default in script_actions.cpp that does nothing, so the
// walk runs (and is tested) without windows or system changes. The window
// side (start and licence dialog) and the actions side (programs, deletions,
// shortcuts, temp folder, remembered destination) each assign their own
// functions at start-up, e.g. `scriptActions.setDialogTitle = SetStartTitle;`.
// Tests swap members to watch the routing.
struct ScriptActions {
  // Title: the start dialog's caption.
  void (*setDialogTitle)(void* window, const char* text);
  // Path: the destination box (control 101) gets `destination` as its text;
  // its list gets `defaultDestination`, and `destination` when they differ.
  void (*setDestination)(void* window, const char* destination, const char* defaultDestination);
  // License with a non-empty value: the licence dialog's caption.
  void (*setLicenseTitle)(void* window, const char* text);
  // Presetup (beforeExtraction true) and Setup (false): start the program.
  void (*launchProgram)(const char* commandLine, bool beforeExtraction);
  // Delete: remove what matches the mask in the current (destination) folder.
  void (*deleteMatches)(const char* mask);
  // TempMode in PassTemp: choose the temp folder and ask the optional
  // question; `value` is the whole value, `parameters` its six parameters.
  void (*prepareTempFolder)(void* window, const char* value, char (*parameters)[ScriptLineSize]);
  // Shortcut: the six parameters (location, source, sub-folder, description,
  // name, icon); missing ones are empty.
  void (*createShortcut)(char (*parameters)[ScriptLineSize]);
  // Path: replaces `destination` (NameCapacity bytes) in place by the
  // remembered one, when SavePath was given and one exists.
  void (*restoreDestination)(char* destination);
  // Not called by the walk: the start dialog remembers the destination on
  // Install. Kept here so both sides of the remembered folder meet in one place.
  void (*saveDestination)(const char* destination);
};
extern ScriptActions scriptActions;
// Puts every member back to its do-nothing default.
void ResetScriptActions();

// System backend (script_win32.cpp, script_posix.cpp).
// Expands %NAME% from the process environment as ExpandEnvironmentStringsA
// does: unknown names and "%%" stay as written. The result is cut to size - 1.
void ExpandEnvironmentText(const char* text, char* out, int size);
// The system's program-files folder, empty when unknown. Windows reads the
// registry; the native build takes $BEX_PROGRAM_FILES (empty when unset).
void ReadProgramFilesFolder(char* out, int size);
