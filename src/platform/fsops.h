// File-system operations by name: lookups and folder scans, time conversions,
// folder creation, attributes, deletion and absolute paths.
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
CalendarTime FromFileTime(FileTimeUtc utc);
FileTimeUtc ToFileTime(const CalendarTime& local);
inline void ClearTime(CalendarTime& t) { t.year = 0; }

constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04,
                   AttrDirectory = 0x10, AttrArchive = 0x20;

bool PathExists(const char* narrow, const WideChar* wide);
uint32_t ReadAttributes(const char* narrow, const WideChar* wide);
bool WriteAttributes(const char* narrow, const WideChar* wide, uint32_t attributes);
bool ClearAttributes(const char* narrow, const WideChar* wide);
inline bool IsFolderAttr(uint32_t a) { return a != InvalidAttributes && (a & AttrDirectory) != 0; }
bool EraseFile(const char* narrow, const WideChar* wide);
void AbsolutePath(const char* source, char* output);
