// The script's actions on the system, decided here and carried out through
// the backend: which program runs with which parameters and whether it is
// waited for, what a Delete removes, where the temp folder goes and when it
// is removed, where a shortcut points and under which registry value the
// destination is remembered.
#include "sfx/actions.h"
#include <stdarg.h>
#include <string.h>
#include "platform/errors.h"
#include "platform/fsops.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "sfx/sfx_state.h"

namespace {
// The temp folder this run created; empty when none.
char tempFolder[NameCapacity];

// Unlike HasExtension, `extension` is passed with its dot, because ExtensionOf points at the dot;
// a name without a dot never matches.
bool IsExtension(const char* path, const char* extension) {
  const char* dot = ExtensionOf(path);
  return dot != nullptr && SameNameIgnoringCase(dot, extension) == 0;
}

// An empty path stays empty rather than becoming a lone backslash.
void AppendSeparator(char* path) {
  size_t length = strlen(path);
  if (length > 0 && !IsSeparator(*LastCharOf(path))) strcpy(path + length, "\\");
}

void FormatText(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  OsFormat(out, size, format, args);
  va_end(args);
}

// Copies at most size - 1 bytes and always terminates; with size = at - value + 1 it copies
// exactly the text before '@'.
void CopyLimited(const char* text, char* out, int size) {
  size_t length = strnlen(text, static_cast<size_t>(size) - 1);
  memcpy(out, text, length);
  out[length] = 0;
}
}  // namespace

// Must run before the script calls any of these hooks.
void ConnectScriptActions() {
  scriptActions.launchProgram = LaunchProgram;
  scriptActions.deleteMatches = DeleteMatches;
  scriptActions.prepareTempFolder = PrepareTempFolder;
  scriptActions.createShortcut = CreateShortcut;
  scriptActions.restoreDestination = RestoreDestination;
  scriptActions.saveDestination = SaveDestination;
}

// ---------------------------------------------------------------------------
void SplitProgramLine(char* line, char** file, const char** parameters) {
  *file = line + (line[0] == '"');
  *parameters = "";
  // Example: '"C:\a b\x.exe" /s' yields file 'C:\a b\x.exe' and parameters '/s': the closing quote
  // turns into a blank, and that blank ends the program in the same pass.
  for (char* p = line; *p != 0; p++) {
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (close == nullptr) return;  // unmatched: all of it is the program
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      *parameters = p + 1;
      return;
    }
    // Any character followed by '/' starts the parameters there, so 'setup.exe/q' gives parameters
    // '/q' while the file text stays 'setup.exe/q'.
    if (p[1] == '/') {
      *parameters = p + 1;
      return;
    }
  }
}

void LaunchProgram(const char* commandLine, bool beforeExtraction) {
  // Command lines of 1014 characters or more are dropped without any message.
  if (strlen(commandLine) >= 1014) return;
  char line[2 * NameCapacity];
  strcpy(line, commandLine);
  // Switch text from the command line is added after a blank, so it reaches the program as more
  // parameters.
  const char* switchText = sfxState.switchText;
  if (switchText[0] != 0) {
    if (switchText[0] != ' ') strcat(line, " ");
    strcat(line, switchText);
  }
  char* file;
  ProgramStart start = {};
  SplitProgramLine(line, &file, &start.parameters);
  start.verb = IsExtension(file, ".inf") ? "Install" : nullptr;
  char absolute[NameCapacity];
  start.file = file;
  // An existing file is made absolute so the start does not depend on the current folder; before
  // extraction, a name that exists neither as given nor with ".exe" is not started at all.
  if (PathExists(file, nullptr)) {
    AbsolutePath(file, absolute);
    start.file = absolute;
  } else if (beforeExtraction) {
    char withExe[NameCapacity + 8];
    strcpy(withExe, file);
    strcat(withExe, ".exe");
    if (!PathExists(withExe, nullptr)) return;
  }
  start.retryFile = line;
  // Waits when the folder is about to be removed (temp mode) or when extraction must follow the
  // program.
  start.wait = sfxState.tempMode || beforeExtraction;
  // Documents go to another program that needs a moment to take them over,
  // more so when the folder they are in is about to be removed.
  if (!IsExtension(file, ".exe")) start.pauseAfter = beforeExtraction ? 200 : sfxState.tempMode ? 7000 : 1000;
  StartProgram(start);
}

// ---------------------------------------------------------------------------
bool IsDriveOrShareRoot(const char* folder) {
  // Examples: "d:\" (3 characters) is a root; for "d:\x" the root "d:\" is shorter, so false; for
  // "\\srv\share" the root gets a separator and is longer, so true; a relative name has no root
  // and gives false.
  size_t length = strlen(folder);
  if (length < 4) return true;
  char root[NameCapacity];
  RootOf(folder, root);
  if (root[0] == 0) return false;
  AppendSeparator(root);
  return strlen(root) >= length;
}

