// File-system operations by name: lookups and folder scans, time conversions,
// folder creation, folder times, attributes, deletion and absolute paths.
// Nothing here reports to the user; callers decide what a failure means.
#pragma once
#include "platform/base.h"

// A local point in time as archives store it; year 0 means "not set".
struct CalendarTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t subsecond = 0;  // 100 ns units below the second
};

CalendarTime FromDosTime(uint32_t dosTime);
// Local time uses the zone's current offset both ways, as the system's own
// file-time conversions do, so FromFileTime and ToFileTime undo each other exactly.
CalendarTime FromFileTime(FileTimeUtc utc);
FileTimeUtc ToFileTime(const CalendarTime& local);
inline void ClearTime(CalendarTime& t) { t.year = 0; }

constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04,
                   AttrDirectory = 0x10, AttrArchive = 0x20, AttrReparsePoint = 0x400;

// A link (symbolic link, junction) reads as itself: its own kind with
// AttrReparsePoint. Attributes are never written through one.
bool PathExists(const char* narrow, const WideChar* wide);
uint32_t ReadAttributes(const char* narrow, const WideChar* wide);
bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes);
bool ClearAttributes(const char* narrow, const WideChar* wide);
inline bool IsFolderAttr(uint32_t a) { return a != InvalidAttributes && (a & AttrDirectory) != 0; }
bool EraseFile(const char* narrow, const WideChar* wide);
// True when a folder on the way to the last part of the name is a link: what
// lies behind it may be anywhere, so output is never created through it.
bool HasLinkedParent(const char* narrow, const WideChar* wide);
// `output` holds NameCapacity bytes and may be `source`.
void AbsolutePath(const char* source, char* output);

// One entry found on disk.
struct FoundEntry {
  char narrowPath[NameCapacity];      // folder part of the pattern + found name
  WideChar widePath[NameCapacity];    // the same; empty when plain ASCII
  uint64_t size;
  uint32_t attributes;
  bool isFolder;
  CalendarTime modified, created, accessed;  // local time
  char shortName[32];                 // the 8.3 alias; empty when the system has none
  FileTimeUtc rawCreated, rawAccessed, rawModified;  // as the system reports them
};

// False at once for names with wildcards; never changes the file system.
bool LookUpEntry(const char* narrow, const WideChar* wide, FoundEntry& found);

// A folder scan with a wildcard pattern; "." and ".." are never returned.
class EntryScan {
 public:
  EntryScan();
  ~EntryScan();
  EntryScan(const EntryScan&) = delete;
  EntryScan& operator=(const EntryScan&) = delete;

  // `wide` may be null: the narrow pattern converted to UTF-16 is used then.
  void SetPattern(const char* narrow, const WideChar* wide = nullptr);
  bool NextEntry(FoundEntry& found);

  char narrowPattern[NameCapacity];
  WideChar widePattern[NameCapacity];

 private:
  void EndSearch();
  bool firstCall;
  void* search;  // system search state; null when none is open
};

enum FolderResult { FolderCreated = 0, FolderFailed = 1, FolderNoParent = 2 };
// An existing folder is FolderFailed; FolderNoParent when the folder above is missing.
FolderResult CreateFolder(const char* narrow, const WideChar* wide, uint32_t attributes);
// Creates every folder on `narrow`/`wide` (wide may be null); with `skipLast`
// the last part is taken for a file name and not created.
void CreateFolderChain(const char* narrow, const WideChar* wide, bool skipLast);
// Null or unset (year 0) times are left alone; a read-only folder stays
// read-only. `wide`, when given, reaches folders whose names the ANSI code page lacks.
void ApplyFolderTimes(const char* narrow, const CalendarTime* modified, const CalendarTime* created,
                      const CalendarTime* accessed, const WideChar* wide = nullptr);
