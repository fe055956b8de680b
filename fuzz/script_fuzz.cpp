// Feeds arbitrary text to the installer script: every pass in run order, with
// hooks that read every byte they are given, then the splitter and the block
// reader on their own. Checks nothing itself: the sanitizers do.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "platform/memory.h"
#include "sfx/script.h"
#include "sfx/sfx_state.h"

namespace {

volatile uint32_t sink;

void Touch(const char* text) {
  for (const char* p = text; *p != 0; p++) sink += static_cast<uint8_t>(*p);
}
void TouchAll(char (*parameters)[ScriptLineSize]) {
  for (int i = 0; i < ScriptParameterCount; i++) Touch(parameters[i]);
}

void InstallHooks() {
  scriptActions.setDialogTitle = [](void*, const char* text) { Touch(text); };
  scriptActions.setDestination = [](void*, const char* destination, const char* defaultDestination) {
    Touch(destination);
    Touch(defaultDestination);
  };
  scriptActions.setLicenseTitle = [](void*, const char* text) { Touch(text); };
  scriptActions.launchProgram = [](const char* commandLine, bool) { Touch(commandLine); };
  scriptActions.deleteMatches = [](const char* mask) { Touch(mask); };
  scriptActions.prepareTempFolder = [](void*, const char* value, char (*parameters)[ScriptLineSize]) {
    Touch(value);
    TouchAll(parameters);
  };
  scriptActions.createShortcut = TouchAll;
}

}  // namespace

// Each walk allocates its 32 KB of buffers afresh, so ASan's default
// quarantine makes runs ten times slower: long runs set
// ASAN_OPTIONS=quarantine_size_mb=8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the script and its terminator, so any read past the end is caught.
  char* script = static_cast<char*>(malloc(size + 1));
  if (script == nullptr) return 0;
  if (size != 0) memcpy(script, data, size);
  script[size] = 0;

  InstallHooks();
  const ScriptPass passes[] = {PassEarly, PassDialog, PassLicense, PassTemp,
                               PassPresetup, PassDelete, PassShortcut, PassSetup};
  for (ScriptPass pass : passes) RunScript(nullptr, script, pass);
  if (sfxState.introText != nullptr) Touch(sfxState.introText);
  if (sfxState.licenseText != nullptr) Touch(sfxState.licenseText);
  ResetScriptSettings();

  // The pieces on their own, where the walk would not take them: the raw
  // text as one value and as one block.
  static char parameter[ScriptLineSize];
  for (const char* p = script; p != nullptr;) p = NextParameter(p, parameter, ScriptLineSize);
  char* block = ReadTextBlock(script);
  Touch(block);
  MemFree(block);
  ResetScriptActions();
  free(script);
  return 0;
}