void DeleteMatches(const char* mask) {
  char folder[NameCapacity];
  AbsolutePath(".", folder);
  char pattern[NameCapacity];
  if (strlen(folder) + strlen(mask) + 2 > sizeof pattern) return;
  strcpy(pattern, folder);
  AppendSeparator(pattern);
  strcat(pattern, mask);
  // Only a mask with wildcards is limited at a root; a plain name there is still deleted.
  bool atRoot = IsDriveOrShareRoot(folder) && HasMaskChars(mask, nullptr);
  EntryScan scan;
  scan.SetPattern(pattern);
  FoundEntry* found = static_cast<FoundEntry*>(MemAlloc(sizeof(FoundEntry)));
  while (scan.NextEntry(*found)) {
    const char* path = found->narrowPath;
    // Attributes are cleared first so that read-only entries can be erased.
    ClearAttributes(path, nullptr);
    // The break ends the whole scan, so no later entry is deleted either; a system reporting NT
    // major version 4 removes no folder trees.
    if (found->isFolder && OsNtMajorVersion() != 4) {
      // A mask at a drive's root would reach every folder on the drive.
      if (atRoot) break;
      RemoveFolderTree(path);
    }
    // A file that is gone or erased needs nothing more; otherwise it moves to the first free
    // "<path>.<n>.tmp", for example "a.dll.0.tmp", then "a.dll.1.tmp".
    if (!PathExists(path, nullptr) || EraseFile(path, nullptr)) continue;
    char aside[NameCapacity + 16];
    for (int n = 0;; n++) {
      FormatText(aside, sizeof aside, "%s.%d.tmp", path, n);
      if (!PathExists(aside, nullptr)) break;
    }
    MoveAsideUntilRestart(path, aside);
  }
  MemFree(found);
}

// ---------------------------------------------------------------------------
void SplitTempQuestion(const char* value, char (*parameters)[ScriptLineSize], char* question, int questionSize,
                       char* caption, int captionSize) {
  char text[ScriptLineSize];
  const char* at = strchr(value, '@');
  caption[0] = 0;
  // A value without commas, such as "Extract?@Setup", gives the question "Extract?" and the
  // caption "Setup"; otherwise, or with an empty caption, parameters 0 and 1 are used.
  if (strchr(value, ',') == nullptr && at != nullptr) {
    CopyLimited(value, text, static_cast<int>(at - value) + 1);
    CopyLimited(at + 1, caption, captionSize);
  }
  if (caption[0] == 0) {
    strcpy(text, parameters[0]);
    CopyLimited(parameters[1], caption, captionSize);
  }
  int n = 0;
  for (const char* p = text; *p != 0 && n < questionSize - 1; p++) {
    char c = *p;
    // "a\nb" becomes 'a', a line feed, 'b'; a backslash before any other character is kept as it
    // is.
    if (c == '\\' && (p[1] == '\\' || p[1] == 'n')) c = *++p == 'n' ? '\n' : '\\';
    question[n++] = c;
  }
  question[n] = 0;
}

void PrepareTempFolder(void* window, const char* value, char (*parameters)[ScriptLineSize]) {
  // The folder is created here, at once and new, under a name nobody can
  // guess: one that another user made ready in advance would decide what
  // the setup program runs from.
  char root[NameCapacity];
  TempRoot(root);
  bool made = false;
  // CreatePrivateFolder fails on an existing name, so a collision just moves on to the next random
  // name, up to 100 tries.
  for (int attempt = 0; attempt < 100 && !made; attempt++) {
    FormatText(tempFolder, sizeof tempFolder, "%s%s%x", root, sfxState.tempFolderPrefix, RandomNumber());
    made = CreatePrivateFolder(tempFolder);
  }
  if (!made) {
    LogFailureLine("\"%s\" %s", root, LoadMessage(MsgFolderNotAccessible));
    RecordExitCode(ExitCreateFailed);
    tempFolder[0] = 0;
    sfxState.stopState = 1;
    EndStartDialog(window);
    return;
  }
  // The destination is set to the temp folder before the question, and tempFolder stays set when
  // the user declines, so RemoveTempFolder can still remove it.
  scriptActions.setDestination(window, tempFolder, tempFolder);
  if (value[0] == 0 || sfxState.silentFromSwitch) return;
  char question[2049], caption[512];
  SplitTempQuestion(value, parameters, question, sizeof question, caption, sizeof caption);
  if (AskYesNo(window, question, caption)) return;
  sfxState.tempDeclined = true;
  sfxState.stopState = 1;
  EndStartDialog(window);
}

