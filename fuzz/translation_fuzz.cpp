// The translation block as the installer finds it in its own file: the
// search for the block, its unescaping, then lookups of every message, of
// dialog texts and of the layout entries, with and without placeholders.
// Checks nothing itself: the sanitizers do.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include "platform/memory.h"
#include "platform/messages.h"
#include "ui/dialog_translation.h"

namespace {
char blockPath[256];

bool Prepare() {
  snprintf(blockPath, sizeof blockPath, "/tmp/bex-translation-fuzz-%d.exe", static_cast<int>(getpid()));
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Prepare();
  (void)ready;
  FILE* file = fopen(blockPath, "wb");
  if (file == nullptr) return 0;
  if (size != 0) fwrite(data, 1, size, file);
  fclose(file);
  LoadTranslations(blockPath, "");
  volatile uint32_t sum = 0;
  for (int id = 100; id <= 160; id++)
    for (const char* p = LoadMessage(id); *p != 0; p++) sum += static_cast<uint8_t>(*p);
  static const char* const texts[][2] = {{"&Install", "STARTDLG"}, {"Cancel", "STARTDLG"},
                                         {"Enter password", "GETPASSWORD1"}, {"Extracting %s", ""},
                                         {"", "STARTDLG"}, {"LTR", "LTR"}};
  for (auto& t : texts) {
    char out[WindowTextLimit + 1];
    TranslateText(t[0], out, t[1], DialogKind);
    TranslateText(t[0], out, t[1], MessageKind, MessageTextLimit);
    ParseDialogScale(out);
    for (const char* p = out; *p != 0; p++) sum += static_cast<uint8_t>(*p);
  }
  (void)sum;
  MemFree(translations.block);
  translations = Translations();
  return 0;
}
