// The do-nothing defaults behind the script's hooks. The start dialog and the
// actions module assign their real functions over these; whatever nobody
// assigns stays a no-op, which is also what the native console run uses.
#include "sfx/script.h"

namespace {
void NoTitle(void*, const char*) {}
void NoDestination(void*, const char*, const char*) {}
void NoProgram(const char*, bool) {}
void NoDelete(const char*) {}
void NoTempFolder(void*, const char*, char (*)[ScriptLineSize]) {}
void NoShortcut(char (*)[ScriptLineSize]) {}
void NoRestore(char*) {}
void NoSave(const char*) {}

constexpr ScriptActions defaultActions = {
    NoTitle, NoDestination, NoTitle, NoProgram, NoDelete, NoTempFolder, NoShortcut, NoRestore, NoSave,
};
}  // namespace

ScriptActions scriptActions = defaultActions;

void ResetScriptActions() { scriptActions = defaultActions; }
