// The questions the user is asked while extracting: a password, the next
// volume, what to do with a file that exists already, and its new name.
#pragma once
#include <stdint.h>

// kind 1: an encrypted entry; kind 2: encrypted headers (PasswordKind).
// `out` holds 128 bytes. True when it receives a non-empty password. The
// first password typed serves the rest of the run without another prompt. A
// cancelled prompt empties `out` and asks the run to stop; a prompt that
// cannot be shown at all only empties it.
bool RequestPassword(int kind, const char* name, char* out);
// `name` (1024 bytes) holds the expected volume and receives the one the user
// confirmed. 1 OK, 0 Cancel, -1 the prompt could not be shown.
int RequestNextVolume(char* name);
// Sets *answer to 'Y', 'N', 'R' (new name in `path`, 1024 bytes) or 'C';
// leaves it alone when no prompt could be shown. `newTime` is a DOS date-time.
void ConfirmReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime);
// The new name for `path` (1024 bytes; at most 79 characters are taken).
// False when cancelled; a prompt that cannot be shown keeps the name.
bool RequestNewName(char* path);
// The file chooser behind Browse (Windows): offers `filterName` and "All
// files"; `path` (1024 bytes) receives the chosen file.
bool ChooseVolumeFile(void* owner, const char* title, char* path, const char* filterName);
// Windows dialogs: OK reads the edit control `source` into `buffer` and ends
// the dialog with 1, Cancel ends it with 0; false for any other command.
bool EndOnOkOrCancel(void* dialog, unsigned command, int source, char* buffer, int limit);
// Digits in groups of three with the user's thousands separator; `out` holds 20 bytes.
void FormatNumber(uint32_t value, char* out);

// The buttons of the replace prompt, as its backends report them.
enum ReplaceChoice {
  ReplaceYes = 1, ReplaceNo = 2, ReplaceYesToAll = 3, ReplaceRename = 4, ReplaceCancel = 5, ReplaceNoToAll = 6,
};
constexpr int RenameLimit = 80;   // the rename prompt's buffer, terminator included

// Backends (Windows dialogs or the terminal): 1 confirmed, 0 cancelled and -1
// nothing could be shown; the replace prompt returns a ReplaceChoice or -1.
int RunNextVolumePrompt(char* name);
int RunReplacePrompt(const char* path, uint32_t newSize, uint32_t newTime);
int RunRenamePrompt(char* path);
char ThousandsSeparator();
