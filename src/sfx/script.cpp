// The installer script: line reader, parameter splitter, text blocks and the
// walk that runs each command in its pass. The script is never parsed into a
// structure; each pass walks the whole text again. System and window effects
// leave through `scriptActions`; only the settings in SfxState are set here.
#include "sfx/script.h"
#include <string.h>
#include "platform/charset.h"
#include "platform/memory.h"
#include "sfx/sfx_state.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Command names are plain ASCII, so folding ASCII letters compares them as
// the system's case-insensitive compare would.
bool SameCommandName(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The working record of one walk: too large for a dialog procedure's stack.
struct ScriptWalk {
  char name[ScriptLineSize];
  char value[ScriptLineSize];
  char parameters[ScriptParameterCount][ScriptLineSize];
};

struct CommandLine {
  void* window;
  ScriptPass pass;
  const char* value;
  bool hasValue;
  char (*parameters)[ScriptLineSize];
  const char* nextLine;  // where a Text or License block starts
};

void AppendIntroText(const char* text) {
  size_t textLength = strlen(text);
  char* intro = sfxState.introText;
  if (intro == nullptr) {
    intro = static_cast<char*>(MemAlloc(textLength + 5));
  } else {
    intro = static_cast<char*>(MemRealloc(intro, strlen(intro) + textLength + 5));
    strcat(intro, "<br>");
  }
  strcat(intro, text);
  sfxState.introText = intro;
}

void RunText(const CommandLine& line) {
  if (line.hasValue) {
    AppendIntroText(line.value);
    return;
  }
  char* block = ReadTextBlock(line.nextLine);
  AppendIntroText(block);
  MemFree(block);
}

void RunTitle(const CommandLine& line) { scriptActions.setDialogTitle(line.window, line.value); }

// Builds the destination from a Path value; false when the value is ignored.
bool DestinationFromPath(const char* value, char* result) {
  if (*value == '"') value++;
  size_t length = strlen(value);
  if (length >= static_cast<size_t>(NameCapacity)) return false;
  if (value[0] == '.' && value[1] == '\\') {
    memcpy(result, value + 2, length - 1);
  } else if (value[0] == '\\' || (value[0] != 0 && value[1] == ':')) {
    memcpy(result, value, length + 1);
  } else {
    char folder[NameCapacity];
    ReadProgramFilesFolder(folder, NameCapacity);
    size_t folderLength = strlen(folder);
    // Without a known program-files folder the name stays relative to the
    // current folder instead of landing in the root of the drive.
    if (folderLength > 0 && FindLastCharMb(folder, '\\') != folder + folderLength - 1) {
      if (folderLength + 1 >= static_cast<size_t>(NameCapacity)) return false;
      folder[folderLength++] = '\\';
    }
    // Too long to append: ignored like any over-long Path, rather than
    // installing straight into the program-files folder itself.
    if (folderLength + length >= static_cast<size_t>(NameCapacity) - 1) return false;
    memcpy(result, folder, folderLength);
    memcpy(result + folderLength, value, length + 1);
  }
  size_t resultLength = strlen(result);
  if (resultLength > 0 && result[resultLength - 1] == '"') result[resultLength - 1] = 0;
  return true;
}

void RunPath(const CommandLine& line) {
  char result[NameCapacity];
  if (!DestinationFromPath(line.value, result)) return;
  memcpy(sfxState.defaultDestination, result, strlen(result) + 1);
  scriptActions.restoreDestination(result);
  result[NameCapacity - 1] = 0;
  scriptActions.setDestination(line.window, result, sfxState.defaultDestination);
}

void RunSilent(const CommandLine& line) {
  if (sfxState.silentMode == 1) return;
  char first = line.value[0];
  sfxState.silentMode = first >= '0' && first <= '9' ? first - '0' : 2;
}

void RunOverwrite(const CommandLine& line) {
  switch (line.value[0]) {
    case 0:
    case '1':
      sfxState.overwriteAll = 1;
      sfxState.skipExisting = 0;
      break;
    case '0':
      sfxState.overwriteAll = 0;
      sfxState.skipExisting = 0;
      break;
    case '2':
      sfxState.overwriteAll = 0;
      sfxState.skipExisting = 1;
      break;
    default:
      break;
  }
}

void RunSetup(const CommandLine& line) { scriptActions.launchProgram(line.value, false); }
void RunPresetup(const CommandLine& line) { scriptActions.launchProgram(line.value, true); }
void RunDelete(const CommandLine& line) { scriptActions.deleteMatches(line.value); }
void RunShortcut(const CommandLine& line) { scriptActions.createShortcut(line.parameters); }
void RunExtSign(const CommandLine&) {}

void RunTempMode(const CommandLine& line) {
  if (line.pass == PassEarly) {
    sfxState.tempMode = true;
    if (sfxState.silentMode == 0) sfxState.silentMode = 2;
  } else {
    scriptActions.prepareTempFolder(line.window, line.value, line.parameters);
  }
}

void RunLicense(const CommandLine& line) {
  if (line.value[0] != 0) scriptActions.setLicenseTitle(line.window, line.value);
  // A second License replaces the first instead of leaking it.
  MemFree(sfxState.licenseText);
  sfxState.licenseText = ReadTextBlock(line.nextLine);
}

void RunSavePath(const CommandLine&) { sfxState.savePath = true; }

constexpr unsigned InPass(ScriptPass pass) { return 1u << pass; }
constexpr unsigned EveryPass = 0xFF;
constexpr unsigned NoPass = 0;

struct Command {
  const char* name;
  unsigned passes;  // bit n: acts in pass n
  void (*run)(const CommandLine& line);
};

// Looked up in this order; the first name that matches wins.
const Command commandTable[] = {
    {"Delete", InPass(PassDelete), RunDelete},
    {"Text", InPass(PassDialog), RunText},
    {"Title", InPass(PassDialog), RunTitle},
    {"Path", InPass(PassDialog), RunPath},
    {"Silent", EveryPass, RunSilent},
    {"Overwrite", EveryPass, RunOverwrite},
    {"Setup", InPass(PassSetup), RunSetup},
    {"TempMode", InPass(PassEarly) | InPass(PassTemp), RunTempMode},
    {"License", InPass(PassLicense), RunLicense},
    {"Presetup", InPass(PassPresetup), RunPresetup},
    {"ExtSign", NoPass, RunExtSign},
    {"Shortcut", InPass(PassShortcut), RunShortcut},
    {"SavePath", InPass(PassEarly), RunSavePath},
};

const Command* FindCommand(const char* name) {
  for (const Command& command : commandTable) {
    if (SameCommandName(name, command.name)) return &command;
  }
  return nullptr;
}

}  // namespace

