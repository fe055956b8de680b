// Native backend of the script: %NAME% expansion from the process environment
// with the system's rules, and the program-files folder from $BEX_PROGRAM_FILES
// (empty when unset). There is no registry here, so nothing else is consulted.
#include <stdlib.h>
#include <string.h>
#include "sfx/script.h"

extern char** environ;

namespace {

bool SameNameIgnoringAsciiCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Windows looks variables up without regard to case; an exact match wins here
// because the native environment may hold both spellings.
const char* FindVariable(const char* name, size_t length) {
  if (length == 0 || memchr(name, '=', length) != nullptr) return nullptr;
  const char* found = nullptr;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
    const char* text = *entry;
    if (strncmp(text, name, length) == 0 && text[length] == '=') return text + length + 1;
    if (found == nullptr && SameNameIgnoringAsciiCase(text, name, length) && text[length] == '=')
      found = text + length + 1;
  }
  return found;
}

struct Output {
  char* out;
  size_t room;  // characters that still fit before the terminator
  size_t used;
  void Put(const char* text, size_t length) {
    if (length > room) length = room;
    memcpy(out + used, text, length);
    used += length;
    room -= length;
  }
};

}  // namespace

void ExpandEnvironmentText(const char* text, char* out, int size) {
  if (size <= 0) return;
  Output result = {out, static_cast<size_t>(size) - 1, 0};
  const char* p = text;
  while (*p != 0) {
    const char* percent = strchr(p, '%');
    if (percent == nullptr) {
      result.Put(p, strlen(p));
      break;
    }
    result.Put(p, static_cast<size_t>(percent - p));
    const char* close = strchr(percent + 1, '%');
    if (close == nullptr) {
      // An unfinished name is copied as written.
      result.Put(percent, strlen(percent));
      break;
    }
    const char* variable = FindVariable(percent + 1, static_cast<size_t>(close - percent - 1));
    if (variable != nullptr) {
      result.Put(variable, strlen(variable));
    } else {
      // Unknown names, and "%%", stay as written; scanning goes on after them.
      result.Put(percent, static_cast<size_t>(close - percent + 1));
    }
    p = close + 1;
  }
  out[result.used] = 0;
}

void ReadProgramFilesFolder(char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  const char* folder = getenv("BEX_PROGRAM_FILES");
  if (folder == nullptr) return;
  strncpy(out, folder, static_cast<size_t>(size) - 1);
  out[size - 1] = 0;
}
