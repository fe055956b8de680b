// The translation block as the installer finds it in its own file: the
// search for the block, its unescaping, then lookups of every message, of
// dialog texts and of the layout entries, with and without placeholders.
// Checks nothing itself: the sanitizers do.
#include <stdint.h>
#include <sys/mman.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include "platform/memory.h"
#include "platform/messages.h"
#include "ui/dialog_translation.h"

namespace {
char blockPath[256];
int blockFile = -1;

// The input goes to an anonymous in-memory file, opened again by the loader
// through its /proc name: a file created on disk for every input cost more
// than the parse itself. Where that is not to be had, a file in $TMPDIR.
bool Prepare() {
  blockFile = memfd_create("bex-translation-fuzz", 0);
  if (blockFile >= 0) {
    snprintf(blockPath, sizeof blockPath, "/proc/self/fd/%d", blockFile);
  } else {
    const char* tmp = getenv("TMPDIR");
    snprintf(blockPath, sizeof blockPath, "%s/bex-translation-fuzz-%d.exe",
             tmp != nullptr && *tmp != 0 ? tmp : "/tmp", static_cast<int>(getpid()));
  }
  return true;
}

bool Store(const uint8_t* data, size_t size) {
  if (blockFile >= 0) {
    return ftruncate(blockFile, 0) == 0 &&
           (size == 0 || pwrite(blockFile, data, size, 0) == static_cast<ssize_t>(size));
  }
  FILE* file = fopen(blockPath, "wb");
  if (file == nullptr) return false;
  if (size != 0) fwrite(data, 1, size, file);
  fclose(file);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Prepare();
  (void)ready;
  if (!Store(data, size)) return 0;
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