const char* NextScriptLine(const char* position, char* name, char* value, int size, bool* cut,
                           bool* hasValue) {
  *cut = false;
  *hasValue = false;
  name[0] = 0;
  if (value != nullptr) value[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;

  // The marking '=' is not copied but counts against the line's length.
  int limit = size - 1;
  int read = 0, written = 0, split = -1;
  const char* p = position;
  while (*p != 0 && !IsLineEnd(*p)) {
    if (read == limit) {
      *cut = true;
      break;
    }
    if (*p == '=' && value != nullptr && split < 0) {
      split = written;
    } else {
      name[written++] = *p;
    }
    read++;
    p++;
  }
  name[written] = 0;
  if (*p == '\r') {
    p++;
    if (*p == '\n') p++;
  } else if (*p == '\n') {
    p++;
  }
  if (split >= 0) {
    *hasValue = true;
    ExpandEnvironmentText(name + split, value, size);
    name[split] = 0;
  }
  return p;
}

const char* NextParameter(const char* position, char* out, int size) {
  int written = 0;
  out[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;
  const char* p = position;
  bool quoted = false;
  const char* next = nullptr;
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // At the start of a parameter, "" alone is an empty quoted part.
        if (!quoted && p == position && (p[2] == ',' || p[2] == 0)) {
          p += 2;
          continue;
        }
        p += 2;
      } else if (quoted) {
        quoted = false;
        p++;
        continue;
      } else if (strchr(p + 1, '"') != nullptr) {
        quoted = true;
        p++;
        continue;
      } else {
        p++;
      }
    } else if (c == ',' && !quoted) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      next = p;
      break;
    } else {
      p++;
    }
    if (written < size - 1) out[written++] = c;
  }
  out[written] = 0;
  return next;
}

char* ReadTextBlock(const char* position) {
  char* block = static_cast<char*>(MemAlloc(ScriptBlockSize));
  char line[ScriptLineSize];
  size_t length = 0;
  bool cut, hasValue;
  const char* p = position;
  while ((p = NextScriptLine(p, line, nullptr, ScriptLineSize, &cut, &hasValue)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = strlen(line);
    size_t counted = length;
    if (counted >= 2 && block[counted - 2] == '\r' && block[counted - 1] == '\n') counted -= 2;
    // Keeps room for this line's CR LF and the terminator.
    if (lineLength + counted > static_cast<size_t>(ScriptBlockSize) - 5) break;
    memcpy(block + length, line, lineLength);
    length += lineLength;
    // A cut line runs on into its continuation, so it keeps its blanks.
    if (!cut) {
      while (length > 0 && block[length - 1] == ' ') length--;
      block[length++] = '\r';
      block[length++] = '\n';
    }
    block[length] = 0;
  }
  return block;
}

void RunScript(void* window, const char* scriptText, ScriptPass pass) {
  if (scriptText == nullptr) return;
  ScriptWalk* walk = static_cast<ScriptWalk*>(MemAlloc(sizeof(ScriptWalk)));
  bool cut, hasValue;
  const char* position = scriptText;
  while (const char* next = NextScriptLine(position, walk->name, walk->value, ScriptLineSize, &cut,
                                           &hasValue)) {
    const char* parameter = walk->value;
    for (char* out : walk->parameters) parameter = NextParameter(parameter, out, ScriptLineSize);
    const Command* command = FindCommand(walk->name);
    if (command != nullptr && (command->passes & InPass(pass)) != 0) {
      CommandLine line = {window, pass, walk->value, hasValue, walk->parameters, next};
      command->run(line);
    }
    position = next;
  }
  MemFree(walk);
}

void ResetScriptSettings() {
  MemFree(sfxState.introText);
  MemFree(sfxState.licenseText);
  sfxState.introText = sfxState.licenseText = nullptr;
  sfxState.silentMode = sfxState.overwriteAll = sfxState.skipExisting = 0;
  sfxState.tempMode = sfxState.savePath = false;
  sfxState.defaultDestination[0] = 0;
}
