// Interim portable name helpers (see interim_names.h); ASCII rules only.
#include "extract/interim_names.h"
#include <string.h>
#include "platform/charset.h"

namespace {
// Reduces archive entry names to paths that stay inside the current folder, and supplies the
// ASCII-only name checks, case folding, mask test and folder-chain creation that extraction calls.
// SafeRelative is one template shared by the narrow and wide overloads; its result points into the
// caller's string, which the overloads copy, cut to NameCapacity-1 characters.
template <typename C>
bool IsSep(C c) { return c == '\\' || c == '/'; }

template <typename C>
const C* SafeRelative(const C* name) {
  // Starting after the last "/../" or "\..\" anywhere in the name means no earlier part can climb
  // out: "a/../b" becomes "b".
  const C* r = name;
  for (const C* p = name; *p != 0; p++)
    if (IsSep(p[0]) && p[1] == '.' && p[2] == '.' && IsSep(p[3])) r = p + 4;
  // Each pass drops a drive prefix, a "\\server\share\" head and any leading run of separators and
  // dots, until a pass removes nothing; "C:\dir\f" ends as "dir\f".
  while (*r != 0) {
    const C* start = r;
    if (r[0] != 0 && r[1] == ':') r += 2;
    if (r[0] == '\\' && r[1] == '\\') {
      const C* a = r + 2;
      while (*a != 0 && *a != '\\') a++;
      if (*a == '\\') {
        const C* b = a + 1;
        while (*b != 0 && *b != '\\') b++;
        if (*b == '\\') r = b + 1;
      }
    }
    const C* cand = r;
    for (const C* p = r; *p != 0 && (IsSep(*p) || *p == '.'); p++)
      if (IsSep(*p)) cand = p + 1;
    r = cand;
    if (r == start) break;
  }
  // A bare ".." left over becomes the empty string.
  if (r[0] == '.' && r[1] == '.' && r[2] == 0) r += 2;
  return r;
}
}  // namespace

const char* SafeRelativeName(const char* name, char* output) {
  const char* r = SafeRelative(name);
  if (output != nullptr) {
    strncpy(output, r, NameCapacity - 1);
    output[NameCapacity - 1] = 0;
  }
  return r;
}

const WideChar* SafeRelativeName(const WideChar* name, WideChar* output) {
  const WideChar* r = SafeRelative(name);
  if (output != nullptr) {
    WideCopyMax(output, r, NameCapacity - 1);
    output[NameCapacity - 1] = 0;
  }
  return r;
}

bool IsAcceptableName(const char* name) {
  size_t n = strlen(name);
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (c < 32 || strchr("?*<>|\"", c) != nullptr) return false;
    // A colon passes only at index 0 or 1, where a drive letter puts it.
    if (c == ':' && i >= 2) return false;
  }
  return true;
}

void ReplaceBadNameChars(char* name, bool strict) {
  for (size_t i = 0; name[i] != 0; i++) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    // Non-strict mode replaces only '?' and '*'; a colon past index 1 is replaced in both modes.
    if (strchr(strict ? "?*<>|\"" : "?*", c) != nullptr || (strict && c < 32)) name[i] = '_';
    if (c == ':' && i >= 2) name[i] = '_';
  }
}

void OemToAnsi(const char* source, char* output) {
  if (output != source) strcpy(output, source);
}
void AnsiToOem(const char* source, char* output) {
  if (output != source) strcpy(output, source);
}

int SameNameIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    // Only ASCII a-z are folded, and the result is a strcmp-style difference.
    int x = *a >= 'a' && *a <= 'z' ? *a - 32 : static_cast<uint8_t>(*a);
    int y = *b >= 'a' && *b <= 'z' ? *b - 32 : static_cast<uint8_t>(*b);
    if (x != y || x == 0) return x - y;
  }
}

const char* LastNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != 0; p++)
    if (IsSep(*p)) part = p + 1;
  if (part == path && path[0] != 0 && path[1] == ':') part = path + 2;
  return part;
}

bool HasExtension(const char* path, const char* extension) {
  const char* dot = strrchr(LastNamePart(path), '.');
  return dot != nullptr && SameNameIgnoringCase(dot + 1, extension) == 0;
}

bool MaskSelectsName(const char* mask, const char* name) {
  const char* part = LastNamePart(name);
  char prefix[7];
  strncpy(prefix, part, 6);
  prefix[6] = 0;
  // A last part starting with "__bex_" in any case is never selected; otherwise a mask matches
  // only as "*" or as the whole name, ignoring case.
  if (SameNameIgnoringCase(prefix, "__bex_") == 0) return false;
  return strcmp(mask, "*") == 0 || SameNameIgnoringCase(mask, name) == 0;
}

void DecodeNameField(const uint8_t*, int, uint16_t* flags, char*, WideChar* entryNameWide) {
  entryNameWide[0] = 0;
  *flags = static_cast<uint16_t>(*flags & ~0x0200);
}

void CreateFolderChain(const char* narrow, const WideChar*, bool skipLast) {
  char prefix[NameCapacity];
  size_t n = strlen(narrow);
  for (size_t i = 0; i < n && i < NameCapacity - 1; i++) {
    // Only backslashes split: "a\b\c" creates "a" and "a\b", then the whole name unless skipLast
    // is set or it ends in a separator.
    if (narrow[i] != '\\' || i == 0) continue;
    memcpy(prefix, narrow, i);
    prefix[i] = 0;
    CreateFolder(prefix, nullptr, 0);
  }
  if (!skipLast && n > 0 && !IsSep(narrow[n - 1])) CreateFolder(narrow, nullptr, 0);
}
