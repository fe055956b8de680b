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
  // `name` (1024 bytes) holds the expected volume and receives the confirmed
  // one. 1 confirmed, 0 cancelled, -1 nothing could be shown.
  int (*requestNextVolume)(char* name);
  // A normal log line, shown as it is (not formatted again).
  void (*logText)(const char* text);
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

// Anything but a confirmation counts as declined: a prompt that cannot be
// shown must not be asked again and again.
inline bool AskForNextVolume(char* name) {
  return promptHandlers.requestNextVolume != nullptr && promptHandlers.requestNextVolume(name) == 1;
}

inline void LogNormalText(const char* text) {
  if (promptHandlers.logText != nullptr) promptHandlers.logText(text);
}
