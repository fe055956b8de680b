// The system-independent half of the file-system operations: DOS times,
// lookups and folder scans built on the backend's find calls, and creating
// every folder of a path. The system calls themselves live in fsops_*.cpp.
#include <string.h>
#include "platform/charset.h"
#include "platform/file.h"
#include "platform/fsops.h"
#include "platform/fsops_backend.h"
#include "platform/paths.h"

namespace {
// Folder part of `pattern` followed by `name`; false when that exceeds a name buffer.
template <typename Ch>
bool JoinFound(const Ch* pattern, const Ch* name, Ch* out) {
  // folder counts the units of pattern before the pointer LastNamePart returns; with an 8-unit
  // folder and a 5-unit name, 13 units plus the terminator, which the second copy brings along,
  // must fit in NameCapacity.
  size_t folder = static_cast<size_t>(LastNamePart(pattern) - pattern);
  size_t length = 0;
  while (name[length] != 0) length++;
  if (folder + length > NameCapacity - 1) return false;
  memcpy(out, pattern, folder * sizeof(Ch));
  memcpy(out + folder, name, (length + 1) * sizeof(Ch));
  return true;
}

// A path the name buffers cannot hold is skipped rather than cut: a cut path
// would name some other file.
bool FillFound(const char* narrowPattern, const WideChar* widePattern, bool useWide,
               const SystemEntry& entry, FoundEntry& found) {
  // Under the wide API the narrow path is derived from the wide one; a plain ASCII name leaves the
  // wide path empty, which callers take as "use the narrow one".
  if (useWide) {
    if (!JoinFound(widePattern, entry.wideName, found.widePath)) return false;
    WideToAnsi(found.widePath, found.narrowPath, NameCapacity);
    if (IsPlainAscii(found.widePath)) found.widePath[0] = 0;
  } else {
    if (!JoinFound(narrowPattern, entry.narrowName, found.narrowPath)) return false;
    AnsiToWide(found.narrowPath, found.widePath, NameCapacity);
    if (IsPlainAscii(found.narrowPath)) found.widePath[0] = 0;
  }
  found.size = entry.size;
  found.attributes = entry.attributes;
  found.isFolder = IsFolderAttr(entry.attributes);
  memcpy(found.shortName, entry.shortName, sizeof found.shortName);
  found.shortName[sizeof found.shortName - 1] = 0;
  found.rawCreated = entry.created;
  found.rawAccessed = entry.accessed;
  found.rawModified = entry.modified;
  found.created = FromFileTime(entry.created);
  found.accessed = FromFileTime(entry.accessed);
  found.modified = FromFileTime(entry.modified);
  return true;
}

// Both pattern forms for a search: the given ones, each filled from the other
// when it is missing.
struct PatternPair {
  char narrow[NameCapacity];
  WideChar wide[NameCapacity];
  PatternPair(const char* narrowIn, const WideChar* wideIn) {
    narrow[0] = 0;
    wide[0] = 0;
    if (narrowIn != nullptr && narrowIn[0] != 0) {
      strncpy(narrow, narrowIn, NameCapacity - 1);
      narrow[NameCapacity - 1] = 0;
    }
    if (wideIn != nullptr && wideIn[0] != 0) {
      WideCopyMax(wide, wideIn, NameCapacity - 1);
      wide[NameCapacity - 1] = 0;
    }
    // With both inputs empty or null both forms stay empty, which NextEntry treats as no pattern.
    if (wide[0] == 0) AnsiToWide(narrow, wide, NameCapacity);
    if (narrow[0] == 0) WideToAnsi(wide, narrow, NameCapacity);
  }
};

bool IsDotEntry(const char* path) {
  const char* name = LastNamePart(path);
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}
}  // namespace

CalendarTime FromDosTime(uint32_t t) {
  CalendarTime c;
  // Fields from the low bit: seconds/2 in 5 bits, minute 6, hour 5, day 5, month 4, year since
  // 1980 in 7; a seconds field of 21 gives 42 s, a year field of 45 gives 2025.
  c.second = static_cast<int32_t>((t & 0x1F) * 2);
  c.minute = static_cast<int32_t>((t >> 5) & 0x3F);
  c.hour = static_cast<int32_t>((t >> 11) & 0x1F);
  c.day = static_cast<int32_t>((t >> 16) & 0x1F);
  c.month = static_cast<int32_t>((t >> 21) & 0x0F);
  c.year = static_cast<int32_t>((t >> 25) + 1980);
  c.subsecond = 0;
  return c;
}

bool LookUpEntry(const char* narrow, const WideChar* wide, FoundEntry& found) {
  // The wildcard check comes first so the find call can only match the one exact name, whose
  // search is closed at once.
  if (HasMaskChars(narrow, wide)) return false;
  PatternPair pattern(narrow, wide);
  // Depends only on the system, since PatternPair fills in a missing wide form.
  bool useWide = NtMajorVersion() != 0;
  SystemEntry entry;
  void* search = SystemFindFirst(pattern.narrow, pattern.wide, useWide, entry);
  if (search == nullptr) return false;
  SystemFindClose(search);
  return FillFound(pattern.narrow, pattern.wide, useWide, entry, found);
}

