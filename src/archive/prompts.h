// Questions that reading and extracting may have to ask the user while they
// run. The user interface fills in the handlers at start-up; a handler left
// empty means the question cannot be asked, and the caller acts as if the
// user had declined.
#pragma once
#include <stdint.h>

struct PromptHandlers {
  // kind 1: an encrypted entry; kind 2: encrypted headers. `out` holds 128 bytes.
  bool (*requestPassword)(int kind, const char* name, char* out);
  // Sets *answer to 'Y', 'N', 'R' (new name in `path`) or 'C'.
  void (*confirmReplace)(char* answer, char* path, uint32_t newSize, uint32_t newTime);
};
extern PromptHandlers promptHandlers;

inline bool AskForPassword(int kind, const char* name, char* out) {
  out[0] = 0;
  return promptHandlers.requestPassword != nullptr && promptHandlers.requestPassword(kind, name, out);
}

// Leaves *answer alone when nothing can be asked.
inline void AskToReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime) {
  if (promptHandlers.confirmReplace != nullptr) promptHandlers.confirmReplace(answer, path, newSize, newTime);
}
