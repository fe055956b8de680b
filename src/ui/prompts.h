// The questions the user is asked while extracting: a password, and what to
// do with a file that exists already.
#pragma once
#include <stdint.h>

// kind 1: an encrypted entry; kind 2: encrypted headers. `out` holds 128 bytes.
bool RequestPassword(int kind, const char* name, char* out);
// Sets *answer to 'Y', 'N', 'R' (new name in `path`) or 'C'.
void ConfirmReplace(char* answer, char* path, uint32_t newSize, uint32_t newTime);