void RemoveTempFolder() {
  if (tempFolder[0] == 0) return;
  // Only a folder whose name starts with the prefix's first six characters is removed.
  if (SamePrefixIgnoringCase(LastNamePart(tempFolder), sfxState.tempFolderPrefix, 6) == 0) {
    // Nothing can delete the folder it stands in.
    char root[NameCapacity];
    TempRoot(root);
    OsSetCurrentFolder(root);
    RemoveFolderTree(tempFolder);
  }
  // Cleared so that a second call does nothing.
  tempFolder[0] = 0;
}

// ---------------------------------------------------------------------------
void SplitShortcutSource(const char* parameter, char* source, char* arguments, bool* hasArguments) {
  *hasArguments = false;
  arguments[0] = 0;
  // '"C:\a b\x.exe" -v' gives source 'C:\a b\x.exe' and arguments ' -v', leading blank kept.
  CopyLimited(parameter + (parameter[0] == '"'), source, NameCapacity);
  if (parameter[0] == '"') {
    const char* close = source[0] != 0 ? FindCharMb(source + 1, '"') : nullptr;
    if (close == nullptr) return;
    CopyLimited(close + 1, arguments, NameCapacity);
    source[close - source] = 0;
    *hasArguments = true;
    return;
  }
  if (PathExists(source, nullptr)) return;
  int cut = -1;
  // Each blank or '/' is tried as the cut, and the last one where the text before it exists wins;
  // after a blank the blanks are skipped, a '/' stays in the arguments, e.g. 'x.exe /q' gives
  // 'x.exe' and '/q'.
  for (int i = 0; source[i] != 0; i++) {
    char c = source[i];
    if (c != ' ' && c != '/') continue;
    source[i] = 0;
    if (PathExists(source, nullptr)) {
      cut = i;
      const char* rest = parameter + i;
      if (c == ' ')
        while (*rest == ' ') rest++;
      CopyLimited(rest, arguments, NameCapacity);
    }
    source[i] = c;
  }
  if (cut < 0) return;
  source[cut] = 0;
  *hasArguments = true;
}

void CreateShortcut(char (*parameters)[ScriptLineSize]) {
  char source[NameCapacity], arguments[NameCapacity], target[NameCapacity];
  bool hasArguments;
  SplitShortcutSource(parameters[1], source, arguments, &hasArguments);
  AbsolutePath(source, target);
  // Lower-case letters are raised so that 'p' and 'P' pick the same location.
  char letter = parameters[0][0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  char folder[NameCapacity];
  if (!ShortcutLocation(letter, folder)) return;
  AppendSeparator(folder);
  if (parameters[2][0] != 0) {
    if (strlen(folder) + strlen(parameters[2]) + 2 > sizeof folder) return;
    strcat(folder, parameters[2]);
    AppendSeparator(folder);
  }
  // Parameter 4 names the link; without it the last part of parameter 1 does.
  const char* name = parameters[4][0] != 0 ? parameters[4] : LastNamePart(parameters[1]);
  char link[NameCapacity + 8];
  if (strlen(folder) + strlen(name) >= NameCapacity) return;
  strcpy(link, folder);
  strcat(link, name);
  // ".lnk" is added unless the name already ends in it, compared ignoring case.
  if (!IsExtension(link, ".lnk")) strcat(link, ".lnk");
  CreateFolderChain(link, nullptr, true);
  // Empty description (parameter 3) and icon (parameter 5) are passed as null.
  CreateShellLink(target, link, parameters[3][0] != 0 ? parameters[3] : nullptr,
                  hasArguments ? arguments : nullptr, parameters[5][0] != 0 ? parameters[5] : nullptr);
  NotifyFolderChanged(folder);
}

// ---------------------------------------------------------------------------
void RememberedValueName(const char* defaultDestination, char* out) {
  int i = 0;
  for (; defaultDestination[i] != 0 && i < NameCapacity - 1; i++) {
    char c = defaultDestination[i];
    // Example: "C:\Program Files\App" becomes "C%%Program Files%App"; longer names are cut to
    // NameCapacity - 1 characters.
    out[i] = c == ':' || c == '\\' || c == '/' ? '%' : c;
  }
  out[i] = 0;
}

void SaveDestination(const char* destination) {
  if (!sfxState.savePath || sfxState.defaultDestination[0] == 0) return;
  char name[NameCapacity];
  RememberedValueName(sfxState.defaultDestination, name);
  WriteRememberedFolder(name, destination);
}

void RestoreDestination(char* destination) {
  if (!sfxState.savePath) return;
  char name[NameCapacity];
  // `destination` is both the source of the value name and ReadRememberedFolder's output, so the
  // name is built before the read.
  RememberedValueName(destination, name);
  ReadRememberedFolder(name, destination);
}
