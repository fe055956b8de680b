// Mask matching for archived names: '*' and '?' walked byte by byte with the
// ANSI code page's upper-casing, plus the folder rules of extraction masks.
// Names starting with "__bex_" are the archiver's own and never selected.
#include "platform/wildcard.h"
#include <string.h>
#include "platform/paths.h"

namespace {
// Everything after '*' in the mask, matched against the name from `name` on.
bool MatchAfterStar(const char* rest, const char* name) {
  if (*rest == 0) return true;
  if (*rest == '.') {
    if (strcmp(rest, ".*") == 0) return true;
    const char* dot = FindCharMb(name, '.');
    if (rest[1] == 0) return dot == nullptr || dot[1] == 0;
    if (dot != nullptr) {
      // "*.ext" against a name with one more dot: compare the extensions whole.
      if (strpbrk(rest, "*?") == nullptr && FindCharMb(dot + 1, '.') == nullptr)
        return SameNameIgnoringCase(rest + 1, dot + 1) == 0;
      name = dot;
    }
  }
  for (;; name++) {
    if (WildcardMatch(rest, name)) return true;
    if (*name == 0) return false;
  }
}
}  // namespace

bool WildcardMatch(const char* mask, const char* name) {
  for (;;) {
    char m = *mask++;
    char c = *name;
    if (m == 0) return c == 0;
    if (m == '?') {
      if (c == 0) return false;
      name++;
      continue;
    }
    // Before the equality test, so that '*' stays a wildcard even facing a
    // literal '*' in a (malformed) archived name.
    if (m == '*') return MatchAfterStar(mask, name);
    if (c != 0 && UpperAnsiChar(static_cast<uint8_t>(m)) == UpperAnsiChar(static_cast<uint8_t>(c))) {
      name++;
      continue;
    }
    if (m == '.' && c == 0) return WildcardMatch(mask, name);
    return false;
  }
}

bool MaskSelectsName(const char* mask, const char* name) {
  size_t maskLength = strlen(mask);
  if (strlen(name) >= maskLength && SamePrefixIgnoringCase(name, mask, static_cast<int>(maskLength)) == 0) {
    char after = name[maskLength];
    if (after == 0 || IsSeparator(after)) return true;
  }
  char maskFolder[NameCapacity], nameFolder[NameCapacity];
  DirectoryPartOf(mask, maskFolder);
  DirectoryPartOf(name, nameFolder);
  if (SameNameIgnoringCase(mask, nameFolder) == 0) return true;
  if (HasMaskChars(maskFolder, nullptr)) return WildcardMatch(mask, name);
  if (HasMaskChars(mask, nullptr)) {
    int folderLength = static_cast<int>(strlen(maskFolder));
    if (folderLength > 0 && SamePrefixIgnoringCase(nameFolder, maskFolder, folderLength) != 0) return false;
  } else if (SameNameIgnoringCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  const char* namePart = LastNamePart(name);
  if (SamePrefixIgnoringCase(namePart, "__bex_", 6) == 0) return false;
  return WildcardMatch(LastNamePart(mask), namePart);
}