EntryScan::EntryScan() : firstCall(true), search(nullptr) {
  narrowPattern[0] = 0;
  widePattern[0] = 0;
}

EntryScan::~EntryScan() { EndSearch(); }

void EntryScan::EndSearch() {
  if (search != nullptr) SystemFindClose(search);
  search = nullptr;
}

void EntryScan::SetPattern(const char* narrow, const WideChar* wide) {
  // A new pattern starts a new search: the old handle is closed and the wide
  // form follows the new narrow one unless a wide form is given.
  EndSearch();
  PatternPair pattern(narrow, wide);
  memcpy(narrowPattern, pattern.narrow, sizeof narrowPattern);
  memcpy(widePattern, pattern.wide, sizeof widePattern);
  firstCall = true;
}

bool EntryScan::NextEntry(FoundEntry& found) {
  if (narrowPattern[0] == 0) return false;
  bool useWide = NtMajorVersion() != 0;
  for (;;) {
    SystemEntry entry;
    if (firstCall) {
      search = SystemFindFirst(narrowPattern, widePattern, useWide, entry);
      // firstCall stays true after a failed first find, so a later call tries again.
      if (search == nullptr) return false;
      firstCall = false;
    } else if (search == nullptr || !SystemFindNext(search, useWide, entry)) {
      return false;
    }
    // Entries whose joined path is too long, and . and .., are skipped by looping on.
    if (FillFound(narrowPattern, widePattern, useWide, entry, found) && !IsDotEntry(found.narrowPath))
      return true;
  }
}

namespace {
template <typename Ch>
bool LinkedParentIn(const Ch* name, bool wide) {
  Ch prefix[NameCapacity];
  // Tests each prefix ending before a separator other than a leading one: for C:\a\b\f.txt that is
  // C:, C:\a and C:\a\b, never the last part.
  for (int i = 0; i < NameCapacity - 1 && name[i] != 0; i++) {
    if (i > 0 && IsSeparator(name[i])) {
      prefix[i] = 0;
      uint32_t a = wide ? ReadAttributes(nullptr, reinterpret_cast<const WideChar*>(prefix))
                        : ReadAttributes(reinterpret_cast<const char*>(prefix), nullptr);
      if (a != InvalidAttributes && (a & AttrReparsePoint) != 0) return true;
    }
    prefix[i] = name[i];
  }
  return false;
}
}  // namespace

bool HasLinkedParent(const char* narrow, const WideChar* wide) {
  return UseWideName(wide) ? LinkedParentIn(wide, true) : LinkedParentIn(narrow, false);
}

void CreateFolderChain(const char* narrow, const WideChar* wide, bool skipLast) {
  if (narrow == nullptr) narrow = "";
  // Here the wide form is used whenever given, even outside NT, unlike UseWideName.
  bool useWide = wide != nullptr && wide[0] != 0;
  const char* n = narrow;
  int w = 0;
  // Each step advances w by one unit and n by one character through NextChar; the cap bounds the
  // walk at NameCapacity steps.
  for (int step = 0; step < NameCapacity; step++) {
    if (useWide ? wide[w] == 0 : *n == 0) break;
    // An empty narrow name ends at once; its prefixes are then converted from the wide one.
    bool narrowEnded = *n == 0;
    if (useWide ? wide[w] == '\\' : *n == '\\') {
      char narrowPrefix[NameCapacity];
      WideChar widePrefix[NameCapacity];
      if (useWide) {
        memcpy(widePrefix, wide, static_cast<size_t>(w) * sizeof(WideChar));
        widePrefix[w] = 0;
      }
      if (!narrowEnded) {
        size_t length = static_cast<size_t>(n - narrow);
        memcpy(narrowPrefix, narrow, length);
        narrowPrefix[length] = 0;
      } else {
        WideToAnsi(widePrefix, narrowPrefix, NameCapacity);
      }
      // Results are ignored: a folder that already exists reports FolderFailed and the walk goes
      // on.
      CreateFolder(narrowPrefix, useWide ? widePrefix : nullptr, 0);
    }
    w++;
    if (!narrowEnded) n = NextChar(n);
  }
  // A path ending in a separator already had its last folder made in the loop.
  bool endsWithSeparator = useWide && narrow[0] == 0 ? IsSeparator(wide[WideLength(wide) - 1])
                                                      : IsSeparator(static_cast<unsigned char>(*LastCharOf(narrow)));
  if (!skipLast && !endsWithSeparator) CreateFolder(narrow, useWide ? wide : nullptr, 0);
}
