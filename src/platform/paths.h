// Taking names apart and putting them together: name parts, extensions, roots,
// version suffixes, case-blind comparison, and turning archived names into
// names that stay inside the destination. Caller-owned buffers only; nothing
// here allocates or touches the file system.
#pragma once
#include "platform/base.h"
#include "platform/charset.h"

inline bool IsSeparator(int c) { return c == '\\' || c == '/'; }
inline bool IsDriveColon(int c) { return c == ':'; }

// Just after the last separator (or after 'X:' when there is none).
const char* LastNamePart(const char* path);
char* LastNamePart(char* path);
const WideChar* LastNamePart(const WideChar* path);
WideChar* LastNamePart(WideChar* path);
// Start of the last character; the start itself for an empty path.
const char* LastCharOf(const char* path);
char* LastCharOf(char* path);
// The last dot of the name part, or null.
const char* ExtensionOf(const char* path);
char* ExtensionOf(char* path);
// `extension` without its dot, compared ignoring case.
bool HasExtension(const char* path, const char* extension);
bool HasMaskChars(const char* narrow, const WideChar* wide);
// The text before the name part, separator kept; `out` holds NameCapacity bytes.
void DirectoryPartOf(const char* path, char* out);
void CutLastPart(char* path);

// The part of an archived name that is safe to create below the destination:
// never absolute, without drive, server share or parent-folder steps. `out`
// (NameCapacity units, may be null) receives a copy of at most 1023 characters.
const char* SafeRelativeName(const char* name, char* out);
const WideChar* SafeRelativeName(const WideChar* name, WideChar* out);

// True when a part of the name is one Windows reserves for a device ('con',
// 'nul.txt', 'com1 .log'), which opens that device instead of creating a file.
bool NamesDevice(const char* name);
bool NamesDevice(const WideChar* name);
bool IsAcceptableName(const char* name);
void ReplaceBadNameChars(char* name, bool strict);
// Returns `out`, or `source` when no output is given or `out` is `source`.
char* SlashesToBackslashes(char* source, char* out, int outSize);
bool StartsWithDriveLetter(const char* path);
// 'd:\' or '\\server\share\'; empty for anything else. `out` holds NameCapacity bytes.
void RootOf(const char* path, char* out);
// The number after a trailing ';' (0 when none); `cut` removes the suffix.
uint32_t SplitVersionSuffix(char* narrow, WideChar* wide, bool cut);

int SameNameIgnoringCase(const char* a, const char* b);
// Compares the first `count` characters (or fewer when a name is shorter).
int SamePrefixIgnoringCase(const char* a, const char* b, int count);
bool IsPlainAscii(const char* name);
bool IsPlainAscii(const WideChar* name);
