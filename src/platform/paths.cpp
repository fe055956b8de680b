// Name and path helpers on caller-owned buffers, narrow (ANSI code page,
// walked character by character on double-byte systems) and UTF-16. Case-blind
// comparison and the OEM/ANSI conversions come from the character-set backend.
#include "platform/paths.h"
#include <string.h>

namespace {
// Narrow and wide names share the walking code; a narrow step may cover the
// two bytes of a double-byte character, so its trail byte is never tested.
inline const char* Step(const char* p) { return NextChar(p); }
inline const WideChar* Step(const WideChar* p) { return p + 1; }
inline unsigned Unit(char c) { return static_cast<unsigned char>(c); }
inline unsigned Unit(WideChar c) { return static_cast<unsigned>(c); }
inline bool IsLead(char c) { return leadByteTable.multiByteCodePage && leadByteTable.isLead[Unit(c)]; }
inline bool IsLead(WideChar) { return false; }

template <typename Ch>
const Ch* LastPartOf(const Ch* path) {
  const Ch* part = path;
  for (const Ch* p = path; *p != 0; p = Step(p))
    if (IsSeparator(Unit(*p))) part = p + 1;
  if (part == path && path[0] != 0 && !IsLead(path[0]) && IsDriveColon(Unit(path[1]))) part = path + 2;
  return part;
}

template <typename Ch>
const Ch* FindUnit(const Ch* text, unsigned unit) {
  for (const Ch* p = text; *p != 0; p = Step(p))
    if (Unit(*p) == unit) return p;
  return nullptr;
}

// The end of the name component that starts at `p`: its separator or the terminator.
template <typename Ch>
const Ch* ComponentEnd(const Ch* p) {
  while (*p != 0 && !IsSeparator(Unit(*p))) p = Step(p);
  return p;
}

// '..' and what Windows may trim down to it ('...', '.. ', '.. .'): two dots,
// then nothing but dots and blanks. Path normalisation drops trailing dots and
// blanks of a name, so every such component may step out of its folder.
template <typename Ch>
bool IsParentStep(const Ch* p, const Ch* end) {
  if (end - p < 2 || p[0] != '.' || p[1] != '.') return false;
  for (p += 2; p < end; p++)
    if (*p != '.' && *p != ' ') return false;
  return true;
}

template <typename Ch>
const Ch* PastComponent(const Ch* end) {
  return *end != 0 ? end + 1 : end;
}

template <typename Ch>
const Ch* SafeStart(const Ch* name) {
  // Everything up to the last parent step goes, wherever it is.
  const Ch* start = name;
  for (const Ch* p = name;;) {
    const Ch* end = ComponentEnd(p);
    if (IsParentStep(p, end)) start = PastComponent(end);
    if (*end == 0) break;
    p = end + 1;
  }
  // Then drives, server shares, leading separators and dot runs, until nothing changes.
  while (*start != 0) {
    const Ch* r = start;
    const Ch* second = Step(r);
    if (*second != 0 && IsDriveColon(Unit(*second))) r = Step(second);
    if (r[0] == '\\' && r[1] == '\\') {
      const Ch* server = FindUnit(r + 2, '\\');
      const Ch* share = server != nullptr ? FindUnit(server + 1, '\\') : nullptr;
      if (share != nullptr) r = share + 1;
    }
    const Ch* candidate = r;
    for (const Ch* q = r; *q != 0 && (IsSeparator(Unit(*q)) || *q == '.'); q++)
      if (IsSeparator(Unit(*q))) candidate = q + 1;
    // Skipping a drive can uncover one more parent step ('C:..').
    const Ch* end = ComponentEnd(candidate);
    if (IsParentStep(candidate, end)) candidate = PastComponent(end);
    if (candidate == start) break;
    start = candidate;
  }
  return start;
}

// Windows opens a device, not a file, for these base names in any folder and
// whatever follows them: 'nul.txt', 'com1.tar.gz', 'aux .log', 'con.', 'lpt1:x'.
// The superscript digits (the same values in Latin-1 and UTF-16) count too.
template <typename Ch>
bool ComponentIsDevice(const Ch* p, const Ch* end) {
  const Ch* stop = p;
  while (stop < end && *stop != '.' && *stop != ':') stop++;
  while (stop > p && stop[-1] == ' ') stop--;
  char base[8];
  int n = 0;
  for (; p < stop; p++) {
    unsigned c = Unit(*p);
    if (n == 7) return false;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == 0xB9 || c == 0xB2 || c == 0xB3) c = c == 0xB9 ? '1' : '0' + (c - 0xB0);
    if (c >= 128) return false;
    base[n++] = static_cast<char>(c);
  }
  base[n] = 0;
  if (n == 3)
    for (const char* d = "CONPRNAUXNUL"; *d != 0; d += 3)
      if (memcmp(base, d, 3) == 0) return true;
  if (n == 4) return (memcmp(base, "COM", 3) == 0 || memcmp(base, "LPT", 3) == 0) && base[3] >= '0' && base[3] <= '9';
  return strcmp(base, "CONIN$") == 0 || strcmp(base, "CONOUT$") == 0;
}

template <typename Ch>
bool AnyComponentIsDevice(const Ch* name) {
  for (const Ch* p = name;;) {
    const Ch* end = ComponentEnd(p);
    if (end > p && ComponentIsDevice(p, end)) return true;
    if (*end == 0) return false;
    p = end + 1;
  }
}

template <typename Ch>
void CopyLimited(const Ch* from, Ch* out) {
  int n = 0;
  for (const Ch* p = from; *p != 0;) {
    const Ch* next = Step(p);
    if (n + (next - p) > NameCapacity - 1) break;
    while (p < next) out[n++] = *p++;
  }
  out[n] = 0;
}
}  // namespace

