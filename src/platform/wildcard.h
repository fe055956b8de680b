// Selecting archived names by masks with '*' and '?', ignoring case. Only the
// one matching mode extraction uses; no character classes or escapes.
#pragma once

// One mask against one name ('*.' matches names without extension, '*.*' all).
bool WildcardMatch(const char* mask, const char* name);
// A mask that may carry a folder part against a whole archived path: without a
// folder part it selects by name in every folder; 'dir' also selects all below it.
bool MaskSelectsName(const char* mask, const char* name);