const char* LastNamePart(const char* path) { return LastPartOf(path); }
char* LastNamePart(char* path) { return const_cast<char*>(LastPartOf<char>(path)); }
const WideChar* LastNamePart(const WideChar* path) { return LastPartOf(path); }
WideChar* LastNamePart(WideChar* path) { return const_cast<WideChar*>(LastPartOf<WideChar>(path)); }

const char* LastCharOf(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != 0; p = NextChar(p)) last = p;
  return last;
}
char* LastCharOf(char* path) { return const_cast<char*>(LastCharOf(static_cast<const char*>(path))); }

const char* ExtensionOf(const char* path) { return FindLastCharMb(LastNamePart(path), '.'); }
char* ExtensionOf(char* path) { return const_cast<char*>(ExtensionOf(static_cast<const char*>(path))); }

bool HasExtension(const char* path, const char* extension) {
  const char* dot = ExtensionOf(path);
  return dot != nullptr && SameNameIgnoringCase(dot + 1, extension) == 0;
}

bool HasMaskChars(const char* narrow, const WideChar* wide) {
  if (wide != nullptr && wide[0] != 0) return WideFindAny(wide, WIDE("*?")) != nullptr;
  return narrow != nullptr && strpbrk(narrow, "*?") != nullptr;
}

void DirectoryPartOf(const char* path, char* out) {
  size_t length = static_cast<size_t>(LastNamePart(path) - path);
  if (length > NameCapacity - 1) length = NameCapacity - 1;
  memmove(out, path, length);
  out[length] = 0;
}

void CutLastPart(char* path) {
  char* part = LastNamePart(path);
  if (part - path < 2)
    *part = 0;
  else if (path[1] == ':' && part - path < 4)
    *part = 0;
  else
    part[-1] = 0;
}

const char* SafeRelativeName(const char* name, char* out) {
  const char* start = SafeStart(name);
  if (out != nullptr) CopyLimited(start, out);
  return start;
}

const WideChar* SafeRelativeName(const WideChar* name, WideChar* out) {
  const WideChar* start = SafeStart(name);
  if (out != nullptr) CopyLimited(start, out);
  return start;
}

bool NamesDevice(const char* name) { return AnyComponentIsDevice(name); }
bool NamesDevice(const WideChar* name) { return name != nullptr && AnyComponentIsDevice(name); }

bool IsAcceptableName(const char* name) {
  if (name[0] == 0) return false;
  if (name[1] != 0 && strchr(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = NextChar(p))
    if (Unit(*p) < 32) return false;
  return strpbrk(name, "?*<>|\"") == nullptr;
}

void ReplaceBadNameChars(char* name, bool strict) {
  const char* bad = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p != 0; p = NextChar(p)) {
    bool replace = strchr(bad, *p) != nullptr || (strict && Unit(*p) < 32);
    if (*p == ':' && p - name >= 2) replace = true;
    if (replace) *p = '_';
  }
}

char* SlashesToBackslashes(char* source, char* out, int outSize) {
  char* target = source;
  if (out != nullptr && out != source) {
    if (strlen(source) >= static_cast<size_t>(outSize)) {
      if (outSize > 0) out[0] = 0;
      return out;
    }
    strcpy(out, source);
    target = out;
  }
  for (char* p = target; *p != 0; p = NextChar(p))
    if (*p == '/') *p = '\\';
  return target;
}

bool StartsWithDriveLetter(const char* path) {
  if (path[0] == 0) return false;
  uint8_t upper = UpperOemChar(static_cast<uint8_t>(path[0]));
  return upper >= 'A' && upper <= 'Z' && path[1] == ':';
}

void RootOf(const char* path, char* out) {
  out[0] = 0;
  if (StartsWithDriveLetter(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* server = FindCharMb(path + 2, '\\');
  if (server == nullptr) return;
  const char* share = FindCharMb(server + 1, '\\');
  size_t length = share != nullptr ? static_cast<size_t>(share + 1 - path) : strlen(path);
  if (length > NameCapacity - 1) length = NameCapacity - 1;
  memcpy(out, path, length);
  out[length] = 0;
}

uint32_t SplitVersionSuffix(char* narrow, WideChar* wide, bool cut) {
  uint32_t number = 0;
  char* semicolon = FindLastCharMb(narrow, ';');
  if (semicolon != nullptr) {
    for (const char* d = semicolon + 1; *d >= '0' && *d <= '9'; d++) number = number * 10 + static_cast<uint32_t>(*d - '0');
    if (cut) *semicolon = 0;
  }
  if (wide != nullptr) {
    WideChar* wideSemicolon = const_cast<WideChar*>(WideFindLast(wide, ';'));
    if (wideSemicolon != nullptr) {
      if (number == 0) number = WideDecimal(wideSemicolon + 1);
      if (cut) *wideSemicolon = 0;
    }
  }
  return number;
}

int SameNameIgnoringCase(const char* a, const char* b) { return CompareAnsiIgnoringCase(a, -1, b, -1); }

int SamePrefixIgnoringCase(const char* a, const char* b, int count) {
  // Never read past a terminator: a shorter name is compared as it is.
  size_t limit = count < 0 ? 0 : static_cast<size_t>(count);
  return CompareAnsiIgnoringCase(a, static_cast<int>(strnlen(a, limit)), b, static_cast<int>(strnlen(b, limit)));
}

bool IsPlainAscii(const char* name) {
  for (; *name != 0; name++)
    if (Unit(*name) < 32 || Unit(*name) > 127) return false;
  return true;
}

bool IsPlainAscii(const WideChar* name) {
  for (; *name != 0; name++)
    if (*name < 32 || *name > 127) return false;
  return true;
}
